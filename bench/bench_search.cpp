// Times one live search over a large synthetic export.
//
//   python3 /work/shared/tools/make_export.py bench.json --conversations 2000 --seed 7
//   xvfb-run -a bench-search bench.json [runs]
//
// Real widgets, but nothing is connected to the list's itemClicked, so no page
// is built or loaded: the figures are the search and the list rebuild alone,
// with the list laid out in one pass (Qt's default) and in batches. Run under
// `taskset -c 0,1` to see a machine with two cores. The step shares are
// measured on one thread over all conversations.

#include <algorithm>
#include <boost/json.hpp>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <MessageExtractor.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <SearchManager.h>
#include <string>
#include <TextRules.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The parsed export and the memory it lives in, released together.
struct Document
{
    boost::json::monotonic_resource resource;
    boost::json::value root;
};

// Only a file that cannot be opened ends in the message and exit status 1; malformed JSON or a top
// level that is no array leaves as an exception. The parse runs with Boost.JSON's default depth
// limit of 32 levels.
ConversationList load_conversations(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    const QByteArray bytes = file.readAll();
    auto document = std::make_shared<Document>();
    document->root = boost::json::parse(std::string_view(bytes.constData(), bytes.size()),
                                        boost::json::storage_ptr(&document->resource));
    // Points at the root but shares ownership of the whole Document, so a copy of this pointer
    // keeps the parsed tree alive after the local handle is gone. The record addresses taken below
    // stay valid because the array is not changed after the parse.
    const std::shared_ptr<const boost::json::value> root(document, &document->root);
    ConversationList conversations;
    for (const boost::json::value& record : root->as_array()) {
        // The loader keeps only records with text.
        if (MessageExtractor::has_meaningful_content(record))
            conversations.emplace_back(root, &record);
    }
    return conversations;
}

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Figures
{
    double median, min, max;
};

// Takes the times by value, so that sorting leaves the caller's vector as it was. There must be at
// least one time. Of 9 values the median is the fifth smallest, at index 4.
Figures figures(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void print_figures(const char* what, const Figures& f)
{
    std::printf("  %-44s median %7.1f ms   min %7.1f   max %7.1f\n", what, f.median, f.min, f.max);
}

// Keeps the optimiser from dropping work whose result is otherwise unused.
volatile std::size_t sink = 0;

// Runs the steps one after another on the calling thread and stores their results, so that a later
// step can be timed without the work that made its input. lowered_query must be in lower case
// already, since the content scan compares bytes as they are.
void step_shares(const ConversationList& conversations, const std::string& lowered_query)
{
    double extracting = milliseconds([&] {
        std::size_t bytes = 0;
        for (const ConversationRecord& record : conversations)
            for (const boost::json::value* message :
                 ConversationProcessor::get_messages(record.value()))
                bytes += MessageExtractor::extract_text(message).size();
        sink = bytes;
    });
    // Room is reserved before the clock starts, here and for the vectors of the later steps, so
    // that regrowing them is not counted.
    std::vector<std::string> contents;
    contents.reserve(conversations.size());
    const double content_text = milliseconds([&] {
        for (const ConversationRecord& record : conversations)
            contents.push_back(ConversationProcessor::get_content_text(record.value()));
    });
    std::vector<std::string> lowered;
    lowered.reserve(contents.size());
    const double lower_casing = milliseconds([&] {
        for (const std::string& content : contents)
            lowered.push_back(TextRules::lower_cased(content));
    });
    // found counts texts, not occurrences: find() stops at the first match and the test adds 0 or
    // 1. A text without the query is scanned to its end.
    const double scanning = milliseconds([&] {
        std::size_t found = 0;
        for (const std::string& text : lowered)
            found += text.find(lowered_query) != std::string::npos;
        sink = found;
    });
    std::vector<QString> titles;
    titles.reserve(conversations.size());
    const double titling = milliseconds([&] {
        for (const ConversationRecord& record : conversations)
            titles.push_back(ConversationProcessor::generate_title(record.value()));
    });
    const double title_tests = milliseconds([&] {
        std::size_t found = 0;
        for (const QString& title : titles)
            found += ConversationMatcher::occurs_in_title(title, lowered_query);
        sink = found;
    });
    std::size_t content_bytes = 0;
    for (const std::string& content : contents)
        content_bytes += content.size();

    // Joining has no timer of its own; it is the difference of two separate measurements, so 80 ms
    // less 60 ms gives 20 ms. Noise can push the difference below zero, which max() turns into 0.
    const double joining = std::max(0.0, content_text - extracting);
    // extracting is left out because content_text already includes that work; adding both would
    // count it twice.
    const double total = content_text + lower_casing + scanning + titling + title_tests;
    std::printf("  one thread, all %zu conversations, %.1f MB of content text:\n",
                conversations.size(), static_cast<double>(content_bytes) / 1e6);
    const auto line = [total](const char* what, double ms) {
        std::printf("    %-40s %7.1f ms  %5.1f %%\n", what, ms, 100.0 * ms / total);
    };
    line("extracting (messages, extract_text)", extracting);
    line("joining (get_content_text - extracting)", joining);
    line("lower-casing the content", lower_casing);
    line("scanning the content", scanning);
    line("titles (generate_title)", titling);
    line("title tests (lower-case + scan)", title_tests);
    std::printf("    %-40s %7.1f ms\n", "sum", total);
}

} // namespace

