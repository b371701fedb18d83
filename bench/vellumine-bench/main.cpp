// vellumine-bench: the performance figures of Vellumine in one table.
//
//   xvfb-run -a vellumine-bench [--conversations N]... [--seed S] [--runs R]
//                               [--export PATH] [--skip-gui] [--skip-window] [--skip-export]
//                               [--search-only] [--window-export-only] [--markdown]
//
// Without --export it writes its exports with make_export.py into a temporary
// folder: for each N (default 200, 2000 and 8000) one JSON file and the same
// export as a ZIP archive, the same conversations as an account archive of two
// parts and the export a year older with three quarters of them (opened with
// the ZIP archive), and once a single conversation of 1,000 exchanges
// (--conversations 1 --messages 1000). Every figure is the median of R runs
// (default 7) with its minimum and maximum. --search-only reads each export
// and takes the search rows alone, so that runs of several builds can take
// turns on a shared machine within minutes; --window-export-only takes the
// rows of the window's export and the tool's beside it alone, likewise.

#include "Figures.h"

#include <cstdio>
#include <cstring>
#include <ExportArchiveReader.h>
#include <ExportReader.h>
#include <memory>
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;

namespace {

struct Options
{
    std::vector<int> sizes;
    int seed = 7;
    int runs = 7;
    QString export_path;
    bool gui = true;
    bool window = true;
    bool search_only = false;
    bool window_export_only = false;
    bool markdown = false;
    bool exports = true;
};

[[noreturn]] void usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--conversations N]... [--seed S] [--runs R] [--export PATH]\n"
                 "          [--skip-gui] [--skip-window] [--skip-export] [--search-only]\n"
                 "          [--window-export-only] [--markdown]\n"
                 "Run under xvfb-run -a (or on a desktop) unless --skip-gui is given.\n",
                 program);
    std::exit(2);
}

Options parse_options(int argc, char** argv)
{
    Options options;
    const auto number = [&](int& i) {
        if (i + 1 >= argc)
            usage(argv[0]);
        char* end = nullptr;
        const long value = std::strtol(argv[++i], &end, 10);
        if (*end != '\0' || value < 1 || value > 10'000'000)
            usage(argv[0]);
        return static_cast<int>(value);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--conversations")
            options.sizes.push_back(number(i));
        else if (argument == "--seed")
            options.seed = number(i);
        else if (argument == "--runs")
            options.runs = number(i);
        else if (argument == "--export" && i + 1 < argc)
            options.export_path = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--skip-gui")
            options.gui = false;
        else if (argument == "--skip-window")
            options.window = false;
        else if (argument == "--search-only")
            options.search_only = true;
        else if (argument == "--window-export-only")
            options.window_export_only = true;
        else if (argument == "--markdown")
            options.markdown = true;
        else if (argument == "--skip-export")
            options.exports = false;
        else
            usage(argv[0]);
    }
    if (options.sizes.empty())
        options.sizes = {200, 2000, 8000};
    if ((options.search_only || options.window_export_only) && !options.gui)
        usage(argv[0]);
    return options;
}

QString make_export_script()
{
    return QStringLiteral(VELLUMINE_MAKE_EXPORT);
}

bool make_export(const QString& out, const QStringList& arguments)
{
    std::fprintf(stderr, "writing %s\n", qPrintable(QFileInfo(out).fileName()));
    const int status =
        QProcess::execute(u"python3"_s, QStringList{make_export_script(), out} + arguments);
    if (status != 0)
        std::fprintf(stderr, "make_export.py %s failed (%d)\n", qPrintable(out), status);
    return status == 0;
}

bool load_records(BenchInput& input)
{
    const QString path = input.json_path.isEmpty() ? input.zip_path : input.json_path;
    ExportReadResult result = ExportReader::read_file(path);
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(result.error));
        return false;
    }
    input.conversations = std::move(result.conversations);
    return true;
}

std::string cpu_model()
{
    QFile cpuinfo(u"/proc/cpuinfo"_s);
    if (cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Files under /proc report a size of 0, so read to the end, not by atEnd().
        for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return line.mid(line.indexOf(':') + 1).trimmed().toStdString();
        }
    }
    return "unknown CPU";
}

void measure(BenchInput& input, const Options& options, Table& table)
{
    std::fprintf(stderr, "measuring %s\n", input.label.c_str());
    if (!load_records(input))
        std::exit(1);
    if (options.search_only) {
        add_search_figures(input, table);
        return;
    }
    if (options.window_export_only) {
        add_window_export_figures(input, table);
        return;
    }
    add_loading_figures(input, table);
    add_model_figures(input, table);
    add_statistics_figures(input, table);
    if (options.gui)
        add_search_figures(input, table);
    add_render_figures(input, table, "largest conversation", options.gui);
    if (options.gui && options.window) {
        add_click_figures(input, table, "largest conversation");
        add_pdf_figures(input, table, "largest conversation");
        add_statistics_click_figures(input, table);
        add_window_memory_figures(input, table);
    }
    if (options.gui && options.exports)
        add_export_figures(input, table);
    // The window reads the file itself, 10 ms per record at least.
    if (options.gui && options.window && options.exports && input.conversations.size() <= 2000)
        add_window_export_figures(input, table);
}

} // namespace

