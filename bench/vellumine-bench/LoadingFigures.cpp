// Reading, parsing, filtering and sorting an export against the bare
// boost::json::parse of the same JSON bytes, and the peak memory of a load.

#include "Figures.h"

#include <boost/json/parse.hpp>
#include <cstdio>
#include <ExportReader.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <string>
#include <ZipArchive.h>

using namespace Qt::StringLiterals;

namespace {

// The JSON text of the export: the file itself, or conversations.json
// inflated from the archive.
std::string json_bytes(const BenchInput& input)
{
    if (!input.json_path.isEmpty()) {
        QFile file(input.json_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    std::unique_ptr<ZipArchive> archive = ZipArchive::open_file(input.zip_path);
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
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // Files under /proc report a size of 0, so read to the end, not by atEnd().
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

struct MemoryProbe
{
    double before_mb = 0;
    double peak_mb = 0;
    bool ok = false;
};

// One load in a fresh process of this program, so the peak is that load's alone.
MemoryProbe probe_memory(const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--memory-probe"_s, path});
    child.waitForFinished(-1);
    long before = 0;
    long peak = 0;
    std::size_t kept = 0;
    const QByteArray output = child.readAllStandardOutput();
    const bool parsed = std::sscanf(output.constData(), "%ld %ld %zu", &before, &peak, &kept) == 3;
    return {before * 1024 / 1e6, peak * 1024 / 1e6,
            parsed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0};
}

} // namespace

int run_memory_probe(const QString& path)
{
    const long before = peak_resident_kib();
    const ExportReadResult result = ExportReader::read_file(path);
    std::printf("%ld %ld %zu\n", before, peak_resident_kib(), result.conversations.size());
    return result.ok() ? 0 : 1;
}

void add_loading_figures(const BenchInput& input, Table& table)
{
    const std::string bytes = json_bytes(input);
    const double json_size = static_cast<double>(bytes.size());
    table.add({input.label, "JSON text", Stats::single(megabytes(json_size)), "MB",
               input.zip_path.isEmpty()
                   ? std::string()
                   : format("ZIP archive %.1f MB",
                            megabytes(static_cast<double>(QFileInfo(input.zip_path).size())))});

    // Memory first, while this process holds little (the probe runs apart anyway).
    const int memory_runs = std::min(input.runs, 3);
    for (const auto& [kind, path] :
         {std::pair{"JSON", input.json_path}, std::pair{"ZIP", input.zip_path}}) {
        if (path.isEmpty())
            continue;
        std::vector<double> peaks;
        double before = 0;
        for (int run = 0; run < memory_runs; ++run) {
            const MemoryProbe probe = probe_memory(path);
            if (!probe.ok) {
                std::fprintf(stderr, "memory probe of %s failed\n", qPrintable(path));
                break;
            }
            peaks.push_back(probe.peak_mb);
            before = probe.before_mb;
        }
        if (peaks.empty())
            continue;
        const Stats peak = Stats::of(peaks);
        table.add({input.label, format("peak resident memory, %s load", kind), peak, "MB",
                   format("%.2fx the JSON (target < 4x); %.0f MB before the load, so the load "
                          "itself adds %.2fx",
                          peak.median / megabytes(json_size), before,
                          (peak.median - before) / megabytes(json_size))});
    }

    const Stats bare = time_runs(input.runs, [&] { return boost::json::parse(bytes); });
    table.add({input.label, "bare boost::json::parse", bare, "ms",
               format("%.0f MB/s", megabytes(json_size) / (bare.median / 1000))});
    for (const auto& [kind, path] :
         {std::pair{"JSON", input.json_path}, std::pair{"ZIP", input.zip_path}}) {
        if (path.isEmpty())
            continue;
        std::size_t kept = 0;
        const Stats pipeline = time_runs(input.runs, [&] {
            ExportReadResult result = ExportReader::read_file(path);
            kept = result.conversations.size();
            return result;
        });
        table.add(
            {input.label, format("read+parse+filter+sort, %s", kind), pipeline, "ms",
             format("%.2fx bare (target <= 1.3x); %zu kept", pipeline.median / bare.median, kept)});
    }
}
