// One search keystroke on real widgets, and where its time goes.
//
// The search runs over the list and the search field of a shown main window,
// so the list is set up (font, batched layout) exactly as the user sees it.
// The window's own answer to the list's itemClicked is cut, and the manager's
// web view is made but never shown, so no page is rendered or loaded: the
// figures are the matching and the list rebuild alone (a query without hits
// still hands the one-heading notice page to the hidden view through setHtml,
// as the search does).

#include "Figures.h"

#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <memory>
#include <MessageExtractor.h>
#include <QCoreApplication>
#include <QListWidget>
#include <QThreadPool>
#include <QWebEngineView>
#include <SearchManager.h>
#include <TextRules.h>
#include <Vellumine.h>

using namespace Qt::StringLiterals;

namespace {

struct Query
{
    QString text;
    const char* kind;
};

// "the" is in nearly every conversation; the generator writes
// print(math.sqrt(N)) for N from 2 to 999 into some code blocks, so
// "math.sqrt(99" is in about one conversation of fifty; the last is nowhere.
const Query QUERIES[] = {
    {u"the"_s, "almost all"},
    {u"math.sqrt(99"_s, "a few"},
    {u"zzqqxx"_s, "none"},
};

// The steps of matching, each over every conversation on one thread. The
// matcher does them message by message and stops at a conversation's first
// hit; these runs do each step whole, which is what a query without hits
// costs before the pool divides it among its threads.
void add_step_shares(const BenchInput& input, Table& table)
{
    const ConversationList& conversations = input.conversations;
    const int runs = std::min(input.runs, 5);

    std::vector<std::vector<std::string_view>> parts(conversations.size());
    const Stats extracting = time_runs(runs, [&] {
        for (std::size_t i = 0; i < conversations.size(); ++i) {
            parts[i].clear();
            for (const boost::json::value* message :
                 ConversationProcessor::get_messages(conversations[i].value())) {
                const std::string_view text = MessageExtractor::extract_text(message);
                if (!text.empty())
                    parts[i].push_back(text);
            }
        }
    });
    std::vector<std::string> contents(conversations.size());
    const Stats joining = time_runs(runs, [&] {
        for (std::size_t i = 0; i < conversations.size(); ++i) {
            std::string& text = contents[i];
            text.clear();
            for (const std::string_view part : parts[i]) {
                if (!text.empty())
                    text += ' ';
                text += part;
            }
        }
    });
    std::vector<std::string> lowered(conversations.size());
    const Stats lower_casing = time_runs(runs, [&] {
        for (std::size_t i = 0; i < contents.size(); ++i)
            lowered[i] = TextRules::lower_cased(contents[i]);
    });
    const Stats scanning = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const std::string& text : lowered)
            found += text.find("zzqqxx") != std::string::npos;
        bench_sink = found;
    });
    const Stats titles = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const ConversationRecord& record : conversations)
            found += ConversationMatcher::occurs_in_title(
                ConversationProcessor::generate_title(record.value()), "zzqqxx");
        bench_sink = found;
    });

    const double sum =
        extracting.median + joining.median + lower_casing.median + scanning.median + titles.median;
    const auto share = [&](const char* step, const Stats& stats, const char* what) {
        table.add({input.label, format("search step, 1 thread: %s", step), stats, "ms",
                   format("%4.1f %% of %.0f ms; %s", 100 * stats.median / sum, sum, what)});
    };
    share("extracting", extracting, "get_messages + extract_text");
    share("joining", joining, "the parts joined by spaces");
    share("lower-casing", lower_casing, "TextRules::lower_cased of the content");
    share("scanning", scanning, "substring search in the lowered text");
    share("titles", titles, "generate_title, lowered and searched");
}

} // namespace

void add_search_figures(const BenchInput& input, Table& table)
{
    Vellumine window;
    QObject::disconnect(window.conversation_list, &QListWidget::itemClicked, &window, nullptr);
    window.show();
    const auto chat_text = std::make_unique<QWebEngineView>();
    QCoreApplication::processEvents();

    SearchManager manager(window.conversation_list, chat_text.get(), window.search_bar);
    manager.set_conversations(input.conversations);
    const int threads = QThreadPool::globalInstance()->maxThreadCount();

    for (const Query& query : QUERIES) {
        std::vector<double> searching, with_repaint, matching;
        std::size_t hits = 0;
        for (int run = 0; run < input.runs; ++run) {
            const double search = milliseconds([&] { manager.search(query.text); });
            searching.push_back(search);
            // The list lays itself out and repaints on the next turn of the event loop.
            with_repaint.push_back(search +
                                   milliseconds([] { QCoreApplication::processEvents(); }));
            matching.push_back(milliseconds([&] {
                hits = ConversationMatcher::find_hits(input.conversations, query.text).size();
            }));
        }
        const Stats search = Stats::of(searching);
        const Stats match = Stats::of(matching);
        table.add(
            {input.label, format("search \"%s\" (%s)", qPrintable(query.text), query.kind), search,
             "ms",
             format("%zu hits; matching on %d threads %.1f ms, list rebuild %.1f ms; "
                    "target < 100 ms",
                    hits, threads, match.median, std::max(0.0, search.median - match.median))});
        table.add({input.label, format("search \"%s\" + list repaint", qPrintable(query.text)),
                   Stats::of(with_repaint), "ms", "until the next event-loop turn has painted"});
    }
    manager.search(QString());
    QCoreApplication::processEvents();

    add_step_shares(input, table);
}
