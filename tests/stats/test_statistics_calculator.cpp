/*
 * Builds conversation records from JSON fragments, or reads generated and real exports, and
 * compares the figures StatisticsCalculator::calculate gives for them with known ones. Small
 * records come from message() and conversation() and pass through statistics_of(), with the
 * expected counts worked out by hand. Larger exports go through ExportReader, and their figures
 * are held against the generator's own or against fixed numbers in a table. check_sums() adds
 * rules that tie the totals, months, hours and rankings of one result together. Tests that depend
 * on local time open a TimeZoneScope before anything is calculated.
 */
#include "StatisticsCalculator.h"
#include "StatisticsJson.h"

#include <ctime>
#include <ExportGenerator.h>
#include <ExportReader.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <RecordFixtures.h>
#include <ReferenceData.h>
#include <TimeZoneScope.h>

using namespace Qt::StringLiterals;

namespace {

// A message of `role` with one text part, and more members when given.
QByteArray message(const QByteArray& role, const QByteArray& text, const QByteArray& more = {})
{
    // The arguments are pasted in without escaping, so `text` must already be valid inside a JSON
    // string and `more` must be whole members without a leading comma. With `more` empty the comma
    // goes too, as a trailing one would make the JSON invalid.
    return R"({"author":{"role":")" + role + R"("},"content":{"content_type":"text","parts":[")" +
           text + R"("]})" + (more.isEmpty() ? QByteArray() : "," + more) + "}";
}

// A conversation record whose messages follow one another below a root
// without a message, with the given extra members (a time, a title).
QByteArray conversation(const QList<QByteArray>& messages, const QByteArray& more = {})
{
    // The root names m0 as its child whatever the list holds, so callers pass at least one
    // message.
    QByteArray mapping = R"("root":{"parent":null,"message":null,"children":["m0"]})";
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QByteArray id = "m" + QByteArray::number(i);
        const QByteArray parent = i == 0 ? "root" : "m" + QByteArray::number(i - 1);
        // The last message gets an empty list, the others name their follower. Two messages give
        // m0 with parent root and children ["m1"], then m1 with parent m0 and children [].
        const QByteArray children =
            i + 1 < messages.size() ? "[\"m" + QByteArray::number(i + 1) + "\"]" : "[]";
        mapping += ",\"" + id + "\":{\"parent\":\"" + parent + "\",\"message\":" + messages[i] +
                   ",\"children\":" + children + "}";
    }
    return "{" + (more.isEmpty() ? QByteArray() : more + ",") + "\"mapping\":{" + mapping + "}}";
}

// A list of records, each in a document of its own.
ConversationList list_of(const QList<QByteArray>& records)
{
    // The records keep the order of the argument; the tests of ties and of the longest
    // conversations depend on it.
    ConversationList list;
    for (const QByteArray& json : records)
        list.push_back(record_fixtures::record(json));
    return list;
}

ExportStatistics statistics_of(const QList<QByteArray>& records)
{
    return StatisticsCalculator::calculate(list_of(records));
}

qint64 sum(const std::array<std::array<qint64, 24>, 7>& grid)
{
    // The first index is the weekday, 0 for Monday, and the second the local hour from 0 to 23.
    qint64 total = 0;
    for (const auto& day : grid) {
        for (const qint64 count : day)
            total += count;
    }
    return total;
}

QJsonObject read_json(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and one that holds no JSON object both give an empty object, so
    // a caller has to check for that before it compares members.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// What holds for the figures of any list.
void check_sums(const ExportStatistics& figures)
{
    // Each counted message belongs to the user or to the assistant, so the two senders make up the
    // whole.
    QCOMPARE(figures.senders.total(), figures.messages);
    qint64 by_month = 0;
    qint64 conversations_by_month = 0;
    for (const auto& [key, month] : figures.months) {
        by_month += month.messages;
        conversations_by_month += month.conversations;
    }
    // A message or conversation is either in one month or among the untimed, never in both. With
    // one conversation and two messages in November and as many untimed, the totals must be 2 and
    // 4.
    QCOMPARE(by_month + figures.untimed.messages, figures.messages);
    QCOMPARE(conversations_by_month + figures.untimed.conversations, figures.conversations);
    // Only messages enter the grid of weekdays and hours. A timed conversation adds to its month
    // but to no hour, so the grid is compared with the messages alone.
    QCOMPARE(sum(figures.weekday_hours), by_month);
    qint64 answered = 0;
    for (const auto& [model, count] : figures.models)
        answered += count;
    // This is a bound and not an equality because an assistant message that names no model counts
    // for its sender but under no model.
    QVERIFY(answered <= figures.senders.assistant);
    QVERIFY(figures.longest.size() <= ExportStatistics::LONGEST_COUNT);
    // Starting at 1 and looking back leaves nothing to do for an empty list or a single entry. The
    // size is unsigned, so a bound of size() - 1 would wrap round on an empty list.
    for (std::size_t i = 1; i < figures.longest.size(); ++i) {
        const auto& before = figures.longest[i - 1];
        const auto& after = figures.longest[i];
        QVERIFY(before.messages > after.messages ||
                (before.messages == after.messages && before.index < after.index));
    }
    // The first time exists exactly when at least one conversation has a time. The check below
    // reads the last time on the strength of the first, so the two have to be set together.
    QCOMPARE(figures.first.has_value(), figures.conversations > figures.untimed.conversations);
    if (figures.first)
        QVERIFY(*figures.first <= *figures.last);
}

} // namespace