int main(int argc, char** argv)
{
    // The probe is this program started anew, before any Qt object exists.
    if (argc >= 4 && std::strcmp(argv[1], "--probe") == 0) {
        QStringList paths;
        for (int i = 3; i < argc; ++i)
            paths << QString::fromLocal8Bit(argv[i]);
        return run_probe(argv[2], paths);
    }

    // So is the window whose memory is read, with the web engine as the viewer has it.
    if (argc == 3 && std::strcmp(argv[1], "--window-memory") == 0) {
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        WebEngineStartup::prepare_before_application();
        QApplication application(argc, argv);
        return run_window_memory_probe(QString::fromLocal8Bit(argv[2]));
    }

    const Options options = parse_options(argc, argv);
    // Xvfb has no GPU; Chromium would try one and fall back noisily.
    if (options.gui && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Without the widget figures no display is needed.
    std::unique_ptr<QCoreApplication> application;
    if (options.gui) {
        WebEngineStartup::prepare_before_application();
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    Table table;
    QTemporaryDir folder;
    std::vector<BenchInput> inputs;
    if (!options.export_path.isEmpty()) {
        BenchInput input;
        input.label = QFileInfo(options.export_path).fileName().toStdString();
        (ExportArchiveReader::is_zip_path(options.export_path) ? input.zip_path : input.json_path) =
            options.export_path;
        inputs.push_back(std::move(input));
    } else {
        for (const int size : options.sizes) {
            BenchInput input;
            input.label = format("%d conv.", size);
            const QString stem = folder.filePath(u"export-%1"_s.arg(size));
            input.json_path = stem + u".json"_s;
            // The search rows and the window export read the JSON file alone.
            if (!options.search_only && !options.window_export_only)
                input.zip_path = stem + u".zip"_s;
            const QStringList arguments = {u"--conversations"_s, QString::number(size), u"--seed"_s,
                                           QString::number(options.seed)};
            if (!make_export(input.json_path, arguments) ||
                (!input.zip_path.isEmpty() && !make_export(input.zip_path, arguments)))
                return 1;
            if (!options.search_only) {
                // The same conversations as an account archive of two parts,
                // and the same export a year older with three quarters of them.
                input.account_archive_path =
                    folder.filePath(u"chatgpt_archive_bench%1.zip"_s.arg(size));
                input.older_zip_path = stem + u"-older.zip"_s;
                if (!make_export(input.account_archive_path,
                                 arguments +
                                     QStringList{u"--account-archive"_s, u"--parts"_s, u"2"_s}) ||
                    !make_export(input.older_zip_path,
                                 arguments + QStringList{u"--older-subset"_s,
                                                         QString::number(size * 3 / 4)}))
                    return 1;
            }
            inputs.push_back(std::move(input));
        }
    }
    for (BenchInput& input : inputs) {
        input.runs = options.runs;
        measure(input, options, table);
        // The records of one export are let go before the next is read.
        input.conversations.clear();
    }

    if (options.export_path.isEmpty() && !options.search_only && !options.window_export_only) {
        BenchInput single;
        single.label = "1 conv. x 1000";
        single.json_path = folder.filePath(u"single-1000.json"_s);
        single.runs = options.runs;
        if (!make_export(single.json_path,
                         {u"--conversations"_s, u"1"_s, u"--messages"_s, u"1000"_s, u"--seed"_s,
                          QString::number(options.seed)}) ||
            !load_records(single))
            return 1;
        add_render_figures(single, table, "1,000-exchange conversation", options.gui);
        if (options.gui && options.window) {
            add_click_figures(single, table, "1,000-exchange conversation");
            add_pdf_figures(single, table, "1,000-exchange conversation");
        }
    }

    if (options.gui && options.window && !options.search_only && !options.window_export_only) {
        // The window reads the file itself; 200 conversations make a load of
        // a few seconds, as the 10 ms pause per record dominates.
        BenchInput small;
        small.runs = options.runs;
        if (!options.export_path.isEmpty()) {
            small = inputs.front();
        } else {
            small.label = "200 conv.";
            small.json_path = folder.filePath(u"export-200.json"_s);
            if (!QFileInfo::exists(small.json_path) &&
                !make_export(small.json_path, {u"--conversations"_s, u"200"_s, u"--seed"_s,
                                               QString::number(options.seed)}))
                return 1;
        }
        add_window_figures(small, table);
    }

    std::printf("vellumine-bench: seed %d, %d runs per figure; %s, %d logical cores (%s)\n",
                options.seed, options.runs, cpu_model().c_str(), QThread::idealThreadCount(),
                qPrintable(QSysInfo::prettyProductName()));
    table.print();
    if (options.markdown) {
        std::printf("\n");
        table.print_markdown();
    }
    return 0;
}
