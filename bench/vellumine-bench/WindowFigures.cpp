// A load through the real window, as the user starts it: the load button's
// file dialog is answered with the export's path, and the clock runs from the
// moment the dialog returns (when the window resets itself and starts its
// loader) until the first entry appears in the conversation list, until the
// status bar announces the end of the load, and until the first page, which
// the window shows at the end, has loaded in the web view.
//
// The window's memory: its resident memory while it stands empty, and once a
// load through the load button has filled the list and shown the first page,
// each read in a fresh process of this program that shows the window and
// loads once, as the user does after starting the viewer.
//
// A click on a list entry, as the user opens a conversation: the clock runs
// from the mouse press until the page's first contentful paint, taken from the
// page's own performance entries, until the view's loadFinished, and until
// MathJax has typeset every formula on the first screen (and every formula of
// the page), as an instrument in the page sees it. The page is clicked after
// a page without MathJax (a notice page), and after another conversation's
// page on which MathJax has run, as when the reader goes from one
// conversation to the next.

#include "Figures.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <Vellumine.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int LOAD_TIMEOUT_MS = 300000;

struct WindowLoad
{
    double first_entry = -1;
    double finished = -1;
    double first_page = -1;
    int entries = 0;
};

// Answers the file dialog that the load button opens with `path`.
void answer_file_dialog(const QString& path, QElapsedTimer& timer)
{
    QTimer::singleShot(0, [path, &timer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            answer_file_dialog(path, timer);
            return;
        }
        dialog->selectFile(path);
        timer.start();
        // accept() is protected in QFileDialog but remains a slot.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

WindowLoad load_once(Vellumine& window, const QString& path)
{
    WindowLoad load;
    QElapsedTimer timer;
    QEventLoop loop;
    const auto since_start = [&timer] { return static_cast<double>(timer.nsecsElapsed()) / 1e6; };
    const QString loaded_prefix = u"Loaded "_s;

    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(window.conversation_list->model(),
                                    &QAbstractItemModel::rowsInserted, &loop, [&] {
                                        if (load.first_entry < 0 && timer.isValid())
                                            load.first_entry = since_start();
                                    });
    connections << QObject::connect(
        window.statusBar(), &QStatusBar::messageChanged, &loop, [&](const QString& message) {
            if (load.finished < 0 && message.startsWith(loaded_prefix)) {
                load.finished = since_start();
                load.entries = window.conversation_list->count();
            }
        });
    connections << QObject::connect(window.chat_text, &QWebEngineView::loadFinished, &loop, [&] {
        if (load.finished >= 0 && load.first_page < 0) {
            load.first_page = since_start();
            loop.quit();
        }
    });
    QTimer::singleShot(LOAD_TIMEOUT_MS, &loop, &QEventLoop::quit);

    answer_file_dialog(path, timer);
    // The dialog runs its own event loop; the load starts when it returns.
    window.load_conversations();
    if (load.first_page < 0)
        loop.exec();
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    return load;
}

// What the window sets going when it is shown or has loaded (the web view's
// first page, the list's layout, the loader's thread ending) has settled by then.
constexpr int SETTLE_MS = 2000;

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(SETTLE_MS, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int CLICK_TIMEOUT_MS = 120000;
constexpr int PAINT_ENTRY_TIMEOUT_MS = 10000;

constexpr int TYPESET_TIMEOUT_MS = 120000;

struct ClickTiming
{
    double first_paint = -1;   // first contentful paint
    double load_event = -1;    // end of the page's load event
    double load_finished = -1; // the view's loadFinished
    double first_screen = -1;  // every formula inside the viewport typeset
    double all_typeset = -1;   // every formula of the page typeset
    int first_screen_formulas = 0;
    int formulas = 0;
    bool ok = false;
};

double epoch_milliseconds()
{
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1e3;
}

// The page's first contentful paint and the end of its load event, as
// milliseconds since the Unix epoch (the page's timeOrigin is one), once both
// are known; an empty list until then.
const QString PAINT_TIMES = uR"js((() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const navigation = performance.getEntriesByType('navigation')[0];
    if (!paint || !navigation || !navigation.loadEventEnd) return [];
    return [performance.timeOrigin + paint.startTime,
            performance.timeOrigin + navigation.loadEventEnd];
})())js"_s;