// Qt Test runs initTestCase first and then the private slots in the order they are declared. A
// slot whose name ends in _data only fills the table for its namesake, which then runs once for
// each row.
class TestStatisticsCalculator final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void which_messages_count_data();
    void which_messages_count();
    void every_branch_counts_and_only_the_walked_tree();
    void times_are_local_as_the_list_shows_them_data();
    void times_are_local_as_the_list_shows_them();
    void messages_and_conversations_without_a_time();
    void first_and_last_are_the_shown_times();
    void longest_conversations();
    void models_images_canvas_documents_voice_and_words();
    void same_figures_on_one_thread_and_on_many();
    void figures_of_the_generator_data();
    void figures_of_the_generator();
    void real_exports_data();
    void real_exports();

private:
    // Holds the exports that the tests generate, and is removed with its contents when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestStatisticsCalculator::initTestCase()
{
    // When this check fails Qt Test runs none of the test functions, so they can build paths in
    // the directory without checking it again.
    QVERIFY(m_dir.isValid());
}

// A message has to pass several conditions at once: the role is exactly user or assistant, the
// recipient is absent, null or "all", the message is not hidden, its content is not thinking, and
// it has text that is not blank. The rows mostly break one condition at a time, next to a close
// variant that still counts.
void TestStatisticsCalculator::which_messages_count_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("counted");

    QTest::newRow("user with text") << message("user", "Hi") << true;
    QTest::newRow("assistant with text") << message("assistant", "Hello") << true;
    QTest::newRow("system with text") << message("system", "Be brief") << false;
    QTest::newRow("tool with text") << message("tool", "42") << false;
    // Roles are compared with their case, so this one is neither user nor assistant.
    QTest::newRow("role written User") << message("User", "Hi") << false;
    QTest::newRow("no author") << QByteArray(R"({"content":{"parts":["Hi"]}})") << false;
    QTest::newRow("recipient all") << message("assistant", "Hello", R"("recipient":"all")") << true;
    // A null recipient means the same as none at all, whereas the empty text below is a recipient
    // other than "all" and rules the message out.
    QTest::newRow("recipient null") << message("assistant", "Hello", R"("recipient":null)") << true;
    QTest::newRow("recipient python")
        << message("assistant", "print(1)", R"("recipient":"python")") << false;
    QTest::newRow("recipient canvas")
        << message("assistant", "{}", R"("recipient":"canmore.update_textdoc")") << false;
    QTest::newRow("recipient empty text") << message("user", "Hi", R"("recipient":"")") << false;
    QTest::newRow("recipient All, capitalised")
        << message("user", "Hi", R"("recipient":"All")") << false;
    QTest::newRow("hidden") << message(
                                   "user", "My instructions",
                                   R"("metadata":{"is_visually_hidden_from_conversation":true})")
                            << false;
    QTest::newRow("hidden false")
        << message("user", "Hi", R"("metadata":{"is_visually_hidden_from_conversation":false})")
        << true;
    // Only the JSON value true hides a message; the text "true" does not.
    QTest::newRow("hidden written as text")
        << message("user", "Hi", R"("metadata":{"is_visually_hidden_from_conversation":"true"})")
        << true;
    QTest::newRow("thoughts with text")
        << QByteArray(R"({"author":{"role":"assistant"},)"
                      R"("content":{"content_type":"thoughts","parts":["Let me think"]}})")
        << false;
    // The recap keeps its text in a "content" member and not in "parts", and is left out like the
    // thoughts above.
    QTest::newRow("reasoning recap")
        << QByteArray(R"({"author":{"role":"assistant"},)"
                      R"("content":{"content_type":"reasoning_recap","content":"Thought for 9s"}})")
        << false;
    // The raw string needs the delimiter j because the code itself contains a closing bracket
    // followed by a quote, which would end a plain raw string after print(1.
    QTest::newRow("code") << QByteArray(R"({"author":{"role":"assistant"},)"
                                        R"j("content":{"content_type":"code","text":"print(1)"}})j")
                          << true;
    QTest::newRow("content as plain text")
        << QByteArray(R"({"author":{"role":"user"},"content":"Hi"})") << true;
    // The doubled backslashes reach the JSON as its escapes \n and \t, so the parsed text is a
    // space, a line break, a tab and a space. A bare line break inside a JSON string would be
    // invalid.
    QTest::newRow("blank text") << message("user", " \\n\\t ") << false;
    QTest::newRow("empty part") << message("assistant", "") << false;
    QTest::newRow("image without text")
        << QByteArray(R"({"author":{"role":"user"},"content":{"content_type":"multimodal_text",)"
                      R"("parts":[{"content_type":"image_asset_pointer",)"
                      R"("asset_pointer":"file-service://file-abc"}]}})")
        << false;
    // The text beside the image makes the message count; the row above has the same image alone
    // and does not.
    QTest::newRow("image and text")
        << QByteArray(R"({"author":{"role":"user"},"content":{"content_type":"multimodal_text",)"
                      R"("parts":[{"content_type":"image_asset_pointer",)"
                      R"("asset_pointer":"file-service://file-abc"},"What is this?"]}})")
        << true;
    QTest::newRow("spoken")
        << QByteArray(R"({"author":{"role":"user"},"content":{"content_type":"multimodal_text",)"
                      R"("parts":[{"content_type":"audio_transcription","text":"Hello there"}]}})")
        << true;
    // Here the message is a JSON string and not an object, so it has neither an author nor content
    // to look up.
    QTest::newRow("message that is text") << QByteArray(R"("Hi")") << false;
}

void TestStatisticsCalculator::which_messages_count()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, counted);
    const ConversationRecord value = record_fixtures::record(json);
    // The rule is tested by itself first and then through calculate(), so a failure shows whether
    // the rule or the walk over the conversation is at fault.
    QCOMPARE(StatisticsCalculator::is_counted(value.value()), counted);

    // The same message in a conversation, beside one that counts.
    const ExportStatistics figures =
        statistics_of({conversation({message("user", "Anchor"), json})});
    // The anchor always adds one. A row that must not count therefore expects 1 and not 0, which a
    // conversation that was not read at all would give as well.
    QCOMPARE(figures.messages, counted ? 2 : 1);
}

