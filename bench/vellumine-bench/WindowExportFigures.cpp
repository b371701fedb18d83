// The window's export of its list as an HTML site, beside the command-line
// tool's of the same export in the same run. The window is loaded through its
// load button, as the user does; each export then goes into an empty folder
// through the export button, the form and folder answered at once, and its
// clock runs from the click until the status bar announces the folder.
//
// While it runs, a precise 1 ms timer on the GUI thread records the gaps
// between its firings: the longest gap is the longest the GUI thread was busy
// in one go, what a user scrolling or searching meanwhile would feel.

#include "Figures.h"

#include <algorithm>
#include <ConversationExport.h>
#include <cstdio>
#include <LocalMathJax.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <Vellumine.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int WAIT_MS = 600000;

// Waits until the status bar's message starts with `prefix`; false on timeout.
bool wait_for_status(Vellumine& window, const QString& prefix)
{
    if (window.statusBar()->currentMessage().startsWith(prefix))
        return true;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(
        window.statusBar(), &QStatusBar::messageChanged, &loop, [&](const QString& message) {
            if (message.startsWith(prefix))
                loop.quit();
        });
    QTimer::singleShot(WAIT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return window.statusBar()->currentMessage().startsWith(prefix);
}

bool load_through_the_button(Vellumine& window, const QString& path)
{
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            answer.stop();
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start(0);
    window.load_conversations();
    return wait_for_status(window, u"Loaded "_s);
}

struct WindowExport
{
    double milliseconds = -1;
    double longest_gap = 0;
};

WindowExport export_once(Vellumine& window, const QString& folder)
{
    window.choose_export_form = [] { return ConversationExport::Form::SITE; };
    window.choose_export_folder = [folder] { return folder; };
    WindowExport result;
    QElapsedTimer clock;
    QElapsedTimer since_tick;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        result.longest_gap =
            std::max(result.longest_gap, static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
        since_tick.start();
    });
    ticks.start(1);
    since_tick.start();
    clock.start();
    QMetaObject::invokeMethod(window.export_button, &QPushButton::click);
    const bool exported = wait_for_status(window, u"Exported "_s);
    result.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    ticks.stop();
    if (!exported)
        result.milliseconds = -1;
    return result;
}

} // namespace

void add_window_export_figures(const BenchInput& input, Table& table)
{
    const QString path = input.json_path.isEmpty() ? input.zip_path : input.json_path;
    if (input.conversations.empty() || path.isEmpty())
        return;
    const int runs = std::min(input.runs, 5);
    QTemporaryDir dir;

    Vellumine window;
    window.show();
    if (!load_through_the_button(window, path)) {
        std::fprintf(stderr, "the window's load of %s did not end in time\n", input.label.c_str());
        return;
    }

    // The tool's export step in this process (the same code, the records in
    // hand), the whole command and the window take turns in each run, so that
    // what else the machine does falls on all three alike.
    const ConversationExport::Settings tool_settings{
        .form = ConversationExport::Form::SITE,
        .output_dir = dir.filePath(u"tool"_s),
        .export_paths = {path},
        .mathjax_directory = LocalMathJax::directory(),
    };
    const ConversationExport tool_export(tool_settings);
    std::vector<double> tool_samples;
    std::vector<double> command_samples;
    std::vector<double> window_samples;
    std::vector<double> gaps;
    for (int run = 0; run < runs; ++run) {
        QString error;
        const double tool_ms = milliseconds([&] {
            if (tool_export.write(input.conversations, {}, {}, &error) !=
                ConversationExport::Outcome::WRITTEN)
                error = error.isEmpty() ? u"failed"_s : error;
        });
        QDir(tool_settings.output_dir).removeRecursively();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "the tool's export of %s: %s\n", input.label.c_str(),
                         qPrintable(error));
            return;
        }
        tool_samples.push_back(tool_ms);

#if defined(VELLUMINE_CLI_EXECUTABLE)
        const QString command_folder = dir.filePath(u"command"_s);
        QProcess command;
        QElapsedTimer clock;
        clock.start();
        command.start(QStringLiteral(VELLUMINE_CLI_EXECUTABLE),
                      {u"export"_s, path, command_folder, u"--format"_s, u"html"_s});
        if (!command.waitForFinished(WAIT_MS) || command.exitCode() != 0) {
            std::fprintf(stderr, "vellumine-cli export of %s failed\n", input.label.c_str());
            return;
        }
        command_samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QDir(command_folder).removeRecursively();
#endif

        const QString window_folder = dir.filePath(u"window"_s);
        QDir().mkpath(window_folder);
        const WindowExport result = export_once(window, window_folder);
        if (result.milliseconds < 0) {
            std::fprintf(stderr, "the window's export of %s did not end in time\n",
                         input.label.c_str());
            return;
        }
        window_samples.push_back(result.milliseconds);
        gaps.push_back(result.longest_gap);
        QDir(window_folder).removeRecursively();
    }

    const Stats tool = Stats::of(tool_samples);
    const Stats in_window = Stats::of(window_samples);
    table.add({input.label, "html export: the tool's export step", tool, "ms",
               "ConversationExport in the process, the records in hand"});
    if (!command_samples.empty()) {
        const Stats command = Stats::of(command_samples);
        table.add({input.label, "html export: vellumine-cli export, whole command", command, "ms",
                   "reading the export included"});
    }
    std::string note = format("click to \"Exported\"; %.2fx the tool's export step; target 1.2x",
                              in_window.median / tool.median);
    if (!command_samples.empty()) {
        note += format("; %.2fx the whole command",
                       in_window.median / Stats::of(command_samples).median);
    }
    table.add({input.label, "html export: from the window", in_window, "ms", note});
    table.add({input.label, "html export from the window: longest GUI-thread stretch",
               Stats::of(gaps), "ms",
               "the longest gap between the firings of a 1 ms timer; target 50 ms"});
}
