// A load through the real window, as the user starts it: the load button's
// file dialog is answered with the export's path, and the clock runs from the
// moment the dialog returns (when the window resets itself and starts its
// loader) until the first entry appears in the conversation list, until the
// status bar announces the end of the load, and until the first page, which
// the window shows at the end, has loaded in the web view.
//
// The window's memory: its resident memory while it stands empty, and once a
// load through the load button has filled the list and shown the first page,
// each read in a fresh process of this program that shows the window and
// loads once, as the user does after starting the viewer.
//
// A click on a list entry, as the user opens a conversation: the clock runs
// from the mouse press until the page's first contentful paint, taken from the
// page's own performance entries, and until the view's loadFinished.

#include "Figures.h"

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <Vellumine.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int LOAD_TIMEOUT_MS = 300000;

struct WindowLoad
{
    double first_entry = -1;
    double finished = -1;
    double first_page = -1;
    int entries = 0;
};

// Answers the file dialog that the load button opens with `path`.
void answer_file_dialog(const QString& path, QElapsedTimer& timer)
{
    QTimer::singleShot(0, [path, &timer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            answer_file_dialog(path, timer);
            return;
        }
        dialog->selectFile(path);
        timer.start();
        // accept() is protected in QFileDialog but remains a slot.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

WindowLoad load_once(Vellumine& window, const QString& path)
{
    WindowLoad load;
    QElapsedTimer timer;
    QEventLoop loop;
    const auto since_start = [&timer] { return static_cast<double>(timer.nsecsElapsed()) / 1e6; };
    const QString loaded_prefix = u"Loaded "_s;

    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(window.conversation_list->model(),
                                    &QAbstractItemModel::rowsInserted, &loop, [&] {
                                        if (load.first_entry < 0 && timer.isValid())
                                            load.first_entry = since_start();
                                    });
    connections << QObject::connect(
        window.statusBar(), &QStatusBar::messageChanged, &loop, [&](const QString& message) {
            if (load.finished < 0 && message.startsWith(loaded_prefix)) {
                load.finished = since_start();
                load.entries = window.conversation_list->count();
            }
        });
    connections << QObject::connect(window.chat_text, &QWebEngineView::loadFinished, &loop, [&] {
        if (load.finished >= 0 && load.first_page < 0) {
            load.first_page = since_start();
            loop.quit();
        }
    });
    QTimer::singleShot(LOAD_TIMEOUT_MS, &loop, &QEventLoop::quit);

    answer_file_dialog(path, timer);
    // The dialog runs its own event loop; the load starts when it returns.
    window.load_conversations();
    if (load.first_page < 0)
        loop.exec();
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    return load;
}

// What the window sets going when it is shown or has loaded (the web view's
// first page, the list's layout, the loader's thread ending) has settled by then.
constexpr int SETTLE_MS = 2000;

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(SETTLE_MS, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int CLICK_TIMEOUT_MS = 120000;
constexpr int PAINT_ENTRY_TIMEOUT_MS = 10000;

struct ClickTiming
{
    double first_paint = -1;   // first contentful paint
    double load_event = -1;    // end of the page's load event
    double load_finished = -1; // the view's loadFinished
    bool ok = false;
};

double epoch_milliseconds()
{
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1e3;
}

// The page's first contentful paint and the end of its load event, as
// milliseconds since the Unix epoch (the page's timeOrigin is one), once both
// are known; an empty list until then.
const QString PAINT_TIMES = uR"js((() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const navigation = performance.getEntriesByType('navigation')[0];
    if (!paint || !navigation || !navigation.loadEventEnd) return [];
    return [performance.timeOrigin + paint.startTime,
            performance.timeOrigin + navigation.loadEventEnd];
})())js"_s;

QVariantList page_paint_times(QWebEnginePage* page)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < PAINT_ENTRY_TIMEOUT_MS) {
        QEventLoop loop;
        QVariantList times;
        page->runJavaScript(PAINT_TIMES, [&](const QVariant& value) {
            times = value.toList();
            loop.quit();
        });
        loop.exec();
        if (times.size() == 2)
            return times;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return {};
}

// Presses and releases the left button on the entry, as a user's click; the
// list answers the release with itemClicked.
void click_entry(QListWidget* list, QListWidgetItem* item)
{
    const QPoint centre = list->visualItemRect(item).center();
    const QPoint global = list->viewport()->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
}

// Clicks the entry and waits for the view's loadFinished.
ClickTiming click_and_wait(Vellumine& window, QListWidgetItem* item)
{
    ClickTiming timing;
    QEventLoop loop;
    QElapsedTimer timer;
    const QMetaObject::Connection connection =
        QObject::connect(window.chat_text, &QWebEngineView::loadFinished, &loop, [&](bool success) {
            timing.load_finished = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            timing.ok = success;
            loop.quit();
        });
    QTimer::singleShot(CLICK_TIMEOUT_MS, &loop, &QEventLoop::quit);
    window.conversation_list->scrollToItem(item);
    const double clicked_at = epoch_milliseconds();
    timer.start();
    click_entry(window.conversation_list, item);
    if (timing.load_finished < 0)
        loop.exec();
    QObject::disconnect(connection);
    if (timing.load_finished < 0)
        return timing;
    const QVariantList times = page_paint_times(window.chat_text->page());
    if (times.size() == 2) {
        timing.first_paint = times[0].toDouble() - clicked_at;
        timing.load_event = times[1].toDouble() - clicked_at;
    }
    return timing;
}

} // namespace

