/*
 * Checks that LocalTimeCache gives the same result as a direct LocalTimestamp::read of the same
 * value; the direct read is taken as right. One test runs once per time zone: it sets the zone,
 * searches for the hours where the offset changes, then sends dense, random and extreme numbers
 * through a single cache. The other test reads values that are mostly not numbers. The zone has to
 * be set before the search and the reads, since both depend on it.
 */
#include "LocalTimeCache.h"
#include "LocalTimestamp.h"

#include <boost/json.hpp>
#include <ctime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <RecordFixtures.h>
#include <TimeZoneScope.h>

using namespace Qt::StringLiterals;

namespace {

QString describe(const std::optional<LocalTimestamp>& time)
{
    return time ? time->iso8601() : u"nothing"_s;
}

// The first seconds of the hours in which the zone's offset differs from the
// hour before, from 1900 to 2040.
std::vector<std::int64_t> offset_changes()
{
    // Depends on the zone in force, so the caller sets that first. An hour without a readable time
    // resets the comparison, and no change is recorded for the hour after it.
    std::vector<std::int64_t> changes;
    std::optional<int> previous;
    for (std::int64_t hour = -613608; hour < 613608; ++hour) {
        const auto local = LocalTimestamp::from_epoch_seconds(hour * 3600);
        const std::optional<int> offset = local ? local->utc_offset : std::nullopt;
        if (previous && offset != previous)
            changes.push_back(hour * 3600);
        previous = offset;
    }
    return changes;
}

} // namespace

class TestLocalTimeCache final : public QObject
{
    Q_OBJECT

private slots:
    void reads_as_local_timestamp_data();
    void reads_as_local_timestamp();
    void values_that_are_not_numbers();
};

void TestLocalTimeCache::reads_as_local_timestamp_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("POSIX zone without rules") << QByteArray("XXX-1");
    QTest::newRow("POSIX zone with daylight saving") << QByteArray("EST5EDT,M3.2.0/2,M11.1.0/2");
    QTest::newRow("New York") << QByteArray("America/New_York");
    QTest::newRow("London") << QByteArray("Europe/London");
    // Clocks move by 30 minutes here, and a change can fall at half past an hour of UTC.
    QTest::newRow("half-hour daylight saving") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("45 minutes ahead") << QByteArray("Pacific/Chatham");
    QTest::newRow("half an hour behind, Newfoundland") << QByteArray("America/St_Johns");
    QTest::newRow("offsets in seconds, Monrovia before 1972") << QByteArray("Africa/Monrovia");
    QTest::newRow("a day skipped, Apia 2011") << QByteArray("Pacific/Apia");
    // This zone file is not installed on every system, so the row exists only where the file does.
    if (QFileInfo::exists(u"/usr/share/zoneinfo/right/UTC"_s))
        QTest::newRow("leap seconds") << QByteArray("right/UTC");
}

// Every second around each change of the zone's offset since 1900, and
// random times of all kinds, read once through one cache and once directly.
void TestLocalTimeCache::reads_as_local_timestamp()
{
    QFETCH(QByteArray, zone);
    const TimeZoneScope scope(zone);
    // One cache serves the whole row, so whatever it keeps from one batch is still there for the
    // next. Each row starts with a new one because the zone differs.
    LocalTimeCache cache;
    // The values are read as records, in the order given; the values of one
    // call share a document, since making one for each value would cost more
    // than the reads under test.
    const auto check = [&cache](const boost::json::array& values) {
        const ConversationList records = record_fixtures::list(values);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const RecordView value = records[i].value();
            const std::optional<LocalTimestamp> expected = LocalTimestamp::read(value);
            const std::optional<LocalTimestamp> cached = cache.read(value);
            // Equality of two times ignores the offset, so the offset is compared separately. Two
            // empty results count as equal.
            if (cached.has_value() != expected.has_value() ||
                (cached && (*cached != *expected || cached->utc_offset != expected->utc_offset))) {
                // QFAIL returns from this lambda only. The loops below therefore ask
                // currentTestFailed() after each batch to stop the test itself.
                QFAIL(qPrintable(u"%1: %2, expected %3"_s.arg(
                    QString::fromStdString(boost::json::serialize(values[i])), describe(cached),
                    describe(expected))));
            }
        }
    };

    const std::vector<std::int64_t> changes = offset_changes();
    for (const std::int64_t change : changes) {
        boost::json::array values;
        // A change is recorded at the first whole hour after it or exactly on it. One at 15:30 UTC
        // is listed as 16:00, 1800 seconds late, so 3700 seconds on each side always take in the
        // real moment.
        for (std::int64_t seconds = change - 3700; seconds <= change + 3700; seconds += 1)
            values.emplace_back(seconds);
        // A quarter second before the change belongs to the second before it. For times before
        // 1970, cutting the fraction off towards zero would land on the change itself.
        values.emplace_back(static_cast<double>(change) - 0.25);
        check(values);
        if (QTest::currentTestFailed())
            return;
    }

    // The fixed seed gives the same values on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    constexpr int BATCH = 1000;
    for (int batch = 0; batch < 50000; batch += BATCH) {
        boost::json::array values;
        for (int i = batch; i < batch + BATCH; ++i) {
            // Mostly close together, as the messages of one conversation.
            const std::int64_t base =
                static_cast<std::int64_t>(random.bounded(6'000'000'000.0)) - 2'000'000'000;
            // Each base gets five times within 20000 seconds, about five and a half hours, and
            // each time is read as a fraction and as a whole number. That makes 10000 values a
            // batch.
            for (int j = 0; j < 5; ++j) {
                const double seconds = static_cast<double>(base) + random.bounded(20000.0);
                values.emplace_back(seconds);
                values.emplace_back(static_cast<std::int64_t>(seconds));
            }
        }
        check(values);
        if (QTest::currentTestFailed())
            return;
    }
    // The ends of the years 1 to 9999 and beyond.
    boost::json::array ends;
    for (const std::int64_t seconds :
         {std::int64_t{-62135596800}, std::int64_t{-62135596801}, std::int64_t{253402300799},
          std::int64_t{253402300800}, std::int64_t{1700000000000}})
        ends.emplace_back(seconds);
    // The largest unsigned 64-bit number does not fit the signed type of the list above, so it is
    // added on its own.
    ends.emplace_back(std::uint64_t{18446744073709551615u});
    check(ends);
}

void TestLocalTimeCache::values_that_are_not_numbers()
{
    const TimeZoneScope scope("America/New_York");
    LocalTimeCache cache;
    for (const char* json : {"\"2024-03-10T02:30:00Z\"", "\"2024-03-10\"", "\"soon\"", "null", "0",
                             "false", "true", "[]", "{}", "\"1700000000\""}) {
        const ConversationRecord value = record_fixtures::record(std::string_view(json));
        // Comparing the descriptions covers time and offset at once, and a failure prints both in
        // readable form.
        QCOMPARE(describe(cache.read(value.value())),
                 describe(LocalTimestamp::read(value.value())));
    }
    QVERIFY(!cache.read(RecordView()));
}

QTEST_GUILESS_MAIN(TestLocalTimeCache)
#include "test_local_time_cache.moc"