// An edited prompt leaves two branches below the hidden system message, and
// both count. The root's own message, the root's children after the first
// with a message, and a second root are no part of the message list.
void TestStatisticsCalculator::every_branch_counts_and_only_the_walked_tree()
{
    // The id gets its quotes here, while parent and children are inserted as raw JSON. That way a
    // parent can be null as well as a quoted id such as "root".
    const auto node = [](const QByteArray& id, const QByteArray& parent,
                         const QByteArray& message_json, const QByteArray& children) {
        return "\"" + id + "\":{\"parent\":" + parent + ",\"message\":" + message_json +
               ",\"children\":" + children + "}";
    };
    // Seven of these messages come from the user or the assistant and have text, but only u1, a1,
    // u1e and a1e count. The root's own message, aside and o1 lie outside the walked tree, and s
    // is a system message that still has to be passed through to reach both branches.
    const QList<QByteArray> nodes = {
        node("root", "null", message("user", "root's own"), R"(["s","aside"])"),
        node("s", R"("root")", message("system", "Be brief"), R"(["u1","u1e"])"),
        node("u1", R"("s")", message("user", "first"), R"(["a1"])"),
        node("a1", R"("u1")", message("assistant", "answer"), "[]"),
        node("u1e", R"("s")", message("user", "edited"), R"(["a1e"])"),
        node("a1e", R"("u1e")", message("assistant", "answer again"), "[]"),
        node("aside", R"("root")", message("user", "left out"), "[]"),
        node("other", "null", "null", R"(["o1"])"),
        node("o1", R"("other")", message("user", "elsewhere"), "[]"),
    };
    const ExportStatistics figures = statistics_of({"{\"mapping\":{" + nodes.join(',') + "}}"});
    QCOMPARE(figures.messages, 4);
    QCOMPARE(figures.senders, (ExportStatistics::BySender{2, 2}));
    QCOMPARE(figures.longest.size(), std::size_t(1));
    // The length of a conversation takes in both branches too; following only one of them would
    // give 2.
    QCOMPARE(figures.longest[0].messages, 4);
}

