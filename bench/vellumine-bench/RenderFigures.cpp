// Conversation pages: how long render_conversation takes for a large page,
// how large the page is, and how long the web view takes to load it.

#include "Figures.h"

#include <ConversationPagePresenter.h>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <cstdio>
#include <functional>
#include <MarkdownConverter.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>
#include <RecordDocumentParser.h>

using namespace Qt::StringLiterals;

namespace {

// A query found all over the page, so highlighting has the most to do.
const QString QUERY = u"the"_s;
// Bounds one load, not a series: time_to_load_finished arms a fresh timeout on each call, for
// blank pages as well.
constexpr int LOAD_TIMEOUT_MS = 120000;

struct Page
{
    std::string name;
    ConversationRecord record;
};

} // namespace

// The record takes over the parsed document together with a view of its root. The root is read in
// its own statement because, within one argument list, the document could be moved from before
// root() is called on it.
ConversationRecord record_of_text(std::string_view json)
{
    RecordDocumentPtr document =
        RecordDocumentParser::parse_bytes(json, u"bench"_s, ExportParsing::IN_ONE_PIECE);
    const RecordView root = document->root();
    return ConversationRecord(std::move(document), root);
}

// Size is the byte length of the content text, not the message count. The is_null test accepts the
// first record even if its text is empty, and the strict comparison keeps the earlier of equals:
// sizes 0, 5, 5 give the second record. An empty list gives a default-constructed record, so
// add_render_figures checks for that first.
ConversationRecord largest_conversation(const ConversationList& conversations)
{
    ConversationRecord found;
    std::size_t most = 0;
    for (const ConversationRecord& record : conversations) {
        const std::size_t size = ConversationProcessor::get_content_text(record.value()).size();
        if (found.is_null() || size > most) {
            found = record;
            most = size;
        }
    }
    return found;
}