int main(int argc, char** argv)
{
    // This attribute has to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium, on which the web view runs, refuses to start as root with its sandbox on. The
    // variable must be in place before the web engine starts.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    // Tested after QApplication has taken Qt's own options, such as -platform, out of argc and
    // argv, so only this program's arguments are counted.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s EXPORT.json [runs]\n", argv[0]);
        return 2;
    }
    // atoi() gives 0 for text that is no number, and the clamp makes that one run, which keeps
    // figures() from getting an empty vector.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

    ConversationList conversations;
    const double loading =
        milliseconds([&] { conversations = load_conversations(QString::fromLocal8Bit(argv[1])); });
    std::printf("%zu conversations with text, parsed in %.0f ms; %d threads in the pool; %d runs\n",
                conversations.size(), loading, QThreadPool::globalInstance()->maxThreadCount(),
                runs);

    // The layout makes window the parent of the three widgets, so window deletes them. manager is
    // declared later and therefore destroyed first, before the widgets whose pointers it is given.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* search_bar = new QLineEdit;
    auto* conversation_list = new QListWidget;
    auto* chat_text = new QWebEngineView;
    layout->addWidget(search_bar);
    layout->addWidget(conversation_list);
    layout->addWidget(chat_text);
    window.resize(1200, 800);
    window.show();
    // Works off the events of the first show here, so that they are not charged to the first timed
    // search.
    QCoreApplication::processEvents();

    SearchManager manager(conversation_list, chat_text, search_bar);
    manager.set_conversations(conversations);

    // Making row 0 current makes the list lay out its entries; in one pass
    // (Qt's default) that is every entry at once, in batches only those that
    // the view needs first, the others in later turns of the event loop.
    const std::pair<QListView::LayoutMode, const char*> layout_modes[] = {
        {QListView::SinglePass, "single pass (Qt's default)"}, {QListView::Batched, "batched"}};
    const QString queries[] = {u"the"_s, u"math.sqrt(997)"_s, u"zzqqxx"_s, QString()};
    for (const auto& [mode, mode_name] : layout_modes) {
        conversation_list->setLayoutMode(mode);
        std::printf("\n== list layout: %s\n", mode_name);
        for (const QString& query : queries) {
            std::vector<double> search_times, with_events, matcher_times;
            std::size_t hits = 0;
            for (int run = 0; run < runs; ++run) {
                search_times.push_back(milliseconds([&] { manager.search(query); }));
                // The list repaints (and lays out what is left) on the next turn of the loop.
                with_events.push_back(search_times.back() +
                                      milliseconds([] { QCoreApplication::processEvents(); }));
                // Matching is timed by a separate call, outside search(), on the same
                // conversations and query. An empty query skips it and leaves hits at 0.
                if (!query.isEmpty())
                    matcher_times.push_back(milliseconds([&] {
                        hits = ConversationMatcher::find_hits(conversations, query).size();
                    }));
            }
            std::printf("query \"%s\": %d entries in the list%s\n", qPrintable(query),
                        conversation_list->count(),
                        query.isEmpty() ? " (full list)" : qPrintable(u" (%1 hits)"_s.arg(hits)));
            print_figures("search()", figures(search_times));
            print_figures("search() + the next event-loop turn", figures(with_events));
            // For an empty query matcher_times has no entries, and figures() reads elements
            // without testing for that.
            if (!query.isEmpty()) {
                const Figures matcher = figures(matcher_times);
                print_figures("of it: matching on the pool", matcher);
                // The difference of two medians from separate calls, so an estimate: 30 ms for
                // search() and 22 ms for matching leave 8 ms for the rest.
                std::printf("  %-44s median %7.1f ms\n", "of it: the rest (list rebuild)",
                            figures(search_times).median - matcher.median);
            }
        }
    }

    // Remembered before the loop below changes the limit, both as the largest size to try and to
    // restore it afterwards.
    const int ideal = QThreadPool::globalInstance()->maxThreadCount();
    for (const QString& query : {u"the"_s, u"zzqqxx"_s}) {
        std::printf("\nmatching \"%s\" by pool size:\n", qPrintable(query));
        std::vector<int> pool_sizes;
        // Drops sizes above the pool's own limit and repeats of it: a limit of 8 gives 1, 2, 4, 8,
        // a limit of 4 gives 1, 2, 4, and a limit of 1 gives just 1.
        for (int threads : {1, 2, 4, ideal})
            if (threads <= ideal &&
                std::find(pool_sizes.begin(), pool_sizes.end(), threads) == pool_sizes.end())
                pool_sizes.push_back(threads);
        for (int threads : pool_sizes) {
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            std::vector<double> times;
            for (int run = 0; run < runs; ++run)
                times.push_back(milliseconds(
                    [&] { sink = ConversationMatcher::find_hits(conversations, query).size(); }));
            char what[64];
            std::snprintf(what, sizeof what, "%d thread(s)", threads);
            print_figures(what, figures(times));
        }
    }
    // The limit belongs to the pool shared by the whole process, so it would otherwise stay at the
    // last size tried.
    QThreadPool::globalInstance()->setMaxThreadCount(ideal);

    std::printf("\nsteps for \"the\":\n");
    step_shares(conversations, "the");
    return 0;
}