// Each row gives one time and the month, weekday and hour it must fall into. Numbers are moments
// that move with the zone: 22:13 UTC on Tuesday is 12:13 on Wednesday in Kiritimati, 14 hours
// ahead. Texts keep the clock time they are written with, whatever the zone.
void TestStatisticsCalculator::times_are_local_as_the_list_shows_them_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("month");
    QTest::addColumn<int>("weekday"); // 0 for Monday
    QTest::addColumn<int>("hour");

    // 1700000000 is Tuesday 14 November 2023, 22:13:20 UTC.
    QTest::newRow("UTC") << QByteArray("UTC") << QByteArray("1700000000") << u"2023-11"_s << 1
                         << 22;
    QTest::newRow("the next day further east")
        << QByteArray("Pacific/Kiritimati") << QByteArray("1700000000") << u"2023-11"_s << 2 << 12;
    // 1698796800 is Wednesday 1 November 2023, 00:00 UTC.
    QTest::newRow("the month before further west")
        << QByteArray("America/New_York") << QByteArray("1698796800") << u"2023-10"_s << 1 << 20;
    QTest::newRow("half an hour ahead")
        << QByteArray("Asia/Kolkata") << QByteArray("1698796800") << u"2023-11"_s << 2 << 5;
    // This is 23:59:59.999 on Tuesday 31 October. Rounding to the nearest second instead of
    // cutting the fraction off would move it to Wednesday, hour 0, in November.
    QTest::newRow("a fraction of a second before midnight")
        << QByteArray("UTC") << QByteArray("1698796799.999") << u"2023-10"_s << 1 << 23;
    QTest::newRow("text, as written in every zone")
        << QByteArray("Asia/Kolkata") << QByteArray("\"2024-03-05T23:07:09Z\"") << u"2024-03"_s << 1
        << 23;
    // With the offset applied this would be 04:30 UTC on Monday 1 April, so month, weekday and
    // hour would all differ from the expected Sunday in March.
    QTest::newRow("text with an offset that is not applied")
        << QByteArray("UTC") << QByteArray("\"2024-03-31T23:30:00-05:00\"") << u"2024-03"_s << 6
        << 23;
}

void TestStatisticsCalculator::times_are_local_as_the_list_shows_them()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, time);
    QFETCH(QString, month);
    QFETCH(int, weekday);
    QFETCH(int, hour);

    // The zone must be in place before the figures are calculated. The scope needs a name to last
    // until the end of the function, since an unnamed temporary would end with this statement.
    const TimeZoneScope scope(zone);
    // The time is inserted as raw JSON, so the numbers stand bare and the text rows bring their
    // own quotes. Message and conversation get the same time and must share one month.
    const ExportStatistics figures = statistics_of({conversation(
        {message("user", "Hi", "\"create_time\":" + time)}, "\"create_time\":" + time)});
    QCOMPARE(figures.months.size(), std::size_t(1));
    QCOMPARE(ExportStatistics::month_label(figures.months.begin()->first), month);
    QCOMPARE(figures.months.begin()->second, (ExportStatistics::Counts{1, 1}));
    QCOMPARE(figures.weekday_hours[std::size_t(weekday)][std::size_t(hour)], 1);
    // One entry in the whole grid shows that the message was put in no second hour and that the
    // conversation's own time was not added.
    QCOMPARE(sum(figures.weekday_hours), 1);
    QCOMPARE(figures.first->iso8601().left(7), month);
}