namespace {

// One way of handing a page to the view.
using ShowPage = std::function<void(const QString&)>;

// Milliseconds from handing `html` to the view until it reports
// loadFinished; negative when it did not finish in time.
double time_to_load_finished(const ShowPage& show, QWebEngineView& view, const QString& html,
                             bool& ok)
{
    QEventLoop loop;
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(&view, &QWebEngineView::loadFinished, &loop, [&](bool success) {
            finished = true;
            ok = success;
            loop.quit();
        });
    // With the loop as its context, the pending timeout dies with the loop when the load finishes
    // earlier, so it cannot fire into a later call.
    QTimer::singleShot(LOAD_TIMEOUT_MS, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    show(html);
    // If loadFinished came while show() was still running, its quit() had no loop to end; entering
    // exec() then would wait for the timeout.
    if (!finished)
        loop.exec();
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    // The flag, not the clock, tells a load from a timeout. After a timeout `ok` keeps whatever
    // the caller put there.
    return finished ? elapsed : -1;
}

// Moves the view off the page just timed, the same way, so every run loads
// from scratch and stays within one kind of origin.
void show_blank(const ShowPage& show, QWebEngineView& view)
{
    bool ok = false;
    time_to_load_finished(show, view, u"<h3>-</h3>"_s, ok);
}

// `runs` loads of `html`; empty when one did not finish in time.
std::vector<double> time_loads(const ShowPage& show, QWebEngineView& view, const QString& html,
                               int runs, bool& ok)
{
    std::vector<double> loads;
    ok = true;
    // Two runs give the order blank, page, blank, page, blank, so no timed load follows directly
    // on the same page.
    show_blank(show, view);
    for (int run = 0; run < runs; ++run) {
        bool run_ok = false;
        const double elapsed = time_to_load_finished(show, view, html, run_ok);
        // One timeout throws away the earlier samples too, which lets the caller take an empty
        // vector as the sign of it.
        if (elapsed < 0)
            return {};
        // A load that reports failure still counts as a sample, but marks the whole series as
        // failed.
        ok = ok && run_ok;
        loads.push_back(elapsed);
        show_blank(show, view);
    }
    return loads;
}

// Whether setHtml can show the page: its data: URL, the page's UTF-8 bytes
// percent-encoded, must stay within the engine's 2 MB.
bool fits_set_html(const QString& html)
{
    constexpr qsizetype DATA_URL_LIMIT = 2 * 1024 * 1024;
    // The prefix is 29 characters; sizeof also counts the terminating null, hence the - 1.
    // Percent-encoding triples bytes such as < and >: "<h3>-</h3>" grows from 10 to 20 bytes and
    // makes a URL of 49.
    return sizeof("data:text/html;charset=UTF-8,") - 1 + html.toUtf8().toPercentEncoding().size() <=
           static_cast<std::size_t>(DATA_URL_LIMIT);
}

} // namespace

void add_render_figures(const BenchInput& input, Table& table, const char* page_name,
                        bool with_web_view)
{
    std::vector<Page> pages;
    if (!input.conversations.empty())
        pages.push_back({page_name, largest_conversation(input.conversations)});

    const MarkdownConverter converter;
    const ConversationRenderer renderer(converter);
    std::unique_ptr<QWebEngineView> view;
    // Declared after the view, so it is destroyed before the view whose raw pointer it was given.
    std::unique_ptr<ConversationPagePresenter> presenter;
    if (with_web_view) {
        view = std::make_unique<QWebEngineView>();
        view->resize(900, 760);
        view->show();
        presenter = std::make_unique<ConversationPagePresenter>(view.get());
    }
    // Both lambdas capture the pointers by reference, and these stay null without a web view; they
    // may be called only past the with_web_view check below.
    const ShowPage through_presenter = [&](const QString& html) { presenter->show_page(html); };
    const ShowPage through_set_html = [&](const QString& html) { view->setHtml(html); };

    for (const Page& page : pages) {
        const std::size_t messages =
            ConversationProcessor::get_messages(page.record.value()).size();
        QString html;
        // The assignment is part of the timed work. The last run's page stays in `html` for the
        // size and the load timings.
        const Stats plain = time_runs(
            input.runs, [&] { html = renderer.render_conversation(page.record.value()); });
        const double plain_size = static_cast<double>(html.toUtf8().size());
        QString highlighted;
        const Stats queried = time_runs(input.runs, [&] {
            highlighted = renderer.render_conversation(page.record.value(), QUERY);
        });
        const double queried_size = static_cast<double>(highlighted.toUtf8().size());
        const std::size_t spans =
            static_cast<std::size_t>(highlighted.count(u"class=\"highlight\""_s));
        table.add({input.label, format("render %s", page.name.c_str()), plain, "ms",
                   format("%zu messages; page %.2f MB", messages, megabytes(plain_size))});
        table.add({input.label,
                   format("render %s, query \"%s\"", page.name.c_str(), qPrintable(QUERY)), queried,
                   "ms", format("page %.2f MB, %zu highlights", megabytes(queried_size), spans)});

        if (!with_web_view)
            continue;
        bool ok = true;
        const std::vector<double> loads =
            time_loads(through_presenter, *view, html, input.runs, ok);
        // Without a time for show_page there is nothing to compare, so the setHtml loads are
        // skipped as well.
        if (loads.empty()) {
            std::fprintf(stderr, "the web view did not finish loading %s\n", page.name.c_str());
            continue;
        }
        const Stats scheme = Stats::of(loads);
        std::string comparison;
        // A page over the limit gets no setHtml row, and its show_page note ends without a ratio.
        if (fits_set_html(html)) {
            bool data_ok = true;
            const std::vector<double> data_loads =
                time_loads(through_set_html, *view, html, input.runs, data_ok);
            if (!data_loads.empty()) {
                const Stats data = Stats::of(data_loads);
                table.add({input.label, format("web view loads %s via setHtml", page.name.c_str()),
                           data, "ms",
                           format("setHtml's data: URL to loadFinished, for comparison%s",
                                  data_ok ? "" : " (load failed)")});
                // Above 1 means show_page is the slower path: medians of 90 ms and 60 ms give
                // 1.50x.
                comparison = format("; %.2fx the setHtml path", scheme.median / data.median);
            }
        }
        table.add({input.label, format("web view loads %s", page.name.c_str()), scheme, "ms",
                   format("show_page (the vellumine: scheme) to loadFinished%s%s",
                          ok ? "" : " (load failed)", comparison.c_str())});
    }
}
