// Times render_conversation on the largest conversation (by message text) of a
// synthetic 2000-conversation export and on one 1000-exchange conversation,
// with no query and with a frequent one, and reports the page sizes and the
// throughput in MB of message text per second, which stays flat when the
// rendering is linear in the text.
//
//   bench-render [runs]
//
// The exports are written with
//   python3 make_export.py <tmp>/wide.json --conversations 2000 --seed 7
//   python3 make_export.py <tmp>/long.json --conversations 1 --messages 1000 --seed 7
//   python3 make_export.py <tmp>/quarter.json --conversations 1 --messages 250 --seed 7
//   python3 make_export.py <tmp>/quadruple.json --conversations 1 --messages 4000 --seed 7

#include <algorithm>
#include <boost/json.hpp>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <cstdio>
#include <MarkdownConverter.h>
#include <MessageExtractor.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int SEED = 7;

QString write_export(const QTemporaryDir& folder, const QString& name, const QStringList& sizes)
{
    const QString path = folder.filePath(name);
    const QString script = QStringLiteral(VELLUMINE_SHARED_DIR "/tools/make_export.py");
    const int status =
        QProcess::execute(u"python3"_s, QStringList{script, path} + sizes +
                                            QStringList{u"--seed"_s, QString::number(SEED)});
    if (status != 0) {
        std::fprintf(stderr, "make_export.py failed (%d)\n", status);
        std::exit(1);
    }
    return path;
}

boost::json::value read_export(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    const QByteArray bytes = file.readAll();
    boost::json::parse_options options;
    options.max_depth = 10000;
    return boost::json::parse(std::string_view(bytes.constData(), bytes.size()), {}, options);
}

std::size_t text_size(const boost::json::value& conversation)
{
    std::size_t size = 0;
    for (const boost::json::value* message : ConversationProcessor::get_messages(conversation))
        if (message != nullptr)
            size += MessageExtractor::extract_text(*message).size();
    return size;
}

const boost::json::value& largest(const boost::json::value& document)
{
    const boost::json::array& conversations = document.as_array();
    return *std::max_element(conversations.begin(), conversations.end(),
                             [](const boost::json::value& a, const boost::json::value& b) {
                                 return text_size(a) < text_size(b);
                             });
}

void measure(const char* label, const ConversationRenderer& renderer,
             const boost::json::value& conversation, const QString& query, int runs)
{
    std::vector<double> milliseconds;
    qsizetype page_size = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString page = renderer.render_conversation(conversation, query);
        milliseconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        page_size = page.toUtf8().size();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    const double text_mb = static_cast<double>(text_size(conversation)) / 1e6;
    std::printf("%-34s query %-7s text %6.2f MB  page %6.2f MB  median %7.2f ms  min %7.2f  "
                "max %7.2f  %6.1f MB/s\n",
                label, query.isEmpty() ? "(none)" : qPrintable(u'"' + query + u'"'), text_mb,
                static_cast<double>(page_size) / 1e6, median, milliseconds.front(),
                milliseconds.back(), text_mb / (median / 1000.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    QTemporaryDir folder;
    const boost::json::value wide =
        read_export(write_export(folder, u"wide.json"_s, {u"--conversations"_s, u"2000"_s}));
    const boost::json::value long_export = read_export(write_export(
        folder, u"long.json"_s, {u"--conversations"_s, u"1"_s, u"--messages"_s, u"1000"_s}));
    // A quarter and four times the long conversation's length show how time
    // grows with the text once the page outgrows the processor's caches.
    const boost::json::value quadruple_export = read_export(write_export(
        folder, u"quadruple.json"_s, {u"--conversations"_s, u"1"_s, u"--messages"_s, u"4000"_s}));
    const boost::json::value& quadruple =
        quadruple_export.is_array() ? quadruple_export.as_array().front() : quadruple_export;
    const boost::json::value quarter_export = read_export(write_export(
        folder, u"quarter.json"_s, {u"--conversations"_s, u"1"_s, u"--messages"_s, u"250"_s}));
    const boost::json::value& quarter =
        quarter_export.is_array() ? quarter_export.as_array().front() : quarter_export;
    const boost::json::value& widest = largest(wide);
    const boost::json::value& longest =
        long_export.is_array() ? long_export.as_array().front() : long_export;

    MarkdownConverter converter;
    const ConversationRenderer renderer(converter);
    std::printf("bench-render: %d runs each, seed %d\n", runs, SEED);
    for (const QString& query : {QString(), u"the"_s}) {
        measure("largest of 2000 conversations", renderer, widest, query, runs);
        measure("1 conversation, 250 exchanges", renderer, quarter, query, runs);
        measure("1 conversation, 1000 exchanges", renderer, longest, query, runs);
        measure("1 conversation, 4000 exchanges", renderer, quadruple, query, runs);
    }
    return 0;
}