// A message without a time of its own ("create_time" zero, "timestamp"
// absent) counts in the totals only; "timestamp" stands in for a missing
// "create_time"; a "create_time" that cannot be read leaves no time, as in
// the header.
void TestStatisticsCalculator::messages_and_conversations_without_a_time()
{
    // The two conversations differ on purpose: the first has no time but holds a message that has
    // one, so messages must be dated by themselves and not by their conversation.
    const TimeZoneScope scope("UTC");
    const ExportStatistics figures = statistics_of({
        conversation(
            {message("user", "no time", R"("create_time":0)"),
             message("assistant", "by timestamp", R"("timestamp":1700000000)"),
             message("user", "unreadable", R"("create_time":"soon","timestamp":1700000000)")},
            R"("create_time":null)"),
        conversation({message("user", "Hi", R"("create_time":1700003600)")},
                     R"("create_time":1700003600)"),
    });
    QCOMPARE(figures.conversations, 2);
    QCOMPARE(figures.messages, 4);
    // Counts holds conversations first and messages second. Untimed are the first conversation and
    // its messages "no time" and "unreadable"; November gets the second conversation, its message
    // and "by timestamp".
    QCOMPARE(figures.untimed, (ExportStatistics::Counts{1, 2}));
    QCOMPARE(figures.months.size(), std::size_t(1));
    QCOMPARE(figures.months.begin()->second, (ExportStatistics::Counts{1, 2}));
    // This is 1700003600, the time of the second conversation. The message dated 1700000000 is an
    // hour earlier but does not matter here, since first and last are taken from conversations and
    // not from messages.
    QCOMPARE(figures.first->iso8601(), u"2023-11-14T23:13:20+00:00"_s);
    check_sums(figures);
}

// The earliest and the latest entry by the clock time the list shows, a
// text's offset not applied; equal times give the first such entry.
void TestStatisticsCalculator::first_and_last_are_the_shown_times()
{
    // POSIX zone strings count hours west of Greenwich as positive, so XXX-1 is one hour ahead of
    // UTC.
    const TimeZoneScope scope("XXX-1");
    const ExportStatistics figures = statistics_of({
        conversation({message("user", "a")}, R"("create_time":1700000000)"),
        conversation({message("user", "b")}, R"("create_time":"2023-11-14T23:30:00-08:00")"),
        conversation({message("user", "c")}, R"("create_time":"2023-11-14T23:00:00+09:00")"),
        conversation({message("user", "d")}, R"("inserted_at":"2023-11-14T23:13:20Z")"),
    });
    // 1700000000 is 23:13:20 an hour ahead of UTC, between the two texts.
    QCOMPARE(figures.first->iso8601(), u"2023-11-14T23:00:00+09:00"_s);
    QCOMPARE(figures.last->iso8601(), u"2023-11-14T23:30:00-08:00"_s);

    // Both entries show 23:13:20, though as moments they are an hour apart. The one listed first
    // must be given as both first and last, and the offset tells them apart: +00:00 belongs to the
    // text, while the number would show +01:00.
    const ExportStatistics tie = statistics_of({
        conversation({message("user", "d")}, R"("inserted_at":"2023-11-14T23:13:20Z")"),
        conversation({message("user", "a")}, R"("create_time":1700000000)"),
    });
    QCOMPARE(tie.first->iso8601(), u"2023-11-14T23:13:20+00:00"_s);
    QCOMPARE(tie.last->iso8601(), u"2023-11-14T23:13:20+00:00"_s);

    // Without any time in the list both ends stay empty instead of falling back to some default
    // date.
    const ExportStatistics none = statistics_of({conversation({message("user", "a")})});
    QVERIFY(!none.first && !none.last);
}

// Twelve conversations, two of them of equal length and one without a
// counted message: the ten longest, most first, equal ones in list order.
void TestStatisticsCalculator::longest_conversations()
{
    // The position in this list is the index expected below. Ten entries are kept, so the
    // conversations of length 1 and 0, at indexes 2 and 5, drop out.
    const QList<int> lengths = {3, 7, 1, 7, 12, 0, 5, 2, 9, 4, 6, 8};
    QList<QByteArray> records;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        // The system message gives even the conversation of length 0 a node to walk, and must not
        // add to any length.
        QList<QByteArray> messages = {message("system", "hidden")};
        // Senders alternate and the user begins, so a length of 7 is four user messages and three
        // answers, all of which count towards the length.
        for (int m = 0; m < lengths[i]; ++m)
            messages << message(m % 2 == 0 ? "user" : "assistant", "text " + QByteArray::number(m));
        records << conversation(messages, "\"title\":\"Chat " + QByteArray::number(i) + "\"");
    }
    const ExportStatistics figures = statistics_of(records);
    QList<std::pair<std::size_t, qint64>> longest;
    for (const ExportStatistics::Conversation& entry : figures.longest)
        longest.append({entry.index, entry.messages});
    // Pairs of index and message count. Indexes 1 and 3 both have 7 messages, and the lower index
    // comes first.
    const QList<std::pair<std::size_t, qint64>> expected = {
        {4, 12}, {8, 9}, {11, 8}, {1, 7}, {3, 7}, {10, 6}, {6, 5}, {9, 4}, {0, 3}, {7, 2}};
    QCOMPARE(longest, expected);
    QCOMPARE(figures.longest[0].title, u"Chat 4"_s);
    check_sums(figures);
}

