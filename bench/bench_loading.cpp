// Reading, parsing, filtering and sorting an export, against the bare
// boost::json::parse of the same JSON bytes.
//
// Input: make_export.py --conversations 2000 --seed 7, written once as .json
// and once as .zip into a temporary folder. Each case runs RUNS times; the
// figures are median, minimum and maximum in milliseconds, without the time
// it takes to free the result. The peak resident memory (getrusage) is
// measured in child processes, one per format, started before this process
// holds much (Linux carries the peak over into a child).

#include "ExportReader.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int CONVERSATIONS = 2000;
constexpr int SEED = 7;
constexpr int RUNS = 7;

struct Stats
{
    double median, min, max;
};

// `run` returns what it made; that is destroyed outside the timed span.
template <typename F> Stats time_runs(F&& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        {
            const auto made = run();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool make_export(const QString& out)
{
    const int code =
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral(VELLUMINE_SHARED_DIR "/tools/make_export.py"), out,
                           QStringLiteral("--conversations"), QString::number(CONVERSATIONS),
                           QStringLiteral("--seed"), QString::number(SEED)});
    return code == 0;
}

// Child mode: one pipeline run, then print the peak resident memory.
int measure_memory(const QString& path)
{
    const long before = peak_rss_kib();
    const ExportReadResult result = ExportReader::read_file(path);
    std::printf("%ld %ld %zu\n", before, peak_rss_kib(), result.conversations.size());
    return result.ok() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--memory")
        return measure_memory(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    std::printf("make_export.py --conversations %d --seed %d, %d runs each\n", CONVERSATIONS, SEED,
                RUNS);
    const QString json_path = dir.filePath(QStringLiteral("export.json"));
    const QString zip_path = dir.filePath(QStringLiteral("export.zip"));
    if (!make_export(json_path) || !make_export(zip_path))
        return 1;
    const double json_size = static_cast<double>(QFileInfo(json_path).size());
    for (const QString& path : {json_path, zip_path}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), path});
        child.waitForFinished(-1);
        long before = 0, peak = 0;
        std::size_t kept = 0;
        std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld %zu", &before, &peak,
                    &kept);
        std::printf("peak RSS (%s): %.1f MB = %.2fx the JSON (%.1f MB before the load)\n",
                    path.section(QLatin1Char('.'), -1).toUtf8().constData(), peak / 1024.0 * 1.024,
                    peak * 1024.0 / json_size, before / 1024.0 * 1.024);
    }
    QFile json_file(json_path);
    if (!json_file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = json_file.readAll();

    const Stats bare = time_runs(
        [&] { return boost::json::parse(std::string_view(bytes.constData(), bytes.size())); });
    std::printf("%-34s median %8.1f ms  min %8.1f  max %8.1f\n", "bare boost::json::parse",
                bare.median, bare.min, bare.max);
    for (const QString& path : {json_path, zip_path}) {
        std::size_t kept = 0;
        const Stats pipeline = time_runs([&] {
            ExportReadResult result = ExportReader::read_file(path);
            kept = result.conversations.size();
            return result;
        });
        const QString label =
            QStringLiteral("read+parse+filter+sort (%1)").arg(path.section(QLatin1Char('.'), -1));
        std::printf("%-34s median %8.1f ms  min %8.1f  max %8.1f  = %.2fx bare  (%zu kept)\n",
                    label.toUtf8().constData(), pipeline.median, pipeline.min, pipeline.max,
                    pipeline.median / bare.median, kept);
    }
    return 0;
}
