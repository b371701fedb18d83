/*
 * Reduces timing samples to median, minimum and maximum, and prints the collected rows as an
 * aligned text table or a Markdown one. Both printers take their rows from grouped(), which
 * reorders copies and leaves m_rows in insertion order. They pass each statistic through number(),
 * which relies on the printf-style format() for its digits.
 */
#include "Statistics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

volatile std::size_t bench_sink = 0;

Stats Stats::of(std::vector<double> samples)
{
    // No samples give all zeros; the return below needs at least one element for front() and
    // back().
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    // Sorted samples 1, 2, 3, 4 give middle 2, so the median is (2 + 3) / 2 = 2.5.
    const std::size_t middle = samples.size() / 2;
    // An even count takes the mean of the two middle runs.
    const double median =
        samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
    return {median, samples.front(), samples.back()};
}

std::string format(const char* pattern, ...)
{
    // The result holds at most 511 characters; vsnprintf cuts longer text and still terminates it.
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

namespace {

// Enough digits for the figure's size, without a wall of decimals.
std::string number(double value)
{
    // The sign is dropped only to choose the precision: 123.4 prints as 123, 12.34 as 12.3, 1.234
    // as 1.23 and 0.1234 as 0.123.
    const double magnitude = value < 0 ? -value : value;
    if (magnitude >= 100 || magnitude == 0)
        return format("%.0f", value);
    if (magnitude >= 10)
        return format("%.1f", value);
    if (magnitude >= 1)
        return format("%.2f", value);
    return format("%.3f", value);
}

} // namespace

std::vector<Table::Row> Table::grouped() const
{
    // Rows of one figure stand together, in the order the inputs were
    // measured, so the table shows how each figure grows with the export.
    std::vector<std::string> figures;
    for (const Row& row : m_rows)
        if (std::find(figures.begin(), figures.end(), row.figure) == figures.end())
            figures.push_back(row.figure);
    std::vector<Row> rows;
    // Rows added as A/x, A/y, B/x (input/figure) come out as A/x, B/x, A/y.
    for (const std::string& figure : figures)
        for (const Row& row : m_rows)
            if (row.figure == figure)
                rows.push_back(row);
    return rows;
}

void Table::print() const
{
    // Six is the length of the headings "export" and "figure", so short cells cannot make a column
    // narrower than its heading.
    std::size_t input_width = 6;
    std::size_t figure_width = 6;
    for (const Row& row : m_rows) {
        input_width = std::max(input_width, row.input.size());
        figure_width = std::max(figure_width, row.figure.size());
    }
    // The * width in printf takes an int, not a size_t.
    const int iw = static_cast<int>(input_width);
    const int fw = static_cast<int>(figure_width);
    std::printf("%-*s  %-*s  %9s  %9s  %9s  %-4s  %s\n", iw, "export", fw, "figure", "median",
                "min", "max", "unit", "note");
    std::string last_figure;
    for (const Row& row : grouped()) {
        // last_figure is empty before the first row, so no blank line separates the heading from
        // the first group.
        if (!last_figure.empty() && row.figure != last_figure)
            std::printf("\n");
        last_figure = row.figure;
        std::printf("%-*s  %-*s  %9s  %9s  %9s  %-4s  %s\n", iw, row.input.c_str(), fw,
                    row.figure.c_str(), number(row.stats.median).c_str(),
                    number(row.stats.min).c_str(), number(row.stats.max).c_str(), row.unit.c_str(),
                    row.note.c_str());
    }
    std::fflush(stdout);
}

void Table::print_markdown() const
{
    std::printf("| export | figure | median | min | max | unit | note |\n");
    std::printf("|---|---|--:|--:|--:|---|---|\n");
    for (const Row& row : grouped()) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.input.c_str(), row.figure.c_str(),
                    number(row.stats.median).c_str(), number(row.stats.min).c_str(),
                    number(row.stats.max).c_str(), row.unit.c_str(), row.note.c_str());
    }
    std::fflush(stdout);
}
