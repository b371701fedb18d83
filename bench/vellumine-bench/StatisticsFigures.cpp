// The statistics of the whole list: the figures taken on the thread pool, and
// a click on the window's "Statistics" button until its page has loaded in
// the web view, once with the figures still to be taken (the first click
// after a load) and once with them kept (every later click).

#include "Figures.h"

#include <cstdio>
#include <ExportStatistics.h>
#include <functional>
#include <ListStatistics.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>
#include <StatisticsCalculator.h>
#include <StatisticsPage.h>
#include <Vellumine.h>

namespace {

constexpr int PAGE_TIMEOUT_MS = 120000;

// Presses and releases the left button in the middle of `widget`, as a user's click.
void click(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    const QPoint global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Runs `start` and waits for the view's next loadFinished; its milliseconds,
// or -1. `figures_at` gets the time at which the figures were handed over.
double until_loaded(Vellumine& window, const std::function<void()>& start,
                    double* figures_at = nullptr)
{
    QEventLoop loop;
    QElapsedTimer timer;
    double loaded = -1;
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(window.chat_text, &QWebEngineView::loadFinished, &loop, [&] {
        loaded = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    if (figures_at != nullptr) {
        *figures_at = -1;
        connections << QObject::connect(
            window.findChild<ListStatistics*>(), &ListStatistics::ready, &loop,
            [&, figures_at] { *figures_at = static_cast<double>(timer.nsecsElapsed()) / 1e6; });
    }
    QTimer::singleShot(PAGE_TIMEOUT_MS, &loop, &QEventLoop::quit);
    timer.start();
    start();
    if (loaded < 0)
        loop.exec();
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    return loaded;
}

} // namespace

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
    const QString page =
        StatisticsPage::page(figures, [](std::size_t index) { return QString::number(index); });
    table.add({input.label, "statistics: StatisticsPage::page",
               time_runs(input.runs,
                         [&] {
                             bench_sink = static_cast<std::size_t>(
                                 StatisticsPage::page(figures, [](std::size_t index) {
                                     return QString::number(index);
                                 }).size());
                         }),
               "ms", format("page %.2f MB", megabytes(static_cast<double>(page.toUtf8().size())))});
}

void add_statistics_click_figures(const BenchInput& input, Table& table)
{
    if (input.conversations.empty())
        return;
    Vellumine window;
    window.show();
    QCoreApplication::processEvents();
    for (const ConversationRecord& record : input.conversations)
        window.add_conversation(record);

    std::vector<double> first_clicks, first_figures, kept_clicks;
    for (int run = 0; run < input.runs; ++run) {
        // The end of a load, as the loader's notice brings it: the figures of
        // the list are dropped and row 0 is shown.
        if (until_loaded(window, [&] { window.loading_finished(); }) < 0)
            return;
        double figures_at = -1;
        const double first = until_loaded(
            window, [&] { click(window.statistics_button); }, &figures_at);
        if (first < 0 || figures_at < 0) {
            std::fprintf(stderr, "the statistics page did not load in time\n");
            return;
        }
        first_clicks.push_back(first);
        first_figures.push_back(figures_at);
        // Another page between, then the figures are there already.
        if (until_loaded(window, [&] {
                window.on_conversation_selected(window.conversation_list->item(0));
            }) < 0)
            return;
        kept_clicks.push_back(until_loaded(window, [&] { click(window.statistics_button); }));
    }
    const Stats figures = Stats::of(first_figures);
    table.add({input.label, "statistics page: click to loadFinished, first",
               Stats::of(first_clicks), "ms",
               format("figures handed over at %.0f ms (median); target < 300 ms", figures.median)});
    table.add({input.label, "statistics page: click to loadFinished, figures kept",
               Stats::of(kept_clicks), "ms", "every later click until the next load"});
}
