/*
 * Checks the JSON object built from an ExportStatistics, once from a default-constructed one and
 * once from figures filled in by hand. Each test converts its figures a single time and reads the
 * members back by key. The first pins the complete set of keys and the shape of empty figures; the
 * second pins which figure lands under which key. The tests share no state, so neither depends on
 * the other having run.
 */
#include "StatisticsJson.h"

#include <QJsonArray>
#include <QTest>
#include <RecordFixtures.h>

using namespace Qt::StringLiterals;

class TestStatisticsJson final : public QObject
{
    Q_OBJECT

private slots:
    void figures_of_nothing();
    void every_figure_in_its_place();
};

// An empty list still gives every member, with zeros, empty objects, a
// 7 x 24 grid of zeros and null times.
void TestStatisticsJson::figures_of_nothing()
{
    const QJsonObject json = StatisticsJson::to_json(ExportStatistics{});
    // QJsonObject gives its keys sorted, so this list must stay in alphabetical order. A member
    // added to the JSON fails the test until it is listed here.
    const QStringList keys = {u"canvas_documents"_s, u"conversations"_s, u"first"_s,
                              u"images"_s,           u"last"_s,          u"longest_conversations"_s,
                              u"messages"_s,         u"models"_s,        u"months"_s,
                              u"senders"_s,          u"untimed"_s,       u"voice_messages"_s,
                              u"weekday_hours"_s,    u"words"_s};
    QCOMPARE(json.keys(), keys);
    // isNull() is false for a missing key, which reads as undefined, so this also shows that the
    // member is present.
    QVERIFY(json.value(u"first"_s).isNull());
    QVERIFY(json.value(u"last"_s).isNull());
    QCOMPARE(json.value(u"senders"_s).toObject(), (QJsonObject{{u"You"_s, 0}, {u"ChatGPT"_s, 0}}));
    QVERIFY(json.value(u"months"_s).toObject().isEmpty());
    QVERIFY(json.value(u"models"_s).toObject().isEmpty());
    const QJsonArray days = json.value(u"weekday_hours"_s).toArray();
    QCOMPARE(days.size(), 7);
    for (const QJsonValue day : days) {
        QCOMPARE(day.toArray().size(), 24);
        // The fallback of -1 makes an hour that is not a number fail, where plain toInt() would
        // pass it as 0.
        for (const QJsonValue hour : day.toArray())
            QCOMPARE(hour.toInt(-1), 0);
    }
}

void TestStatisticsJson::every_figure_in_its_place()
{
    ExportStatistics figures;
    figures.conversations = 3;
    figures.messages = 9;
    figures.senders = {5, 4};
    // Each month's pair is conversations, then messages: {1, 4} comes back as 1 conversation and 4
    // messages under "2024-12".
    figures.months[ExportStatistics::month_key(2024, 12)] = {1, 4};
    figures.months[ExportStatistics::month_key(2025, 1)] = {1, 3};
    // A year of three digits checks the padding: it must come out as "0999-03", which also keeps
    // the sorted keys in calendar order.
    figures.months[ExportStatistics::month_key(999, 3)] = {1, 0};
    figures.models = {{u"o3"_s, 3}, {u"gpt-4o"_s, 1}};
    // The first and last cells of the grid, weekday by hour, would show swapped or shifted
    // indexes.
    figures.weekday_hours[0][0] = 2;
    figures.weekday_hours[6][23] = 5;
    const ConversationRecord earliest =
        record_fixtures::record(std::string_view(R"("0999-03-01T10:00:00+05:30")"));
    const ConversationRecord latest =
        record_fixtures::record(std::string_view(R"("2025-01-02T03:04:05")"));
    figures.first = LocalTimestamp::read(earliest.value());
    figures.last = LocalTimestamp::read(latest.value());
    figures.untimed = {0, 2};
    // Index 2 stands before index 0, so the array comparison below proves that the list's order is
    // kept.
    figures.longest = {{2, u"Longest @ 01/01/2025 @ 10:00:00"_s, 5}, {0, u"Next"_s, 4}};
    figures.words = {50, 400};
    figures.images = {2, 1};
    figures.canvas_documents = 1;
    figures.voice_messages = 2;

    const QJsonObject json = StatisticsJson::to_json(figures);
    QCOMPARE(json.value(u"conversations"_s).toInt(), 3);
    QCOMPARE(json.value(u"messages"_s).toInt(), 9);
    QCOMPARE(json.value(u"senders"_s).toObject(), (QJsonObject{{u"You"_s, 5}, {u"ChatGPT"_s, 4}}));
    const QJsonObject months = json.value(u"months"_s).toObject();
    QCOMPARE(months.keys(), (QStringList{u"0999-03"_s, u"2024-12"_s, u"2025-01"_s}));
    QCOMPARE(months.value(u"2024-12"_s).toObject(),
             (QJsonObject{{u"conversations"_s, 1}, {u"messages"_s, 4}}));
    QCOMPARE(json.value(u"models"_s).toObject(), (QJsonObject{{u"o3"_s, 3}, {u"gpt-4o"_s, 1}}));
    const QJsonArray days = json.value(u"weekday_hours"_s).toArray();
    QCOMPARE(days.at(0).toArray().at(0).toInt(), 2);
    QCOMPARE(days.at(6).toArray().at(23).toInt(), 5);
    // The offset is written back as it was read, not converted to UTC, and the time below without
    // an offset gains none.
    QCOMPARE(json.value(u"first"_s).toString(), u"0999-03-01T10:00:00+05:30"_s);
    QCOMPARE(json.value(u"last"_s).toString(), u"2025-01-02T03:04:05"_s);
    QCOMPARE(json.value(u"untimed"_s).toObject(),
             (QJsonObject{{u"conversations"_s, 0}, {u"messages"_s, 2}}));
    QCOMPARE(
        json.value(u"longest_conversations"_s).toArray(),
        (QJsonArray{QJsonObject{{u"index"_s, 2},
                                {u"title"_s, u"Longest @ 01/01/2025 @ 10:00:00"_s},
                                {u"messages"_s, 5}},
                    QJsonObject{{u"index"_s, 0}, {u"title"_s, u"Next"_s}, {u"messages"_s, 4}}}));
    QCOMPARE(json.value(u"words"_s).toObject(), (QJsonObject{{u"You"_s, 50}, {u"ChatGPT"_s, 400}}));
    QCOMPARE(json.value(u"images"_s).toObject(), (QJsonObject{{u"You"_s, 2}, {u"ChatGPT"_s, 1}}));
    QCOMPARE(json.value(u"canvas_documents"_s).toInt(), 1);
    QCOMPARE(json.value(u"voice_messages"_s).toInt(), 2);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestStatisticsJson)
#include "test_statistics_json.moc"
