// Times the conversation model over a large synthetic export: the message
// walk, the text gathered for the search, the list titles, and the
// lower-casing of all that text that every search keystroke needs.
//
//   bench-model [export.json] [runs]
//
// Without a file it writes one with
//   python3 make_export.py <tmp>/bench.json --conversations 2000 --seed 7
// (2000 conversations, seed 7) and reads that.

#include <algorithm>
#include <boost/json.hpp>
#include <ConversationProcessor.h>
#include <cstdio>
#include <functional>
#include <MessageExtractor.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <TextRules.h>
#include <unicode/casemap.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Parses one export and times the model functions over all of its conversations. Without a path on
// the command line, write_export makes the file; read_export then turns it into a single document,
// which main keeps alive because the loops work on references into it. An untimed pass adds up the
// totals, after which each case hands a lambda to time_runs and the resulting Figures go to print.
// The lambdas add to the shared sink, whose final value is printed as a checksum and grows with
// the number of runs.
constexpr int CONVERSATIONS = 2000;
constexpr int SEED = 7;

QString write_export(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(u"bench.json"_s);
    const QString script = QStringLiteral(VELLUMINE_SHARED_DIR "/tools/make_export.py");
    // execute() blocks until the script has ended, so the file is complete when its path is
    // returned. The result is the script's exit code, or a negative value if python3 cannot be
    // started or crashes; the one test against 0 catches all of these.
    const int status = QProcess::execute(u"python3"_s, {script, path, u"--conversations"_s,
                                                        QString::number(CONVERSATIONS), u"--seed"_s,
                                                        QString::number(SEED)});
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
    // Boost.JSON refuses input nested deeper than 32 levels unless told otherwise. The parsed
    // value holds its own copy of the strings, so bytes may go when this function returns.
    // Malformed JSON leaves as an exception, not through exit().
    boost::json::parse_options options;
    options.max_depth = 10000;
    return boost::json::parse(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), {}, options);
}

struct Figures
{
    double median = 0;
    double min = 0;
    double max = 0;
};

// Needs at least one run, because the figures are read from times without a test for an empty
// vector; main clamps the number. The median is element size / 2 after the sort: the fourth of 7
// values, and the third of 4, not a mean of the middle two.
Figures time_runs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void print(const char* what, const Figures& figures)
{
    std::printf("%-36s median %9.2f ms   min %9.2f ms   max %9.2f ms\n", what, figures.median,
                figures.min, figures.max);
}

// Keeps results observable so the work is not optimised away.
size_t sink = 0;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // toInt() gives 0 for text that is no number, so "abc", 0 and -3 all become one run. The count
    // can only be given along with a path.
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 7;

    QTemporaryDir folder;
    const QString path = arguments.size() > 1 ? arguments[1] : write_export(folder);

    QElapsedTimer timer;
    timer.start();
    // The span covers opening and reading the file as well as the parse, but not the writing of a
    // generated export, which is done by now.
    const boost::json::value document = read_export(path);
    const double parse_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const boost::json::array& conversations = document.as_array();

    size_t messages = 0;
    size_t text_bytes = 0;
    qsizetype text_code_points = 0;
    for (const boost::json::value& conversation : conversations) {
        messages += ConversationProcessor::get_messages(conversation).size();
        const std::string text = ConversationProcessor::get_content_text(conversation);
        text_bytes += text.size();
        text_code_points += TextRules::code_point_length(text);
    }

    if (arguments.size() > 1) {
        std::printf("export: %s\n", qPrintable(path));
    } else {
        std::printf("export: make_export.py --conversations %d --seed %d\n", CONVERSATIONS, SEED);
    }
    std::printf("%zu conversations, %zu messages in message lists, parse %.1f ms\n",
                conversations.size(), messages, parse_ms);
    std::printf("total text (get_content_text): %zu bytes, %lld code points\n", text_bytes,
                static_cast<long long>(text_code_points));
    std::printf("%d runs over all conversations:\n", runs);

    print("has_meaningful_content", time_runs(runs, [&] {
              for (const boost::json::value& conversation : conversations) {
                  sink += MessageExtractor::has_meaningful_content(conversation);
              }
          }));
    print("get_messages", time_runs(runs, [&] {
              for (const boost::json::value& conversation : conversations) {
                  sink += ConversationProcessor::get_messages(conversation).size();
              }
          }));
    print("get_content_text", time_runs(runs, [&] {
              for (const boost::json::value& conversation : conversations) {
                  sink += ConversationProcessor::get_content_text(conversation).size();
              }
          }));
    print("generate_title", time_runs(runs, [&] {
              for (const boost::json::value& conversation : conversations) {
                  sink += static_cast<size_t>(
                      ConversationProcessor::generate_title(conversation).size());
              }
          }));

    // Gathered outside the timers, so that the cases below measure only the work on finished text.
    std::vector<std::string> texts;
    texts.reserve(conversations.size());
    for (const boost::json::value& conversation : conversations) {
        texts.push_back(ConversationProcessor::get_content_text(conversation));
    }
    print("lower_cased of all content text", time_runs(runs, [&] {
              for (const std::string& text : texts) {
                  sink += TextRules::lower_cased(text).size();
              }
          }));
    print("(reference: one ICU call per text)", time_runs(runs, [&] {
              std::string out;
              for (const std::string& text : texts) {
                  // Lower-casing can lengthen UTF-8 text, hence the spare room: 100 bytes get a
                  // buffer of 216. As out outlives the loop body, later texts reuse its memory.
                  out.resize(text.size() * 2 + 16);
                  // ICU functions return at once when handed a failure code, so each text starts
                  // with a fresh status.
                  UErrorCode status = U_ZERO_ERROR;
                  sink += static_cast<size_t>(icu::CaseMap::utf8ToLower(
                      "", 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                      static_cast<int32_t>(out.size()), nullptr, status));
              }
          }));
    print("trimmed of all content text", time_runs(runs, [&] {
              for (const std::string& text : texts) {
                  sink += TextRules::trimmed(text).size();
              }
          }));
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