// The instrument, run in the page's own world as each document is created
// (it uses MathJax's own search for formulas). In every animation frame it
// notes the formulas whose typeset form (an mjx-container holding CHTML's
// mjx-math) has appeared since the last frame, and checks:
// - the first screen: once MathJax has looked for formulas at all, no
//   formula inside the viewport is left as TeX text or as a container still
//   waiting for its content. The TeX text left in the page is searched as
//   MathJax searches it (its HTMLDomStrings and the TeX input's delimiters),
//   so the figure does not take the page's word for what it has typeset;
//   only the blocks inside the viewport are searched, and each block is
//   measured before anything in it, so that blocks the engine has not laid
//   out (content-visibility) are not laid out for the check.
// - the whole page, after the load event: no container waits, and no TeX
//   text is left. This reads the whole page and is checked at most twice a
//   second, so the time is taken to within half a second, and the check
//   leaves the page's own work in idle time alone.
// The first screen's time is that of the frame in which the condition first
// held: the first frame in which the user could see it. Nothing watches the page's mutations,
// which would tax the parser on every node it inserts.
const QString TYPESET_INSTRUMENT = uR"js((function () {
    var typeset = new WeakSet(), containers = document.getElementsByTagName('mjx-container');
    var looked = false, loaded_at = 0, searched_at = -1e9, strings = null;
    var result = window.__vellumine_bench_typeset =
        {first_screen: 0, all: 0, in_view: 0, formulas: 0, failed: false};
    function is_typeset(container) {
        if (typeset.has(container))
            return true;
        if (container.querySelector('mjx-math') === null)
            return false;
        typeset.add(container);
        return true;
    }
    function in_viewport(rects) {
        for (var i = 0; i < rects.length; ++i) {
            if (rects[i].bottom >= 0 && rects[i].top <= innerHeight)
                return true;
        }
        return false;
    }
    function blocks() {
        var list = [];
        for (var block = document.body && document.body.firstElementChild; block;
             block = block.nextElementSibling) {
            if (block.localName !== 'script' && block.localName !== 'style')
                list.push(block);
        }
        return list;
    }
    // The formulas that MathJax would find in `region` as it stands, each as
    // a range over its TeX text.
    function tex_left_in(doc, region) {
        if (!strings) {
            var options = Object.assign({}, doc.domStrings.options);
            options.skipHtmlTags = [].concat(options.skipHtmlTags, ['mjx-container']);
            strings = new doc.domStrings.constructor(options);
            strings.adaptor = doc.adaptor;
        }
        var found = strings.find(region), ranges = [];
        for (var j = 0; j < doc.inputJax.length; ++j) {
            if (!doc.inputJax[j].processStrings)
                continue;
            var formulas = doc.inputJax[j].findMath(found[0]);
            for (var f = 0; f < formulas.length; ++f) {
                var math = formulas[f];
                var start = doc.findPosition(math.n, math.start.n, math.open, found[1]);
                var end = doc.findPosition(math.n, math.end.n, math.close, found[1]);
                if (!start.node || !end.node)
                    continue;
                var range = document.createRange();
                range.setStart(start.node, start.n);
                range.setEnd(end.node, end.n);
                ranges.push(range);
            }
        }
        return ranges;
    }
    // The number of formulas typeset inside the viewport, or -1 while one
    // there is not.
    function first_screen(doc) {
        var seen = 0, list = blocks();
        for (var b = 0; b < list.length; ++b) {
            var rect = list[b].getBoundingClientRect();
            if (rect.top > innerHeight)
                break;
            if (rect.bottom < 0)
                continue;
            var inside = list[b].getElementsByTagName('mjx-container');
            for (var c = 0; c < inside.length; ++c) {
                if (!in_viewport(inside[c].getClientRects()))
                    continue;
                if (!is_typeset(inside[c]))
                    return -1;
                ++seen;
            }
            var ranges = tex_left_in(doc, list[b]);
            for (var r = 0; r < ranges.length; ++r) {
                if (in_viewport(ranges[r].getClientRects()))
                    return -1;
            }
        }
        return seen;
    }
    function whole_page_done(doc) {
        if (performance.now() - searched_at < 500)
            return false;
        searched_at = performance.now();
        for (var c = 0; c < containers.length; ++c) {
            if (!is_typeset(containers[c]))
                return false;
        }
        var list = blocks();
        for (var b = 0; b < list.length; ++b) {
            if (tex_left_in(doc, list[b]).length)
                return false;
        }
        result.formulas = containers.length;
        return true;
    }
    function check() {
        var now = performance.now();
        var doc = window.MathJax && MathJax.startup && MathJax.startup.document;
        looked = looked || !!(doc && doc.processed && doc.processed.isSet('findMath'));
        if (looked && !result.first_screen) {
            var seen = first_screen(doc);
            if (seen >= 0) {
                result.first_screen = performance.timeOrigin + now;
                result.in_view = seen;
            }
        }
        if (looked && result.first_screen && loaded_at && whole_page_done(doc)) {
            result.all = performance.timeOrigin + now;
            return;
        }
        if (!looked && loaded_at && now - loaded_at > 10000) {
            result.failed = true;
            return;
        }
        requestAnimationFrame(check);
    }
    window.addEventListener('load', function () { loaded_at = performance.now(); });
    requestAnimationFrame(check);
})();)js"_s;