void add_click_figures(const BenchInput& input, Table& table, const char* page)
{
    if (input.conversations.empty())
        return;
    const ConversationRecord target = largest_conversation(input.conversations);
    // Between two timed clicks the view shows a conversation without messages
    // (a one-line notice page), so each timed click loads its page from scratch.
    const auto empty = std::make_shared<const boost::json::value>(boost::json::object{});
    const ConversationRecord other(empty, empty.get());

    Vellumine window;
    window.show();
    QCoreApplication::processEvents();
    window.add_conversation(target);
    window.add_conversation(other);
    QListWidgetItem* target_item = window.conversation_list->item(0);
    QListWidgetItem* other_item = window.conversation_list->item(1);

    std::vector<double> paints, load_events, finishes;
    bool ok = true;
    click_and_wait(window, other_item);
    for (int run = 0; run < input.runs; ++run) {
        const ClickTiming timing = click_and_wait(window, target_item);
        if (timing.load_finished < 0 || timing.first_paint < 0) {
            std::fprintf(stderr, "the click on %s did not paint and load in time\n", page);
            return;
        }
        ok = ok && timing.ok;
        paints.push_back(timing.first_paint);
        load_events.push_back(timing.load_event);
        finishes.push_back(timing.load_finished);
        click_and_wait(window, other_item);
    }
    const Stats load_event = Stats::of(load_events);
    table.add({input.label, format("click %s: first contentful paint", page), Stats::of(paints),
               "ms", "the page's paint entry on the click's clock"});
    table.add({input.label, format("click %s: loadFinished", page), Stats::of(finishes), "ms",
               format("%sthe page's load event ended at %.0f ms (median)",
                      ok ? "" : "load failed; ", load_event.median)});
}

void add_window_figures(const BenchInput& input, Table& table)
{
    const QString path = input.json_path.isEmpty() ? input.zip_path : input.json_path;
    // Qt's own dialog, which the program can answer; a platform dialog cannot be.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Vellumine window;
    window.show();
    QCoreApplication::processEvents();

    // Each load lasts at least 10 ms per record; a few runs suffice.
    const int runs = std::min(input.runs, 3);
    std::vector<double> first_entries, finishes, first_pages;
    int entries = 0;
    for (int run = 0; run < runs; ++run) {
        const WindowLoad load = load_once(window, path);
        if (load.first_entry < 0 || load.finished < 0 || load.first_page < 0) {
            std::fprintf(stderr, "the window's load of %s did not end in time\n", qPrintable(path));
            return;
        }
        first_entries.push_back(load.first_entry);
        finishes.push_back(load.finished);
        first_pages.push_back(load.first_page);
        entries = load.entries;
    }
    const double floor = entries * 10.0;
    table.add({input.label, "window load: first list entry", Stats::of(first_entries), "ms",
               "from the file dialog's return to the first conversation_loaded"});
    table.add(
        {input.label, "window load: loading_finished", Stats::of(finishes), "ms",
         format("%d entries; the 10 ms pause per record alone makes %.0f ms", entries, floor)});
    table.add({input.label, "window load: first page shown", Stats::of(first_pages), "ms",
               "until the web view has loaded the page of row 0"});
}

int run_window_memory_probe(const QString& path)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Vellumine window;
    window.show();
    settle();
    const long empty_kib = process_status_kib("VmRSS");
    const WindowLoad load = load_once(window, path);
    if (load.first_page < 0)
        return 1;
    settle();
    const long loaded_kib = process_status_kib("VmRSS");
    std::printf("%ld %ld %d\n", empty_kib, loaded_kib, load.entries);
    return 0;
}

void add_window_memory_figures(const BenchInput& input, Table& table)
{
    if (input.json_path.isEmpty())
        return;
    const double json_mb = megabytes(static_cast<double>(QFileInfo(input.json_path).size()));
    // Each load lasts at least 10 ms per record, and the figure hardly varies.
    const int runs = std::min(input.runs, 2);
    std::vector<double> empty, added;
    int entries = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--window-memory"_s, input.json_path});
        long empty_kib = 0;
        long loaded_kib = 0;
        if (!child.waitForFinished(LOAD_TIMEOUT_MS) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld %d", &empty_kib,
                        &loaded_kib, &entries) != 3) {
            std::fprintf(stderr, "the window's memory with %s could not be read\n",
                         qPrintable(input.json_path));
            return;
        }
        empty.push_back(static_cast<double>(empty_kib) * 1024 / 1e6);
        added.push_back(static_cast<double>(loaded_kib - empty_kib) * 1024 / 1e6);
    }
    const Stats empty_stats = Stats::of(empty);
    const Stats added_stats = Stats::of(added);
    table.add({input.label, "window memory: the empty window", empty_stats, "MB",
               "resident memory of the shown window before any load"});
    table.add({input.label, "window memory: the full list, over the empty window", added_stats,
               "MB",
               format("%.2fx the JSON (target <= 1.2x); %d entries, read once the first page has "
                      "loaded",
                      added_stats.median / json_mb, entries)});
}
