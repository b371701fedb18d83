// A load through the real window, as the user starts it: the load button's
// file dialog is answered with the export's path, and the clock runs from the
// moment the dialog returns (when the window resets itself and starts its
// loader) until the first entry appears in the conversation list, until the
// status bar announces the end of the load, and until the first page, which
// the window shows at the end, has loaded in the web view.

#include "Figures.h"

#include <cstdio>
#include <optional>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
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

} // namespace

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
