/*
 * Pins down how LocalTimestamp reads a JSON value and that ConversationProcessor shows the same
 * time. Numbers are seconds since the epoch, shown in the current zone; text keeps the clock time
 * and offset written in it. The table tests cover readable values with their expected ISO text and
 * weekday, and values that give no time. The remaining tests cover how times compare and which
 * member of a record supplies its time.
 */
#include "ConversationProcessor.h"
#include "LocalTimestamp.h"

#include <ctime>
#include <QTest>
#include <RecordFixtures.h>
#include <TimeZoneScope.h>

using namespace Qt::StringLiterals;

namespace {

// The text must end in a zero byte, which gives its length; literals and QByteArray::constData()
// both provide it.
ConversationRecord parse(const char* json)
{
    return record_fixtures::record(std::string_view(json));
}

} // namespace

class TestLocalTimestamp final : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void unreadable_values_data();
    void unreadable_values();
    void order_follows_the_shown_time();
    void first_filled_member_decides();
};

void TestLocalTimestamp::read_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("iso8601");
    QTest::addColumn<int>("weekday");

    // 1700000000 is Tuesday 14 November 2023, 22:13:20 UTC.
    QTest::newRow("number, UTC") << QByteArray("UTC") << QByteArray("1700000000")
                                 << u"2023-11-14T22:13:20+00:00"_s << 2;
    QTest::newRow("number, POSIX zone an hour ahead")
        << QByteArray("XXX-1") << QByteArray("1700000000") << u"2023-11-14T23:13:20+01:00"_s << 2;
    // 22:13:20 plus 14 hours is 12:13:20 on the next day, so the weekday moves on as well, from 2
    // to 3. Weekdays run from 1 for Monday to 7 for Sunday.
    QTest::newRow("number, the next day further east")
        << QByteArray("Pacific/Kiritimati") << QByteArray("1700000000")
        << u"2023-11-15T12:13:20+14:00"_s << 3;
    QTest::newRow("number, half-hour zone")
        << QByteArray("Asia/Kolkata") << QByteArray("1700000000") << u"2023-11-15T03:43:20+05:30"_s
        << 3;
    QTest::newRow("number, New York in winter")
        << QByteArray("America/New_York") << QByteArray("1700000000")
        << u"2023-11-14T17:13:20-05:00"_s << 2;
    // 1689000000 is 10 July 2023, 14:40:00 UTC.
    QTest::newRow("number, New York in summer")
        << QByteArray("America/New_York") << QByteArray("1689000000")
        << u"2023-07-10T10:40:00-04:00"_s << 1;
    QTest::newRow("number with a fraction")
        << QByteArray("UTC") << QByteArray("1700000000.987") << u"2023-11-14T22:13:20+00:00"_s << 2;
    // The fraction is rounded down, not towards zero: -86400.5 becomes -86401, the last second of
    // 30 December. Rounding towards zero would give midnight of the 31st.
    QTest::newRow("number before the epoch")
        << QByteArray("UTC") << QByteArray("-86400.5") << u"1969-12-30T23:59:59+00:00"_s << 2;
    // The zone is set to one with another offset to show that it has no effect on text: the result
    // stays at +00:00.
    QTest::newRow("text with Z") << QByteArray("Asia/Kolkata")
                                 << QByteArray("\"2024-03-05T14:07:09Z\"")
                                 << u"2024-03-05T14:07:09+00:00"_s << 2;
    QTest::newRow("text with an offset, not applied")
        << QByteArray("UTC") << QByteArray("\"2024-03-05T14:07:09.123456-02:30\"")
        << u"2024-03-05T14:07:09-02:30"_s << 2;
    // Covers three looser forms at once: a space in place of the T, no seconds, which then count
    // as 00, and an offset without a colon.
    QTest::newRow("text with a compact offset")
        << QByteArray("UTC") << QByteArray("\"2024-03-10 08:00+0530\"")
        << u"2024-03-10T08:00:00+05:30"_s << 7;
    QTest::newRow("text with an offset in seconds")
        << QByteArray("UTC") << QByteArray("\"2024-03-04T00:00:00+01:02:03\"")
        << u"2024-03-04T00:00:00+01:02:03"_s << 1;
    // Text without an offset gets none, not even that of the current zone, so the ISO form ends
    // after the seconds.
    QTest::newRow("text without offset")
        << QByteArray("America/New_York") << QByteArray("\"2024-03-09T23:59:59\"")
        << u"2024-03-09T23:59:59"_s << 6;
    QTest::newRow("date alone is midnight")
        << QByteArray("UTC") << QByteArray("\"2024-02-29\"") << u"2024-02-29T00:00:00"_s << 4;
}