// The instrument's findings as milliseconds since the Unix epoch and counts:
// [first screen, all, formulas in view, formulas]; [0, 0, 0, 0] when MathJax
// never looked for formulas (no local copy, no network); an empty list while
// it is still at work.
const QString TYPESET_TIMES = uR"js((() => {
    const result = window.__vellumine_bench_typeset;
    if (result && result.failed) return [0, 0, 0, 0];
    if (!result || !result.all) return [];
    return [result.first_screen, result.all, result.in_view, result.formulas];
})())js"_s;

void install_typeset_instrument(QWebEnginePage* page)
{
    QWebEngineScript script;
    script.setName(u"vellumine-bench-typeset"_s);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(TYPESET_INSTRUMENT);
    page->scripts().insert(script);
}

// Evaluates `script` every 20 ms until it gives a list of `size` values or
// `timeout_ms` have passed; an empty list then.
QVariantList poll_page(QWebEnginePage* page, const QString& script, qsizetype size, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeout_ms) {
        QEventLoop loop;
        QVariantList values;
        page->runJavaScript(script, [&](const QVariant& value) {
            values = value.toList();
            loop.quit();
        });
        loop.exec();
        if (values.size() == size)
            return values;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return {};
}

// Presses and releases the left button on the entry, as a user's click; the
// list answers the release with itemClicked.
void click_entry(QListWidget* list, QListWidgetItem* item)
{
    const QPoint centre = list->visualItemRect(item).center();
    const QPoint global = list->viewport()->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
}

// Clicks the entry and waits for the view's loadFinished and, with `typeset`,
// for MathJax to have typeset every formula of the page.
ClickTiming click_and_wait(Vellumine& window, QListWidgetItem* item, bool typeset)
{
    ClickTiming timing;
    QEventLoop loop;
    QElapsedTimer timer;
    const QMetaObject::Connection connection =
        QObject::connect(window.chat_text, &QWebEngineView::loadFinished, &loop, [&](bool success) {
            timing.load_finished = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            timing.ok = success;
            loop.quit();
        });
    QTimer::singleShot(CLICK_TIMEOUT_MS, &loop, &QEventLoop::quit);
    window.conversation_list->scrollToItem(item);
    const double clicked_at = epoch_milliseconds();
    timer.start();
    click_entry(window.conversation_list, item);
    if (timing.load_finished < 0)
        loop.exec();
    QObject::disconnect(connection);
    if (timing.load_finished < 0)
        return timing;
    const QVariantList times =
        poll_page(window.chat_text->page(), PAINT_TIMES, 2, PAINT_ENTRY_TIMEOUT_MS);
    if (times.size() == 2) {
        timing.first_paint = times[0].toDouble() - clicked_at;
        timing.load_event = times[1].toDouble() - clicked_at;
    }
    // The notice page between two clicks has no MathJax: nothing to wait for.
    if (typeset && timing.ok) {
        const QVariantList typeset_times =
            poll_page(window.chat_text->page(), TYPESET_TIMES, 4, TYPESET_TIMEOUT_MS);
        if (typeset_times.size() == 4 && typeset_times[0].toDouble() > 0) {
            timing.first_screen = typeset_times[0].toDouble() - clicked_at;
            timing.all_typeset = typeset_times[1].toDouble() - clicked_at;
            timing.first_screen_formulas = typeset_times[2].toInt();
            timing.formulas = typeset_times[3].toInt();
        }
    }
    return timing;
}

// The figures of one kind of click, gathered over the runs.
struct ClickSeries
{
    std::vector<double> paints, load_events, finishes, first_screens, all_typeset;
    int first_screen_formulas = 0;
    int formulas = 0;
    bool ok = true;