void TestStatisticsCalculator::models_images_canvas_documents_voice_and_words()
{
    // The start of an image part, left open inside the pointer's value; each use adds the file
    // name, the closing quote and the brace.
    const QByteArray image = R"({"content_type":"image_asset_pointer","asset_pointer":")";
    const ExportStatistics figures = statistics_of({
        conversation({
            QByteArray(R"({"author":{"role":"user"},"content":{"content_type":"multimodal_text",)"
                       R"("parts":[)") +
                image + R"(file-service://file-one"},)" + image +
                R"(sediment://file_two"},"Two photos,  please look"]}})",
            message("assistant", "Both show a river.", R"("metadata":{"model_slug":"gpt-4o"})"),
            message("user", "The first again", R"("metadata":{"model_slug":"gpt-4o"})"),
            QByteArray(R"({"author":{"role":"user"},"content":{"content_type":"multimodal_text",)"
                       R"("parts":[)") +
                image + R"(file-service://file-one"},"Same photo"]}})",
            message("assistant", "{}",
                    R"("recipient":"canmore.create_textdoc","metadata":{"model_slug":"o3"})"),
            QByteArray(R"({"author":{"role":"tool","name":"canmore.create_textdoc"},)"
                       R"("content":{"parts":["created"]},)"
                       R"("metadata":{"canvas":{"textdoc_id":"doc-1","version":1}}})"),
            QByteArray(R"({"author":{"role":"tool","name":"canmore.update_textdoc"},)"
                       R"("content":{"parts":["updated"]},)"
                       R"("metadata":{"canvas":{"textdoc_id":"doc-1","version":2}}})"),
            QByteArray(R"({"author":{"role":"tool"},"content":{"content_type":"multimodal_text",)"
                       R"("parts":[)") +
                image + R"(file-service://file-made"}]}})",
            QByteArray(
                R"({"author":{"role":"assistant"},)"
                R"("metadata":{"model_slug":"gpt-5-thinking"},)"
                R"("content":{"content_type":"multimodal_text","parts":[)"
                R"({"content_type":"audio_transcription","text":"Here it is"},)"
                R"({"content_type":"audio_asset_pointer","asset_pointer":"sediment://file_a"}]}})"),
        }),
        // The same file in another conversation is another image there.
        conversation({QByteArray(R"({"author":{"role":"user"},"content":{"parts":[)") + image +
                      R"(file-service://file-one"},"Again"]}})"}),
    });
    // Four messages of the user and two of the assistant count. The call to the canvas and the
    // three tool messages do not, although the tools still supply the document and one image.
    QCOMPARE(figures.messages, 6);
    QCOMPARE(figures.senders, (ExportStatistics::BySender{4, 2}));
    // The user's message that names gpt-4o adds nothing to that model, and o3 is missing because
    // its only message is the call to the canvas.
    QCOMPARE(figures.models,
             (std::map<QString, qint64>{{u"gpt-4o"_s, 1}, {u"gpt-5-thinking"_s, 1}}));
    // The user has two files in the first conversation, where the repeated file-one counts once,
    // and one in the second, which makes 3. The image made by a tool goes to the assistant; the
    // audio pointer is no image.
    QCOMPARE(figures.images, (ExportStatistics::BySender{3, 1}));
    // The two versions carry the same textdoc_id and so are one document.
    QCOMPARE(figures.canvas_documents, 1);
    QCOMPARE(figures.voice_messages, 1);
    // "Two photos,  please look" 4, "The first again" 3, "Same photo" 2, "Again" 1;
    // "Both show a river." 4, "Here it is" 3.
    QCOMPARE(figures.words, (ExportStatistics::BySender{10, 7}));
    check_sums(figures);
}

