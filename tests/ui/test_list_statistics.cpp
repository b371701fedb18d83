/*
 * Checks how ListStatistics takes the figures of a conversation list away from the calling thread
 * and reports them by signal. Lists of known size are made in memory, and signal spies count the
 * notices and hold their figures. The tests cover repeated requests, a reset during a calculation,
 * a list changed by its owner and a calculation that throws. Some wait for a signal; those that
 * expect no further notice let the thread pool run dry first.
 */
#include "ListStatistics.h"

#include <atomic>
#include <boost/json.hpp>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <RecordFixtures.h>
#include <StatisticsCalculator.h>

using namespace Qt::StringLiterals;

namespace {

// `count` conversations of `messages` user messages each.
ConversationList list_of(int count, int messages)
{
    // Each conversation is a single chain from root to m0, m1 and so on, so the expected counts
    // are plain products. The root always names m0 as its child, so pass at least one message.
    ConversationList list;
    for (int c = 0; c < count; ++c) {
        boost::json::object mapping;
        mapping["root"] = {{"parent", nullptr}, {"message", nullptr}, {"children", {"m0"}}};
        for (int m = 0; m < messages; ++m) {
            const std::string id = "m" + std::to_string(m);
            boost::json::array children;
            // The last message has no children and ends the chain.
            if (m + 1 < messages)
                children.emplace_back("m" + std::to_string(m + 1));
            // Conversations start an hour apart and messages follow by the second: message 5 of
            // conversation 2 is at 1700000000 + 7200 + 5.
            mapping[id] = {{"parent", m == 0 ? "root" : "m" + std::to_string(m - 1)},
                           {"message",
                            {{"author", {{"role", "user"}}},
                             {"create_time", 1700000000 + c * 3600 + m},
                             {"content", {{"parts", {"message " + std::to_string(m)}}}}}},
                           {"children", children}};
        }
        list.push_back(record_fixtures::record(boost::json::value(
            boost::json::object{{"create_time", 1700000000 + c * 3600}, {"mapping", mapping}})));
    }
    return list;
}

// Until every calculation has ended and its notice has been handled.
void settle()
{
    // This wait runs no event loop, so notices queued for this thread are still pending
    // afterwards. The second pass below takes up events posted during the first.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The index must be below the spy's count.
ExportStatistics figures_in(const QSignalSpy& spy, qsizetype at)
{
    return spy.at(at).at(0).value<ExportStatistics>();
}

} // namespace

// Lets a QVariant hold the figures, which is how a spy keeps a signal's arguments.
Q_DECLARE_METATYPE(ExportStatistics)

class TestListStatistics final : public QObject
{
    Q_OBJECT

private slots:
    void figures_come_once_and_are_kept();
    void a_request_while_running_waits_for_it();
    void reset_drops_figures_in_flight();
    void a_request_after_reset_takes_the_new_list();
    void the_callers_list_may_change_meanwhile();
    void a_calculation_that_throws_fails_and_is_tried_again();
};

void TestListStatistics::figures_come_once_and_are_kept()
{
    const ConversationList list = list_of(20, 5);
    ListStatistics statistics;
    QSignalSpy ready(&statistics, &ListStatistics::ready);
    statistics.request(list);
    // The figures are taken away from the calling thread: nothing yet.
    QCOMPARE(ready.count(), 0);
    QVERIFY(ready.wait());
    QCOMPARE(ready.count(), 1);
    QVERIFY(figures_in(ready, 0) == StatisticsCalculator::calculate(list));
    QCOMPARE(statistics.records(), list);

    // Kept: the next request is answered at once.
    statistics.request(list);
    // No events were handled since the request, so the signal came from within the call.
    QCOMPARE(ready.count(), 2);
    QVERIFY(figures_in(ready, 1) == figures_in(ready, 0));
}

void TestListStatistics::a_request_while_running_waits_for_it()
{
    const ConversationList list = list_of(200, 20);
    ListStatistics statistics;
    QSignalSpy ready(&statistics, &ListStatistics::ready);
    // The three calls follow each other with no events handled between them, so the later two find
    // the first still open.
    statistics.request(list);
    statistics.request(list);
    statistics.request(list);
    settle();
    QCOMPARE(ready.count(), 1);
}

void TestListStatistics::reset_drops_figures_in_flight()
{
    ListStatistics statistics;
    QSignalSpy ready(&statistics, &ListStatistics::ready);
    statistics.request(list_of(200, 20));
    statistics.reset();
    // The list is gone as soon as reset() returns, even if the calculation is still at work.
    QVERIFY(statistics.records().empty());
    settle();
    // Checked only after settle(), since a late notice would otherwise slip past the test.
    QCOMPARE(ready.count(), 0);
}

void TestListStatistics::a_request_after_reset_takes_the_new_list()
{
    const ConversationList first = list_of(200, 20);
    const ConversationList second = list_of(3, 2);
    ListStatistics statistics;
    QSignalSpy ready(&statistics, &ListStatistics::ready);
    statistics.request(first);
    statistics.reset();
    statistics.request(second);
    settle();
    QCOMPARE(ready.count(), 1);
    // 3 conversations of 2 messages make 6; figures of the first list would read 200 and 4000.
    QCOMPARE(figures_in(ready, 0).conversations, 3);
    QCOMPARE(figures_in(ready, 0).messages, 6);
    QCOMPARE(statistics.records(), second);
}

// The window empties its list at the next load; the calculation reads a
// copy of its own.
void TestListStatistics::the_callers_list_may_change_meanwhile()
{
    ConversationList list = list_of(100, 10);
    ListStatistics statistics;
    QSignalSpy ready(&statistics, &ListStatistics::ready);
    statistics.request(list);
    // Comes right after the request, so a calculation that read the caller's list could find it
    // empty and miss the 100 conversations and 1000 messages.
    list.clear();
    QVERIFY(ready.wait());
    QCOMPARE(figures_in(ready, 0).conversations, 100);
    QCOMPARE(figures_in(ready, 0).messages, 1000);
}

void TestListStatistics::a_calculation_that_throws_fails_and_is_tried_again()
{
    const ConversationList list = list_of(3, 2);
    // Atomic because the calculation reads it on another thread. It is declared before the
    // statistics object, whose function refers to it, and so outlives that object.
    std::atomic<bool> out_of_memory{true};
    ListStatistics statistics(nullptr, [&out_of_memory](const ConversationList& conversations) {
        if (out_of_memory)
            throw std::bad_alloc();
        return StatisticsCalculator::calculate(conversations);
    });
    QSignalSpy ready(&statistics, &ListStatistics::ready);
    QSignalSpy failed(&statistics, &ListStatistics::failed);
    statistics.request(list);
    QVERIFY(failed.wait());
    QCOMPARE(failed.first().at(0).toString(),
             u"The statistics could not be taken: there was not enough memory."_s);
    QCOMPARE(ready.count(), 0);
    // The failed list is not kept, so asking for the same list again starts a new calculation.
    QVERIFY(statistics.records().empty());

    out_of_memory = false;
    statistics.request(list);
    QVERIFY(ready.wait());
    QVERIFY(figures_in(ready, 0) == StatisticsCalculator::calculate(list));
    // Still the one failure from before: the second try added none.
    QCOMPARE(failed.count(), 1);
}

QTEST_GUILESS_MAIN(TestListStatistics)
#include "test_list_statistics.moc"