    // False when the click did not paint and load in time.
    bool add(const ClickTiming& timing)
    {
        if (timing.load_finished < 0 || timing.first_paint < 0)
            return false;
        ok = ok && timing.ok;
        paints.push_back(timing.first_paint);
        load_events.push_back(timing.load_event);
        finishes.push_back(timing.load_finished);
        if (timing.first_screen >= 0) {
            first_screens.push_back(timing.first_screen);
            all_typeset.push_back(timing.all_typeset);
            first_screen_formulas = timing.first_screen_formulas;
            formulas = timing.formulas;
        }
        return true;
    }

    std::string load_note() const
    {
        return format("%sthe page's load event ended at %.0f ms (median)",
                      ok ? "" : "load failed; ", Stats::of(load_events).median);
    }

    // Without MathJax (no local copy, no network) nothing is ever typeset.
    bool typeset() const { return first_screens.size() == finishes.size(); }

    std::string typeset_note() const
    {
        return format("%d formulas inside the viewport; all %d typeset at %.0f ms (median)",
                      first_screen_formulas, formulas, Stats::of(all_typeset).median);
    }
};

// A short conversation whose formulas are all on the first screen: the page a
// reader leaves for the next one, on which MathJax has run.
ConversationRecord conversation_with_formulas()
{
    boost::json::object mapping;
    mapping["root"] = {{"id", "root"}, {"message", nullptr}, {"children", {"m0"}}};
    const char* const parts[] = {"What is \\(e^{i\\pi}\\)?",
                                 "Euler's identity: $e^{i\\pi} + 1 = 0$, from\n\n"
                                 "$$e^{ix} = \\cos x + i \\sin x.$$",
                                 "And \\(\\sum_{n=1}^\\infty 1/n^2\\)?",
                                 "\\[\\sum_{n=1}^{\\infty} \\frac{1}{n^2} = \\frac{\\pi^2}{6}\\]"};
    const int count = static_cast<int>(std::size(parts));
    for (int i = 0; i < count; ++i) {
        const std::string id = "m" + std::to_string(i);
        boost::json::array children;
        if (i + 1 < count)
            children.emplace_back("m" + std::to_string(i + 1));
        mapping[id] = {
            {"id", id},
            {"parent", i == 0 ? std::string("root") : "m" + std::to_string(i - 1)},
            {"message",
             {{"author", {{"role", i % 2 == 0 ? "user" : "assistant"}}},
              {"create_time", 1700000000 + i},
              {"content", {{"content_type", "text"}, {"parts", boost::json::array{parts[i]}}}}}},
            {"children", std::move(children)}};
    }
    return record_of_text(boost::json::serialize(boost::json::object{
        {"title", "Euler"}, {"mapping", std::move(mapping)}, {"current_node", "m3"}}));
}

} // namespace

void add_click_figures(const BenchInput& input, Table& table, const char* page)
{
    if (input.conversations.empty())
        return;
    const ConversationRecord target = largest_conversation(input.conversations);
    // Between two timed clicks the view shows a conversation without messages
    // (a one-line notice page), so each timed click loads its page from scratch.
    const ConversationRecord other = record_of_text("{}");

    Vellumine window;
    install_typeset_instrument(window.chat_text->page());
    window.show();
    QCoreApplication::processEvents();
    window.add_conversation(target);
    window.add_conversation(other);
    window.add_conversation(conversation_with_formulas());
    QListWidgetItem* target_item = window.conversation_list->item(0);
    QListWidgetItem* other_item = window.conversation_list->item(1);
    QListWidgetItem* formulas_item = window.conversation_list->item(2);

    // Each run clicks the page after the notice page, and again after another
    // conversation's page once MathJax has typeset that page whole, as the
    // reader goes from one conversation to the next.
    ClickSeries after_notice, after_formulas;
    click_and_wait(window, other_item, false);
    for (int run = 0; run < input.runs; ++run) {
        if (!after_notice.add(click_and_wait(window, target_item, true))) {
            std::fprintf(stderr, "the click on %s did not paint and load in time\n", page);
            return;
        }
        click_and_wait(window, formulas_item, true);
        if (!after_formulas.add(click_and_wait(window, target_item, true))) {
            std::fprintf(stderr, "the click on %s did not paint and load in time\n", page);
            return;
        }
        click_and_wait(window, other_item, false);
    }
    table.add({input.label, format("click %s: first contentful paint", page),
               Stats::of(after_notice.paints), "ms",
               "the page's paint entry on the click's clock"});
    table.add({input.label, format("click %s: loadFinished", page),
               Stats::of(after_notice.finishes), "ms", after_notice.load_note()});
    if (after_notice.typeset()) {
        table.add({input.label, format("click %s: first screen typeset", page),
                   Stats::of(after_notice.first_screens), "ms", after_notice.typeset_note()});
    } else {
        std::fprintf(stderr, "MathJax typeset no formula of %s in time\n", page);
    }
    table.add({input.label,
               format("click %s after another conversation's page: first contentful paint", page),
               Stats::of(after_formulas.paints), "ms",
               "the page's paint entry on the click's clock"});
    table.add({input.label,
               format("click %s after another conversation's page: loadFinished", page),
               Stats::of(after_formulas.finishes), "ms", after_formulas.load_note()});
    if (after_formulas.typeset()) {
        table.add({input.label,
                   format("click %s after another conversation's page: first screen typeset", page),
                   Stats::of(after_formulas.first_screens), "ms", after_formulas.typeset_note()});
    }
}

