// Reading, parsing, filtering and sorting an export against the bare
// boost::json::parse of the same JSON bytes, and the peak memory of a load.
//
// Each is measured twice. In a fresh process of this program (one load per
// process, as the viewer loads an export): the memory the parse builds comes
// new from the system and every page of it is faulted in, and the process's
// high-water mark of resident memory belongs to that one load. And repeated
// in this process: the allocator hands back memory of the run before, so the
// figures show the work with fewer page faults.

#include "Figures.h"

#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstring>
#include <ExportArchiveReader.h>
#include <ExportReader.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <string>
#include <tuple>
#include <ZipArchive.h>

#if defined(VELLUMINE_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

using namespace Qt::StringLiterals;

long process_status_kib(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    // Files under /proc report a size of 0, so read to the end, not by atEnd().
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

namespace {

// The JSON text of an export file: the file itself, or conversations.json
// inflated from the archive.
std::string json_bytes(const QString& path)
{
    if (!ExportArchiveReader::is_zip_path(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    std::unique_ptr<ZipArchive> archive = ZipArchive::open_file(path);
    const ZipArchive::Member* member = archive->find("conversations.json");
    if (member == nullptr)
        return {};
    std::unique_ptr<ChunkSource> source = archive->open_member(*member);
    std::string bytes;
    char buffer[1 << 16];
    while (const std::size_t got = source->read(buffer, sizeof buffer))
        bytes.append(buffer, got);
    return bytes;
}

// The high-water mark of this process's resident memory in KiB (VmHWM). It
// belongs to the process image: a fresh exec starts it anew, unlike getrusage's
// ru_maxrss, which carries the parent's peak over into a forked child.
long peak_resident_kib()
{
    return process_status_kib("VmHWM");
}

struct Probe
{
    double before_mb = 0; // peak resident memory before the timed work
    double peak_mb = 0;
    double ms = 0;
    std::size_t kept = 0;
    bool ok = false;
};

// One `kind` ("bare" or "pipeline") of `path` in a fresh process of this program.
Probe probe(const char* kind, const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {u"--probe"_s, QString::fromLatin1(kind), path});
    child.waitForFinished(-1);
    long before = 0;
    long peak = 0;
    Probe result;
    const QByteArray output = child.readAllStandardOutput();
    const bool parsed = std::sscanf(output.constData(), "%ld %ld %lf %zu", &before, &peak,
                                    &result.ms, &result.kept) == 4;
    result.before_mb = static_cast<double>(before) * 1024 / 1e6;
    result.peak_mb = static_cast<double>(peak) * 1024 / 1e6;
    result.ok = parsed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!result.ok)
        std::fprintf(stderr, "probe %s of %s failed\n", kind, qPrintable(path));
    return result;
}

std::string ratio_note(double ms, double bare_ms, std::size_t kept)
{
    return format("%.2fx bare (target <= 1.3x); %zu kept", ms / bare_ms, kept);
}

bool have_simdjson()
{
#if defined(VELLUMINE_HAVE_SIMDJSON)
    return true;
#else
    return false;
#endif
}

// A whole command, from its start to its exit, in milliseconds; negative
// when it cannot be run or fails. Its output goes nowhere.
double command_ms(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool can_run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The high-water mark of resident memory of a whole command in KiB, or
// negative when it fails. A child's ru_maxrss starts from the resident memory
// of the process that forked it, so the command is started from a small
// Python process rather than from this one, which holds the web engine.
long command_peak_kib(const QString& program, const QStringList& arguments)
{
    static const QString SPAWN = uR"py(import os, sys
pid = os.fork()
if pid == 0:
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    os.dup2(quiet, 2)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
print(usage.ru_maxrss if os.waitstatus_to_exitcode(status) == 0 else -1)
)py"_s;
    QProcess process;
    process.start(u"python3"_s, QStringList{u"-c"_s, SPAWN, program} + arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    bool ok = false;
    const long kib = process.readAllStandardOutput().trimmed().toLong(&ok);
    return ok ? kib : -1;
}

// One command of the side-by-side comparison.
struct Command
{
    std::string figure;
    QString program;
    QStringList arguments;
    int runs;
    std::vector<double> samples;
};

// The whole vellumine-cli list command for each format and core set, jq and
// Python over the same JSON, each run in turn with the others, so that the
// load of a shared machine falls on all of them alike.
std::vector<Command> comparison_commands(const BenchInput& input, int runs)
{
    std::vector<Command> commands;
#if defined(VELLUMINE_CLI_EXECUTABLE)
    const QString cli = QStringLiteral(VELLUMINE_CLI_EXECUTABLE);
    const bool taskset = can_run(u"taskset"_s, {u"-c"_s, u"0"_s, u"true"_s});
    const int cores = QThread::idealThreadCount();
    for (const auto& [kind, path] :
         {std::pair{"JSON", input.json_path}, std::pair{"ZIP", input.zip_path}}) {
        if (path.isEmpty())
            continue;
        commands.push_back(
            {format("vellumine-cli list, %s, all cores", kind), cli, {u"list"_s, path}, runs, {}});
        for (const auto& [cpus, count] : {std::pair{"0,1", 2}, std::pair{"0-3", 4}})
            if (taskset && cores > count)
                commands.push_back({format("vellumine-cli list, %s, taskset -c %s", kind, cpus),
                                    u"taskset"_s,
                                    {u"-c"_s, QString::fromLatin1(cpus), cli, u"list"_s, path},
                                    runs,
                                    {}});
    }
#endif
    if (!input.json_path.isEmpty()) {
        // Both read the whole text on one thread and take seconds; three runs
        // show their spread well enough.
        const int slow_runs = std::min(runs, 3);
        if (can_run(u"jq"_s, {u"--version"_s}))
            commands.push_back({"jq '[.[].title]', JSON",
                                u"jq"_s,
                                {u"[.[].title]"_s, input.json_path},
                                slow_runs,
                                {}});
        if (can_run(u"python3"_s, {u"--version"_s}))
            commands.push_back({"Python json.load, JSON",
                                u"python3"_s,
                                {u"-c"_s, u"import json, sys; json.load(open(sys.argv[1], 'rb'))"_s,
                                 input.json_path},
                                slow_runs,
                                {}});
    }
    return commands;
}

} // namespace

int run_probe(const char* kind, const QString& path)
{
#if defined(VELLUMINE_HAVE_SIMDJSON)
    if (std::strcmp(kind, "simdjson") == 0) {
        const std::string bytes = json_bytes(path);
        const simdjson::padded_string padded(bytes);
        const long before = peak_resident_kib();
        QElapsedTimer timer;
        timer.start();
        simdjson::dom::parser parser;
        simdjson::dom::element document;
        if (parser.parse(padded).get(document) != simdjson::SUCCESS)
            return 1;
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        simdjson::dom::array records;
        const std::size_t count =
            document.get_array().get(records) == simdjson::SUCCESS ? records.size() : 0;
        std::printf("%ld %ld %.3f %zu\n", before, peak_resident_kib(), ms, count);
        return 0;
    }
#endif
    if (std::strcmp(kind, "bare") == 0) {
        const std::string bytes = json_bytes(path);
        const long before = peak_resident_kib();
        double ms = 0;
        {
            QElapsedTimer timer;
            timer.start();
            const boost::json::value document = boost::json::parse(bytes);
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            std::printf("%ld %ld %.3f %zu\n", before, peak_resident_kib(), ms,
                        document.as_array().size());
        }
        return 0;
    }
    const long before = peak_resident_kib();
    QElapsedTimer timer;
    timer.start();
    const ExportReadResult result = ExportReader::read_file(path);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%ld %ld %.3f %zu\n", before, peak_resident_kib(), ms, result.conversations.size());
    return result.ok() ? 0 : 1;
}

void add_loading_figures(const BenchInput& input, Table& table)
{
    const QString source = input.json_path.isEmpty() ? input.zip_path : input.json_path;
    const std::string bytes = json_bytes(source);
    const double json_mb = megabytes(static_cast<double>(bytes.size()));
    table.add({input.label, "JSON text", Stats::single(json_mb), "MB",
               input.zip_path.isEmpty()
                   ? std::string()
                   : format("ZIP archive %.1f MB",
                            megabytes(static_cast<double>(QFileInfo(input.zip_path).size())))});

    std::vector<std::pair<const char*, QString>> pipelines;
    for (const auto& [kind, path] :
         {std::pair{"JSON", input.json_path}, std::pair{"ZIP", input.zip_path}})
        if (!path.isEmpty())
            pipelines.emplace_back(kind, path);

    // Fresh processes, in turn: the bare parse, then each pipeline.
    const int fresh_runs = std::min(input.runs, 5);
    std::vector<double> floor_ms, bare_ms, bare_peak;
    std::vector<std::vector<double>> pipeline_ms(pipelines.size()), pipeline_peak(pipelines.size());
    double before = 0;
    std::size_t kept = 0;
    for (int run = 0; run < fresh_runs; ++run) {
        if (have_simdjson()) {
            const Probe floor = probe("simdjson", source);
            if (!floor.ok)
                return;
            floor_ms.push_back(floor.ms);
        }
        const Probe bare = probe("bare", source);
        if (!bare.ok)
            return;
        bare_ms.push_back(bare.ms);
        bare_peak.push_back(bare.peak_mb);
        for (std::size_t i = 0; i < pipelines.size(); ++i) {
            const Probe load = probe("pipeline", pipelines[i].second);
            if (!load.ok)
                return;
            pipeline_ms[i].push_back(load.ms);
            pipeline_peak[i].push_back(load.peak_mb);
            before = load.before_mb;
            kept = load.kept;
        }
    }
    const Stats floor = Stats::of(floor_ms);
    if (have_simdjson())
        table.add({input.label, "fresh process: bare simdjson DOM parse, 1 thread (floor)", floor,
                   "ms",
                   format("%.0f MB/s; bytes already in memory", json_mb / (floor.median / 1000))});
    const auto floor_note = [&](double ms) {
        return floor.median > 0 ? format("; %.2fx the floor", ms / floor.median) : std::string();
    };
    const Stats fresh_bare = Stats::of(bare_ms);
    table.add(
        {input.label, "fresh process: bare boost::json::parse", fresh_bare, "ms",
         format("%.0f MB/s; default allocator, bytes already in memory%s",
                json_mb / (fresh_bare.median / 1000), floor_note(fresh_bare.median).c_str())});
    for (std::size_t i = 0; i < pipelines.size(); ++i) {
        const Stats pipeline = Stats::of(pipeline_ms[i]);
        table.add(
            {input.label, format("fresh process: read+parse+filter+sort, %s", pipelines[i].first),
             pipeline, "ms",
             ratio_note(pipeline.median, fresh_bare.median, kept) + floor_note(pipeline.median)});
    }

    // Whole commands side by side, against the same floor.
    std::vector<Command> commands = comparison_commands(input, fresh_runs);
    for (int run = 0; run < fresh_runs; ++run)
        for (Command& command : commands)
            if (run < command.runs)
                if (const double ms = command_ms(command.program, command.arguments); ms >= 0)
                    command.samples.push_back(ms);
    const Command* cli_json = nullptr;
    for (const Command& command : commands)
        if (command.figure == "vellumine-cli list, JSON, all cores" && !command.samples.empty())
            cli_json = &command;
    for (const Command& command : commands) {
        if (command.samples.empty())
            continue;
        const Stats stats = Stats::of(command.samples);
        std::string note = command.figure.starts_with("vellumine-cli")
                               ? "the whole command, start to exit" + floor_note(stats.median)
                               : "the whole command" + floor_note(stats.median);
        if (cli_json != nullptr && !command.figure.starts_with("vellumine-cli"))
            note += format("; %.1fx vellumine-cli list (all cores)",
                           stats.median / Stats::of(cli_json->samples).median);
        table.add({input.label, command.figure, stats, "ms", note});
    }
#if defined(VELLUMINE_CLI_EXECUTABLE)
    for (const auto& [kind, path, target] :
         {std::tuple{"JSON", input.json_path, 1.5}, std::tuple{"ZIP", input.zip_path, 1.75}}) {
        if (path.isEmpty() || !can_run(u"python3"_s, {u"--version"_s}))
            continue;
        std::vector<double> peaks;
        for (int run = 0; run < fresh_runs; ++run)
            if (const long kib =
                    command_peak_kib(QStringLiteral(VELLUMINE_CLI_EXECUTABLE), {u"list"_s, path});
                kib >= 0)
                peaks.push_back(static_cast<double>(kib) * 1024 / 1e6);
        if (peaks.empty())
            continue;
        const Stats peak = Stats::of(peaks);
        table.add({input.label, format("peak resident memory, vellumine-cli list, %s", kind), peak,
                   "MB",
                   format("%.2fx the JSON (target <= %.2fx); the whole command's high-water mark",
                          peak.median / json_mb, target)});
    }
#endif
    const Stats bare_memory = Stats::of(bare_peak);
    table.add({input.label, "peak resident memory, bare parse", bare_memory, "MB",
               format("%.2fx the JSON, bytes and tree", bare_memory.median / json_mb)});
    for (std::size_t i = 0; i < pipelines.size(); ++i) {
        const Stats peak = Stats::of(pipeline_peak[i]);
        table.add({input.label, format("peak resident memory, %s load", pipelines[i].first), peak,
                   "MB",
                   format("%.2fx the JSON (target <= 2.5x); %.0f MB before the load, so the "
                          "load itself adds %.2fx",
                          peak.median / json_mb, before, (peak.median - before) / json_mb)});
    }

    // Repeated in this process, each figure's runs back to back: each then
    // finds the allocator as its own previous run left it.
    const Stats bare = time_runs(input.runs, [&] { return boost::json::parse(bytes); });
    table.add({input.label, "repeated: bare boost::json::parse", bare, "ms",
               format("%.0f MB/s", json_mb / (bare.median / 1000))});
    for (const auto& [kind, path] : pipelines) {
        const Stats pipeline =
            time_runs(input.runs, [&, &path = path] { return ExportReader::read_file(path); });
        table.add({input.label, format("repeated: read+parse+filter+sort, %s", kind), pipeline,
                   "ms", ratio_note(pipeline.median, bare.median, kept)});
    }
}