void TestLocalTimestamp::read()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, json);
    QFETCH(QString, iso8601);
    QFETCH(int, weekday);

    // Must come before the reads below, since a number is turned into clock time in the zone in
    // force.
    const TimeZoneScope scope(zone);
    const ConversationRecord value = parse(json.constData());
    const std::optional<LocalTimestamp> time = LocalTimestamp::read(value.value());
    // Ends the test when there is no time, before the lines below dereference it.
    QVERIFY(time.has_value());
    QCOMPARE(time->iso8601(), iso8601);
    QCOMPARE(time->weekday(), weekday);
    // The list shows the same time.
    QCOMPARE(time->formatted(), ConversationProcessor::format_timestamp(value.value()));
    // Builds the expected day/month/year from the ISO text, as a check that does not rest on
    // format_timestamp: 2023-11-14 gives 14/11/2023.
    QCOMPARE(time->formatted().left(10),
             u"%1/%2/%3"_s.arg(iso8601.mid(8, 2), iso8601.mid(5, 2), iso8601.left(4)));
}

void TestLocalTimestamp::unreadable_values_data()
{
    QTest::addColumn<QByteArray>("json");
    // Zero counts as a missing time and not as the start of 1970, although numbers below zero are
    // read.
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("empty text") << QByteArray("\"\"");
    // Digits in quotes are text, and text is read only as a date, never as seconds.
    QTest::newRow("number written as text") << QByteArray("\"1700000000\"");
    QTest::newRow("milliseconds, beyond the year 9999") << QByteArray("1700000000000");
    QTest::newRow("impossible date") << QByteArray("\"2023-02-30\"");
    QTest::newRow("true") << QByteArray("true");
    QTest::newRow("array") << QByteArray("[1700000000]");
}

void TestLocalTimestamp::unreadable_values()
{
    QFETCH(QByteArray, json);
    const ConversationRecord value = parse(json.constData());
    QVERIFY(!LocalTimestamp::read(value.value()).has_value());
    // The list must agree: where no time can be read, it shows an empty string.
    QVERIFY(ConversationProcessor::format_timestamp(value.value()).isEmpty());
}

// Two times written with different offsets compare by what the list shows,
// not by the instant they stand for.
void TestLocalTimestamp::order_follows_the_shown_time()
{
    const ConversationRecord earlier_shown = parse("\"2024-03-05T10:00:00-08:00\"");
    const ConversationRecord later_shown = parse("\"2024-03-05T11:00:00+05:00\"");
    const auto a = LocalTimestamp::read(earlier_shown.value());
    const auto b = LocalTimestamp::read(later_shown.value());
    QVERIFY(a && b);
    // As instants the order is the reverse: 10:00 at -08:00 is 18:00 UTC, while 11:00 at +05:00 is
    // 06:00 UTC.
    QVERIFY(*a < *b);

    const ConversationRecord same_clock = parse("\"2024-03-05T10:00:00Z\"");
    const auto c = LocalTimestamp::read(same_clock.value());
    QVERIFY(c);
    // Equal although the instants lie eight hours apart. Code that cares about the offset has to
    // compare utc_offset as well.
    QVERIFY(*a == *c);
}

void TestLocalTimestamp::first_filled_member_decides()
{
    const TimeZoneScope scope("UTC");
    // A zero "create_time" counts as not filled, so the next member is used.
    const ConversationRecord zero_create_time =
        parse(R"({"create_time": 0, "inserted_at": "2024-01-02T03:04:05"})");
    QCOMPARE(ConversationProcessor::conversation_time(zero_create_time.value())->iso8601(),
             u"2024-01-02T03:04:05"_s);
    // A filled "create_time" that cannot be read gives no time; "inserted_at"
    // is not tried, as in the title.
    const ConversationRecord unreadable =
        parse(R"({"create_time": "soon", "inserted_at": "2024-01-02T03:04:05"})");
    QVERIFY(!ConversationProcessor::conversation_time(unreadable.value()));
    // Without a time the title must not contain an '@' either.
    QVERIFY(!ConversationProcessor::generate_title(unreadable.value()).contains(u'@'));

    // For a message, null is passed over in the same way and "timestamp" is used. The number is
    // shown in the zone set above.
    const ConversationRecord message = parse(R"({"create_time": null, "timestamp": 1700000000})");
    QCOMPARE(ConversationProcessor::message_time(message.value())->iso8601(),
             u"2023-11-14T22:13:20+00:00"_s);
    // A record that is an array has no members to look in, so it gives no time, even though it
    // holds a readable number.
    QVERIFY(!ConversationProcessor::message_time(parse("[1700000000]").value()));
}

// Runs the slots of the class without a GUI. The .moc file is included below because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalTimestamp)
#include "test_local_timestamp.moc"
