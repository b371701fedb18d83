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

#include <AsciiQueryFinder.h>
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
#include <UnicodeQueryFinder.h>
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
// "math.sqrt(99" is in about one conversation of fifty; "zzqqxx" is nowhere.
// A query of ASCII characters takes the ASCII finder; the last, found
// nowhere either, the finder for queries with other characters.
const Query QUERIES[] = {
    {u"the"_s, "almost all"},
    {u"math.sqrt(99"_s, "a few"},
    {u"zzqqxx"_s, "none"},
    {u"zzqqxx\u00e4"_s, "none, not ASCII"},
};

// The steps of matching, each over every conversation on one thread. The
// matcher does them message by message and stops at a conversation's first
// hit; these runs do each step whole, which is what a query without hits
// costs before the pool divides it among its threads. They run without the
// matcher's fetching of the next record into the cache (find_hits does that).
void add_step_shares(const BenchInput& input, Table& table)
{
    const ConversationList& conversations = input.conversations;
    const int runs = std::min(input.runs, 5);

    const Stats walking = time_runs(runs, [&] {
        std::size_t messages = 0;
        for (const ConversationRecord& record : conversations)
            messages += ConversationProcessor::get_messages(record.value()).size();
        bench_sink = messages;
    });
    std::vector<std::string_view> texts;
    const Stats extracting = time_runs(runs, [&] {
        texts.clear();
        for (const ConversationRecord& record : conversations)
            for (const RecordView message : ConversationProcessor::get_messages(record.value()))
                if (const std::string_view text = MessageExtractor::extract_text(message);
                    !text.empty())
                    texts.push_back(text);
    });
    const AsciiQueryFinder finder("zzqqxx");
    const Stats finding = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const std::string_view text : texts)
            found += finder.find_in(text) != AsciiQueryFinder::Outcome::NOT_FOUND;
        bench_sink = found;
    });
    const std::string not_ascii = "zzqqxx\u00e4";
    const UnicodeQueryFinder unicode_finder(not_ascii);
    const Stats finding_not_ascii = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const std::string_view text : texts)
            found += unicode_finder.find_in(text);
        bench_sink = found;
    });
    std::string lowered;
    const Stats lower_casing = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const std::string_view text : texts) {
            lowered.clear();
            TextRules::lower_cased_into(lowered, text);
            found += lowered.find("zzqqxx") != std::string::npos;
        }
        bench_sink = found;
    });
    const Stats titles = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const ConversationRecord& record : conversations)
            found += ConversationMatcher::occurs_in_title(
                ConversationProcessor::generate_title(record.value()), "zzqqxx");
        bench_sink = found;
    });
    const Stats content = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const ConversationRecord& record : conversations)
            found += ConversationMatcher::occurs_in_content(record.value(), "zzqqxx");
        bench_sink = found;
    });
    const Stats content_not_ascii = time_runs(runs, [&] {
        std::size_t found = 0;
        for (const ConversationRecord& record : conversations)
            found += ConversationMatcher::occurs_in_content(record.value(), not_ascii);
        bench_sink = found;
    });
    // The shares of an ASCII query without hits; the walk is part of the
    // extraction's figure.
    const double sum = extracting.median + finding.median + titles.median;
    const auto share = [&](const char* step, const Stats& stats, const std::string& what) {
        table.add({input.label, format("search step, 1 thread: %s", step), stats, "ms", what});
    };
    const auto of_sum = [&](const Stats& stats, const char* what) {
        return format("%4.1f %% of %.0f ms; %s", 100 * stats.median / sum, sum, what);
    };
    share("walking", walking, "get_messages alone");
    share("extracting", extracting, of_sum(extracting, "get_messages + extract_text"));
    share("finding", finding, of_sum(finding, "AsciiQueryFinder over the texts, \"zzqqxx\""));
    share("titles", titles, of_sum(titles, "generate_title, lowered and searched"));
    share("finding, not ASCII", finding_not_ascii,
          "UnicodeQueryFinder over the texts, \"zzqqxx\u00e4\"");
    share("lower-casing", lower_casing,
          "TextRules::lower_cased of every text and a search in it, as a query that is not ASCII "
          "took before UnicodeQueryFinder");
    share("content test", content, "occurs_in_content, \"zzqqxx\", record by record");
    share("content test, not ASCII", content_not_ascii,
          "occurs_in_content, \"zzqqxx\u00e4\", record by record");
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
            {input.label, format("search \"%s\" (%s)", query.text.toUtf8().constData(), query.kind),
             search, "ms",
             format("%zu hits; matching on %d threads %.1f ms, list rebuild %.1f ms; "
                    "target < 100 ms",
                    hits, threads, match.median, std::max(0.0, search.median - match.median))});
        table.add({input.label,
                   format("search \"%s\" + list repaint", query.text.toUtf8().constData()),
                   Stats::of(with_repaint), "ms", "until the next event-loop turn has painted"});
    }
    manager.search(QString());
    QCoreApplication::processEvents();

    add_step_shares(input, table);
}
