#pragma once

#include <cstddef>
#include <QElapsedTimer>
#include <string>
#include <type_traits>
#include <vector>

// Median, minimum and maximum of several runs of one figure.
struct Stats
{
    double median = 0;
    double min = 0;
    double max = 0;

    static Stats of(std::vector<double> samples);
    // One measurement that is not repeated (a size, a count).
    static Stats single(double value) { return {value, value, value}; }
};

// Wall-clock milliseconds of `work()`.
template <typename Work> double milliseconds(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// `runs` timings of `work()` in milliseconds. Whatever `work` returns is
// destroyed after the clock stops, so freeing a result is not counted.
template <typename Work> Stats time_runs(int runs, Work&& work)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        } else {
            const auto made = work();
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    return Stats::of(std::move(samples));
}

// Keeps results observable so the optimiser cannot drop the work.
extern volatile std::size_t bench_sink;

// The one table the program prints: a row per figure and export size.
class Table final
{
public:
    struct Row
    {
        std::string input;  // which export (its conversation count or file name)
        std::string figure; // what was measured
        Stats stats;
        std::string unit;
        std::string note; // ratios, counts, targets
    };

    void add(Row row) { m_rows.push_back(std::move(row)); }
    // Rows added so far, for figures derived from earlier ones.
    const std::vector<Row>& rows() const { return m_rows; }

    void print() const;
    // The same rows as a Markdown table, for docs/performance.md.
    void print_markdown() const;

private:
    std::vector<Row> grouped() const;

    std::vector<Row> m_rows;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
