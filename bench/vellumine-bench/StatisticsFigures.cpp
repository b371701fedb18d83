// The statistics of the whole list: the figures taken on the thread pool, and
// the click on the window's "Statistics" button until its page has loaded.

#include "Figures.h"

#include <ExportStatistics.h>
#include <StatisticsCalculator.h>

void add_statistics_figures(const BenchInput& input, Table& table)
{
    const ConversationList& conversations = input.conversations;
    const ExportStatistics figures = StatisticsCalculator::calculate(conversations);
    table.add({input.label, "statistics: StatisticsCalculator::calculate",
               time_runs(input.runs,
                         [&] {
                             bench_sink = static_cast<std::size_t>(
                                 StatisticsCalculator::calculate(conversations).messages);
                         }),
               "ms",
               format("all %zu conversations, %lld counted messages on the thread pool",
                      conversations.size(), static_cast<long long>(figures.messages))});
}
