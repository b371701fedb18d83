// Reading, parsing, filtering and sorting an export against the bare
// boost::json::parse of the same JSON bytes, and the peak memory of a load;
// beside the ZIP archive, the same conversations as an account archive of two
// parts, and the archive opened together with a year older export of most of
// them.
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
#include <limits>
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
    double after_mb = 0; // resident memory once the work is done, its result held
    double ms = 0;
    std::size_t kept = 0;
    bool ok = false;
    std::string error; // what the child said when it failed
};

// One `kind` ("bare" or "pipeline") of `paths` in a fresh process of this program.
Probe probe(const char* kind, const QStringList& paths)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{u"--probe"_s, QString::fromLatin1(kind)} + paths);
    child.waitForFinished(-1);
    long before = 0;
    long peak = 0;
    long after = 0;
    Probe result;
    const QByteArray output = child.readAllStandardOutput();
    const bool parsed = std::sscanf(output.constData(), "%ld %ld %lf %zu %ld", &before, &peak,
                                    &result.ms, &result.kept, &after) >= 4;
    result.before_mb = static_cast<double>(before) * 1024 / 1e6;
    result.peak_mb = static_cast<double>(peak) * 1024 / 1e6;
    result.after_mb = static_cast<double>(after) * 1024 / 1e6;
    result.ok = parsed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!result.ok) {
        result.error = child.exitStatus() == QProcess::NormalExit
                           ? child.readAllStandardError().trimmed().toStdString()
                           : std::string("the probe crashed");
        if (result.error.empty())
            result.error = format("the probe exited with %d", child.exitCode());
        std::fprintf(stderr, "probe %s of %s failed: %s\n", kind, qPrintable(paths.join(u' ')),
                     result.error.c_str());
    }
    return result;
}

Probe probe(const char* kind, const QString& path)
{
    return probe(kind, QStringList{path});
}

// The loads of several sources beside the plain ZIP archive: an account
// archive, or two exports opened together. Each is probed in turn with the
// others; one that fails is not tried again, and its rows say why.
struct SourcesLoad
{
    SourcesLoad(std::string figure_name, QStringList sources)
        : figure(std::move(figure_name)), paths(std::move(sources))
    {}

    std::string figure;
    QStringList paths;
    std::vector<double> ms;
    std::vector<double> peak_mb;
    std::vector<double> after_mb;
    double before_mb = 0;
    std::size_t kept = 0;
    std::string error;

    void take_one()
    {
        if (!error.empty())
            return;
        const Probe run = probe("pipeline", paths);
        if (!run.ok) {
            error = run.error;
            return;
        }
        ms.push_back(run.ms);
        peak_mb.push_back(run.peak_mb);
        after_mb.push_back(run.after_mb);
        before_mb = run.before_mb;
        kept = run.kept;
    }
};

// The compressed size of the archives nested in the archive at `path`, in
// bytes, as its central directory gives them; negative when unknown.
double nested_archives_bytes(const QString& path)
{
    QProcess process;
    process.start(u"python3"_s,
                  {u"-c"_s,
                   u"import sys, zipfile\n"
                   u"print(sum(i.compress_size for i in zipfile.ZipFile(sys.argv[1]).infolist()\n"
                   u"          if i.filename.lower().endswith('.zip')))"_s,
                   path});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    bool ok = false;
    const double bytes = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? bytes : -1;
}

// The rows of a load that failed: no figure, and the child's error.
void add_failed_rows(const BenchInput& input, Table& table, const SourcesLoad& load,
                     std::initializer_list<const char*> figures)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (const char* figure : figures)
        table.add({input.label, format(figure, load.figure.c_str()), Stats::single(none), "",
                   "FAILED, no figure: " + load.error});
}

// The account archive against the plain ZIP archive of the same conversations.
void add_account_archive_rows(const BenchInput& input, Table& table, const SourcesLoad& archive,
                              const Stats& zip_ms, const Stats& zip_peak, std::size_t zip_kept)
{
    static constexpr const char* TIME = "fresh process: read+parse+filter+sort, %s";
    static constexpr const char* PEAK = "peak resident memory, %s load";
    if (!archive.error.empty()) {
        add_failed_rows(input, table, archive, {TIME, PEAK});
        return;
    }
    const Stats ms = Stats::of(archive.ms);
    table.add({input.label, format(TIME, archive.figure.c_str()), ms, "ms",
               format("%.2fx the plain ZIP (target <= 1.15x); %zu kept, the plain ZIP %zu",
                      ms.median / zip_ms.median, archive.kept, zip_kept)});
    const Stats peak = Stats::of(archive.peak_mb);
    const double nested = nested_archives_bytes(archive.paths.front());
    table.add({input.label, format(PEAK, archive.figure.c_str()), peak, "MB",
               nested < 0 ? format("%+.1f MB over the plain ZIP's peak (target <= the nested "
                                   "archives' compressed size, which could not be read)",
                                   peak.median - zip_peak.median)
                          : format("%+.1f MB over the plain ZIP's peak (target <= %+.1f MB, the "
                                   "nested archives' compressed size)",
                                   peak.median - zip_peak.median, megabytes(nested))});
}