void add_window_figures(const BenchInput& input, Table& table)
{
    const QString path = input.json_path.isEmpty() ? input.zip_path : input.json_path;
    // Qt's own dialog, which the program can answer; a platform dialog cannot be.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Vellumine window;
    window.show();
    QCoreApplication::processEvents();

    // Each load lasts at least 10 ms per record; a few runs suffice.
    const int runs = std::min(input.runs, 3);
    std::vector<double> first_entries, finishes, first_pages;
    int entries = 0;
    for (int run = 0; run < runs; ++run) {
        const WindowLoad load = load_once(window, path);
        if (load.first_entry < 0 || load.finished < 0 || load.first_page < 0) {
            std::fprintf(stderr, "the window's load of %s did not end in time\n", qPrintable(path));
            return;
        }
        first_entries.push_back(load.first_entry);
        finishes.push_back(load.finished);
        first_pages.push_back(load.first_page);
        entries = load.entries;
    }
    const double floor = entries * 10.0;
    table.add({input.label, "window load: first list entry", Stats::of(first_entries), "ms",
               "from the file dialog's return to the first conversation_loaded"});
    table.add(
        {input.label, "window load: loading_finished", Stats::of(finishes), "ms",
         format("%d entries; the 10 ms pause per record alone makes %.0f ms", entries, floor)});
    table.add({input.label, "window load: first page shown", Stats::of(first_pages), "ms",
               "until the web view has loaded the page of row 0"});
}

int run_window_memory_probe(const QString& path)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Vellumine window;
    window.show();
    settle();
    const long empty_kib = process_status_kib("VmRSS");
    const WindowLoad load = load_once(window, path);
    if (load.first_page < 0)
        return 1;
    settle();
    const long loaded_kib = process_status_kib("VmRSS");
    std::printf("%ld %ld %d\n", empty_kib, loaded_kib, load.entries);
    return 0;
}

void add_window_memory_figures(const BenchInput& input, Table& table)
{
    if (input.json_path.isEmpty())
        return;
    const double json_mb = megabytes(static_cast<double>(QFileInfo(input.json_path).size()));
    // Each load lasts at least 10 ms per record, and the figure hardly varies.
    const int runs = std::min(input.runs, 2);
    std::vector<double> empty, added;
    int entries = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--window-memory"_s, input.json_path});
        long empty_kib = 0;
        long loaded_kib = 0;
        if (!child.waitForFinished(LOAD_TIMEOUT_MS) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld %d", &empty_kib,
                        &loaded_kib, &entries) != 3) {
            std::fprintf(stderr, "the window's memory with %s could not be read\n",
                         qPrintable(input.json_path));
            return;
        }
        empty.push_back(static_cast<double>(empty_kib) * 1024 / 1e6);
        added.push_back(static_cast<double>(loaded_kib - empty_kib) * 1024 / 1e6);
    }
    const Stats empty_stats = Stats::of(empty);
    const Stats added_stats = Stats::of(added);
    table.add({input.label, "window memory: the empty window", empty_stats, "MB",
               "resident memory of the shown window before any load"});
    table.add({input.label, "window memory: the full list, over the empty window", added_stats,
               "MB",
               format("%.2fx the JSON (target <= 1.0x); %d entries, read once the first page has "
                      "loaded",
                      added_stats.median / json_mb, entries)});
}