// However the records are divided between threads, the figures are the same.
void TestStatisticsCalculator::same_figures_on_one_thread_and_on_many()
{
    const QString path = m_dir.filePath(u"threads.json"_s);
    QVERIFY(ExportGenerator::write(path, {u"--conversations"_s, u"150"_s, u"--seed"_s, u"4"_s,
                                          u"--statistics-shapes"_s, u"--thinking"_s, u"--tools"_s,
                                          u"--canvas"_s, u"--voice"_s, u"--attachments"_s}));
    const ExportReadResult loaded = ExportReader::read_file(path);
    QVERIFY(loaded.ok());
    const ExportStatistics on_many = StatisticsCalculator::calculate(loaded.conversations);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its limit is kept here and put back after the
    // second calculation; otherwise the tests that follow would run on one thread as well.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const ExportStatistics on_one = StatisticsCalculator::calculate(loaded.conversations);
    pool->setMaxThreadCount(threads);
    QVERIFY(on_many == on_one);
    // Entries that show the same clock time can have different offsets. Comparing the written form
    // checks that the same entry was picked however the work was divided.
    QCOMPARE(on_many.first->iso8601(), on_one.first->iso8601());
    check_sums(on_many);
}

// Besides whole hours the zones have offsets of 30 and 45 minutes and a daylight saving step of
// half an hour, so arithmetic in whole hours would put some messages in the wrong hour.
void TestStatisticsCalculator::figures_of_the_generator_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("New York, with daylight saving") << QByteArray("America/New_York");
    QTest::newRow("half an hour ahead") << QByteArray("Asia/Kolkata");
    QTest::newRow("half-hour daylight saving") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("45 minutes ahead") << QByteArray("Pacific/Chatham");
    QTest::newRow("POSIX zone an hour ahead") << QByteArray("XXX-1");
}

// The generator notes what it makes and writes the figures of it; read back,
// the export gives the same figures in every time zone.
void TestStatisticsCalculator::figures_of_the_generator()
{
    QFETCH(QByteArray, zone);
    // The scope is opened before the generator runs, so the figures it writes and the ones
    // calculated from the export belong to the same zone.
    const TimeZoneScope scope(zone);
    const QString path = m_dir.filePath(u"generated.zip"_s);
    const QString expected_path = m_dir.filePath(u"expected.json"_s);
    QVERIFY(ExportGenerator::write(path, {u"--conversations"_s, u"120"_s, u"--seed"_s, u"9"_s,
                                          u"--statistics-shapes"_s, u"--thinking"_s, u"--tools"_s,
                                          u"--canvas"_s, u"--voice"_s, u"--attachments"_s,
                                          u"--image-files"_s, u"--stats"_s, expected_path}));
    const ExportReadResult loaded = ExportReader::read_file(path);
    QVERIFY(loaded.ok());
    const ExportStatistics figures = StatisticsCalculator::calculate(loaded.conversations);
    check_sums(figures);

    QJsonObject actual = StatisticsJson::to_json(figures);
    // The generator's figures are compared without conversation titles. The loop works on copies
    // of the entries, so they are collected in a new array that then replaces the old one under
    // the same key.
    QJsonArray longest;
    for (const QJsonValue entry : actual.value(u"longest_conversations"_s).toArray()) {
        QJsonObject without_title = entry.toObject();
        without_title.remove(u"title"_s);
        longest.append(without_title);
    }
    actual.insert(u"longest_conversations"_s, longest);
    const QJsonObject expected = read_json(expected_path);
    // An empty object would give the loop below no keys, and the test would pass without comparing
    // anything.
    QVERIFY(!expected.isEmpty());
    // The expected keys lead: a figure missing from the calculated ones reads as undefined and
    // fails, while a member found only in the calculated ones is not looked at.
    for (const QString& key : expected.keys()) {
        // QJsonDocument takes an object or an array at its top, so each value is wrapped in a
        // small object to print plain numbers in the failure message as well.
        QVERIFY2(
            actual.value(key) == expected.value(key),
            qPrintable(
                key + u": "_s +
                QString::fromUtf8(QJsonDocument(QJsonObject{{u"figures"_s, actual.value(key)}})
                                      .toJson(QJsonDocument::Compact)) +
                u", the generator's "_s +
                QString::fromUtf8(QJsonDocument(QJsonObject{{u"figures"_s, expected.value(key)}})
                                      .toJson(QJsonDocument::Compact))));
    }
    // Every shape is there to be left out or counted.
    QVERIFY(figures.models.size() >= 4);
    QVERIFY(figures.untimed.messages > 0);
    QVERIFY(figures.voice_messages > 0);
    QVERIFY(figures.canvas_documents > 0);
    QVERIFY(figures.images.user > 0 && figures.images.assistant > 0);
}

