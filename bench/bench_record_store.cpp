// Where the bytes of a parsed export go, and how long the parse takes: the
// records (RecordStore) against today's Boost.JSON values, both on all cores
// and on one thread, and a bare simdjson parse on one thread as the floor.
// Each parse runs in a fresh process of its own, so that what one leaves in
// the heap does not count for another.
//
//     bench-record-store [--conversations N] [--runs R] [FILE.json]

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ExportDocument.h>
#include <ExportText.h>
#include <fstream>
#include <JsonDocumentParser.h>
#include <ParallelArrayParser.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <RecordDocumentParser.h>
#include <sstream>
#include <string>
#include <vector>
#if defined(VELLUMINE_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

using namespace Qt::StringLiterals;

namespace {

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::string file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Bytes of the values of each kind, as a walk over the records meets them
// (a text kept once for several values counts for each).
struct KindFigures
{
    std::size_t count = 0;
    std::size_t bytes = 0;
};
struct Breakdown
{
    KindFigures objects, members, arrays, texts, numbers, others;
};

void walk(RecordView value, Breakdown& breakdown, bool top)
{
    // Every value is a slot of eight bytes; the top-level array of a parse
    // on all cores is none.
    const std::size_t slot = top ? 0 : 8;
    switch (value.kind()) {
    case boost::json::kind::object: {
        ++breakdown.objects.count;
        breakdown.objects.bytes += slot;
        if (value.size() > 16)
            breakdown.objects.bytes += 12 + 4 * std::bit_ceil(value.size() * 2);
        for (const RecordMember member : value.members()) {
            ++breakdown.members.count;
            breakdown.members.bytes += 4 + (member.key.size() > 32 ? 4 + member.key.size() : 0);
            walk(member.value, breakdown, false);
        }
        break;
    }
    case boost::json::kind::array:
        ++breakdown.arrays.count;
        breakdown.arrays.bytes += slot;
        for (const RecordView element : value.elements())
            walk(element, breakdown, false);
        break;
    case boost::json::kind::string:
        ++breakdown.texts.count;
        breakdown.texts.bytes +=
            slot + (value.as_string().size() > 4 ? value.as_string().size() : 0);
        break;
    case boost::json::kind::int64:
        ++breakdown.numbers.count;
        breakdown.numbers.bytes +=
            slot + (*value.if_int64() == static_cast<std::int32_t>(*value.if_int64()) ? 0 : 8);
        break;
    case boost::json::kind::uint64:
        ++breakdown.numbers.count;
        breakdown.numbers.bytes += slot + 8;
        break;
    case boost::json::kind::double_:
        ++breakdown.numbers.count;
        breakdown.numbers.bytes +=
            slot +
            (static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(*value.if_double())) == 0 ? 0
                                                                                               : 8);
        break;
    default:
        ++breakdown.others.count;
        breakdown.others.bytes += slot;
        break;
    }
}