// Two overlapping exports opened together against the newer one alone.
void add_overlap_rows(const BenchInput& input, Table& table, const SourcesLoad& overlap,
                      const Stats& zip_ms, const Stats& zip_after, double zip_before,
                      std::size_t zip_kept)
{
    static constexpr const char* TIME = "fresh process: read+parse+filter+sort, %s";
    static constexpr const char* AFTER = "resident memory after the load, %s";
    if (!overlap.error.empty()) {
        add_failed_rows(input, table, overlap, {TIME, AFTER});
        return;
    }
    const Stats ms = Stats::of(overlap.ms);
    table.add({input.label, format(TIME, overlap.figure.c_str()), ms, "ms",
               format("%.2fx one export, the ZIP (target <= 2.2x); %zu kept, the ZIP alone %zu",
                      ms.median / zip_ms.median, overlap.kept, zip_kept)});
    const Stats after = Stats::of(overlap.after_mb);
    table.add({input.label, format(AFTER, overlap.figure.c_str()), after, "MB",
               format("%.2fx one export's (target <= 1.1x); the load holds %.2fx what one "
                      "export's holds; peak %.0f MB",
                      after.median / zip_after.median,
                      (after.median - overlap.before_mb) / (zip_after.median - zip_before),
                      Stats::of(overlap.peak_mb).median)});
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

int run_probe(const char* kind, const QStringList& paths)
{
    const QString& path = paths.front();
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
    const ExportReadResult result = ExportReader::read_files(paths);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%ld %ld %.3f %zu %ld\n", before, peak_resident_kib(), ms,
                result.conversations.size(), process_status_kib("VmRSS"));
    if (!result.ok())
        std::fprintf(stderr, "%s\n", result.interrupted ? "interrupted" : qPrintable(result.error));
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
    std::vector<std::vector<double>> pipeline_ms(pipelines.size()), pipeline_peak(pipelines.size()),
        pipeline_after(pipelines.size());
    double before = 0;
    std::size_t kept = 0;
    // Beside the ZIP archive, when the input has them: its conversations as an
    // account archive, and it opened together with its older copy (the older
    // first, as a user lists them by date).
    SourcesLoad account_archive{"account archive, 2 parts", {input.account_archive_path}};
    SourcesLoad overlap{"2 overlapping ZIP exports together",
                        {input.older_zip_path, input.zip_path}};
    std::vector<SourcesLoad*> several;
    if (!input.zip_path.isEmpty() && !input.account_archive_path.isEmpty())
        several.push_back(&account_archive);
    if (!input.zip_path.isEmpty() && !input.older_zip_path.isEmpty())
        several.push_back(&overlap);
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
            pipeline_after[i].push_back(load.after_mb);
            before = load.before_mb;
            kept = load.kept;
        }
        for (SourcesLoad* load : several)
            load->take_one();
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
    if (!several.empty()) {
        const std::size_t zip = pipelines.size() - 1; // the ZIP archive comes last
        const Stats zip_ms = Stats::of(pipeline_ms[zip]);
        const Stats zip_peak = Stats::of(pipeline_peak[zip]);
        const Stats zip_after = Stats::of(pipeline_after[zip]);
        table.add(
            {input.label, "resident memory after the load, ZIP", zip_after, "MB",
             format("the result held; the load holds %.0f MB of it", zip_after.median - before)});
        if (!input.account_archive_path.isEmpty())
            add_account_archive_rows(input, table, account_archive, zip_ms, zip_peak, kept);
        if (!input.older_zip_path.isEmpty())
            add_overlap_rows(input, table, overlap, zip_ms, zip_after, before, kept);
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
         {std::tuple{"JSON", input.json_path, 1.2}, std::tuple{"ZIP", input.zip_path, 1.2}}) {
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