// The models column lists model=count pairs in key order, separated by spaces. Where it is filled,
// the counts add up to the assistant messages: 149 + 20 + 474 = 643 in the first row.
void TestStatisticsCalculator::real_exports_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("conversations");
    QTest::addColumn<qint64>("user_messages");
    QTest::addColumn<qint64>("assistant_messages");
    QTest::addColumn<QString>("models");
    QTest::addColumn<qint64>("images");
    QTest::addColumn<qint64>("canvas_documents");

    // Browsing of 2023: most of gpt-4-browsing's messages are calls to the
    // browser and count as none.
    QTest::newRow("whole export of 2023")
        << u"MAX0240-filesxo-2023-browsing-system-error.json"_s << qint64(39) << qint64(604)
        << qint64(643) << u"gpt-4=149 gpt-4-browsing=20 text-davinci-002-render-sha=474"_s
        << qint64(0) << qint64(0);
    QTest::newRow("2026 shard, parents only")
        << u"j1jaewon__j1jaewon.github.io__conversations-001.json"_s << qint64(2) << qint64(14)
        << qint64(14) << u"gpt-5-5=14"_s << qint64(0) << qint64(0);
    // Thinking and its recaps are shown but are no messages to anyone.
    QTest::newRow("thinking summaries")
        << u"pionxzh-chatgpt-exporter-thinking-summaries.json"_s << qint64(1) << qint64(2)
        << qint64(2) << u"gpt-5-6-thinking=2"_s << qint64(0) << qint64(0);
    QTest::newRow("canvas document")
        << u"pionxzh-chatgpt-exporter-canvas-document-rewrite.json"_s << qint64(1) << qint64(2)
        << qint64(2) << u"gpt-4o=2"_s << qint64(0) << qint64(1);
    // The answers are images without text; each image is there twice, once
    // hidden, and counts once.
    QTest::newRow("image generation")
        << u"pionxzh-chatgpt-exporter-image-generation.json"_s << qint64(1) << qint64(4)
        << qint64(0) << QString() << qint64(5) << qint64(0);
    QTest::newRow("code interpreter")
        << u"realazthat__chatgpt2graph__examples_conversations.json"_s << qint64(1) << qint64(8)
        << qint64(12) << u"gpt-4-code-interpreter=12"_s << qint64(0) << qint64(0);
    // The file has to load without an error although it yields no conversation, and check_sums()
    // must hold for all zeros too.
    QTest::newRow("reshaped, nothing for the list")
        << u"Anderson-Barcellos__CHATGPT__data_conversations.json"_s << qint64(0) << qint64(0)
        << qint64(0) << QString() << qint64(0) << qint64(0);
}

void TestStatisticsCalculator::real_exports()
{
    QFETCH(QString, file);
    QFETCH(qint64, conversations);
    QFETCH(qint64, user_messages);
    QFETCH(qint64, assistant_messages);
    QFETCH(QString, models);
    QFETCH(qint64, images);
    QFETCH(qint64, canvas_documents);

    const QString path = reference_data::real_export(file);
    VELLUMINE_REQUIRE_REFERENCE(path);
    // A fixed zone keeps the months and hours that check_sums() adds up the same on every machine.
    const TimeZoneScope scope("UTC");
    const ExportReadResult loaded = ExportReader::read_file(path);
    QVERIFY(loaded.ok());
    const ExportStatistics figures = StatisticsCalculator::calculate(loaded.conversations);
    QCOMPARE(figures.conversations, conversations);
    QCOMPARE(figures.senders, (ExportStatistics::BySender{user_messages, assistant_messages}));
    QStringList model_counts;
    // The map is walked in the order of its keys, which gives the text a fixed order to compare;
    // without models it is empty, as in the rows that expect QString().
    for (const auto& [model, count] : figures.models)
        model_counts << model + u'=' + QString::number(count);
    QCOMPARE(model_counts.join(u' '), models);
    QCOMPARE(figures.images.total(), images);
    QCOMPARE(figures.canvas_documents, canvas_documents);
    check_sums(figures);
}

// The tests need no window, so a core application is enough. The class with Q_OBJECT is defined in
// this source file, which is why its moc output is included right below.
QTEST_GUILESS_MAIN(TestStatisticsCalculator)
#include "test_statistics_calculator.moc"