// One parse of `path` the way `kind` names; prints milliseconds, the
// resident memory that the result holds once the text is gone (KiB), and
// for the records their own count of bytes.
int probe(const char* kind, const QString& path)
{
    const std::string bytes = file_bytes(path);
    const long before = resident_kib();
    double ms = 0;
    std::size_t counted = 0;
    std::unique_ptr<ExportText> text;
    const auto copy_text = [&] {
        text = std::make_unique<ExportText>(bytes.size());
        std::memcpy(text->data(), bytes.data(), bytes.size());
    };
    QElapsedTimer timer;
    ExportDocument values;
    RecordDocumentPtr records;
    if (std::strcmp(kind, "values-parallel") == 0) {
        copy_text();
        timer.start();
        if (!ParallelArrayParser::parse(*text, {}, values, {}))
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "records-parallel") == 0) {
        copy_text();
        records = std::make_shared<RecordDocument>();
        timer.start();
        if (!RecordDocumentParser::parse_in_parallel(*text, {}, *records, {},
                                                     ParallelArrayParser::Options()))
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "values-one-thread") == 0) {
        MemoryChunkSource source(bytes.data(), bytes.size());
        timer.start();
        JsonDocumentParser parser(values.storage(), u"export"_s);
        values.root = parser.parse(source);
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "records-one-thread") == 0) {
        MemoryChunkSource source(bytes.data(), bytes.size());
        timer.start();
        records = RecordDocumentParser::parse(source, u"export"_s, {}, bytes.size());
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
#if defined(VELLUMINE_HAVE_SIMDJSON)
    } else if (std::strcmp(kind, "simdjson") == 0) {
        const simdjson::padded_string padded(bytes);
        timer.start();
        simdjson::dom::parser parser;
        simdjson::dom::element document;
        if (parser.parse(padded).get(document) != simdjson::SUCCESS)
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("%.3f %ld 0\n", ms, resident_kib() - before);
        return 0;
#endif
    } else {
        return 2;
    }
    text.reset();
    if (records != nullptr) {
        counted = records->memory_size();
        Breakdown breakdown;
        walk(records->root(), breakdown, true);
        std::printf("%.3f %ld %zu\n", ms, resident_kib() - before, counted);
        const auto line = [](const char* name, const KindFigures& figures) {
            std::printf("%s %zu %zu\n", name, figures.count, figures.bytes);
        };
        line("objects", breakdown.objects);
        line("members", breakdown.members);
        line("arrays", breakdown.arrays);
        line("texts", breakdown.texts);
        line("numbers", breakdown.numbers);
        line("others", breakdown.others);
        std::size_t elements = 0, members = 0, store_bytes = 0;
        for (const std::unique_ptr<RecordStore>& store : records->stores()) {
            elements += store->sizes().elements;
            members += store->sizes().members;
            store_bytes += store->sizes().bytes;
        }
        std::printf("stores %zu %zu %zu %zu %zu\n", records->stores().size(), elements, members,
                    store_bytes, records->keys().size());
        return 0;
    }
    std::printf("%.3f %ld 0\n", ms, resident_kib() - before);
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--probe") == 0)
        return probe(argv[2], QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int conversations = 2000;
    int runs = 3;
    QString path;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--conversations" && i + 1 < arguments.size())
            conversations = arguments[++i].toInt();
        else if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else
            path = arguments[i];
    }
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(u"conversations.json"_s);
        QProcess python;
        python.setProcessChannelMode(QProcess::ForwardedChannels);
        python.start(u"python3"_s, {QStringLiteral(VELLUMINE_MAKE_EXPORT), path,
                                    u"--conversations"_s, QString::number(conversations)});
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
            return 1;
    }
    const double json_mb = static_cast<double>(QFile(path).size()) / 1e6;
    std::printf("JSON: %.1f MB (%s)\n\n", json_mb, qPrintable(path));
    std::printf("%-34s %10s %14s %14s\n", "parse", "ms", "kept (RSS) MB", "counted MB");
    QString breakdown;
    for (const char* kind : {"values-parallel", "records-parallel", "values-one-thread",
                             "records-one-thread", "simdjson"}) {
        std::vector<double> times, kept, counted;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(app.applicationFilePath(), {u"--probe"_s, QString::fromLatin1(kind), path});
            if (!child.waitForFinished(600000) || child.exitCode() != 0)
                break;
            const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
            const QStringList first = output.section(u'\n', 0, 0).split(u' ');
            times.push_back(first.value(0).toDouble());
            kept.push_back(first.value(1).toDouble() / 1024.0);
            counted.push_back(first.value(2).toDouble() / 1e6);
            if (std::strcmp(kind, "records-parallel") == 0)
                breakdown = output.section(u'\n', 1);
        }
        if (times.empty())
            continue;
        std::printf("%-34s %10.1f %8.1f (%.2fx) %8.1f (%.2fx)\n", kind, median(times), median(kept),
                    median(kept) / json_mb, median(counted), median(counted) / json_mb);
    }
    std::printf("\nrecords on all cores, by kind of value (as walked; a text kept once counts "
                "each time):\n");
    for (const QString& line : breakdown.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u' ');
        if (parts.first() == u"stores") {
            std::printf("%zu stores: %s values in arrays, %s members, %.1f MB of bytes; %s keys "
                        "numbered\n",
                        static_cast<std::size_t>(parts.value(1).toULongLong()),
                        qPrintable(parts.value(2)), qPrintable(parts.value(3)),
                        parts.value(4).toDouble() / 1e6, qPrintable(parts.value(5)));
            continue;
        }
        const double mb = parts.value(2).toDouble() / 1e6;
        std::printf("  %-8s %10s values %8.1f MB (%.2fx of the JSON)\n", qPrintable(parts.first()),
                    qPrintable(parts.value(1)), mb, mb / json_mb);
    }
    return 0;
}
