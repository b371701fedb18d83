// The exports that vellumine-cli writes: the Markdown notes (their time and
// size), the HTML site (its time, its size, the size of the index's search
// data) and the index's search in the web engine, opened from disk.
//
// A keystroke in the index is timed inside the page, from the key event's
// own time stamp to the first frame after the index's input handler has
// searched and updated the list: a listener added after the index's own runs
// once the list is updated, asks for the next animation frame and, from it,
// for a task, which runs once that frame has been produced.

#include "Figures.h"

#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <cstdio>
#include <ExportFolder.h>
#include <ImageLinker.h>
#include <LocalMathJax.h>
#include <MarkdownConverter.h>
#include <MarkdownExport.h>
#include <MediaLinker.h>
#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <SiteExport.h>
#include <SiteMathJax.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int WAIT_MS = 120000;

double folder_bytes(const QString& folder, const QString& name_filter = {})
{
    double bytes = 0;
    QDirIterator it(folder, name_filter.isEmpty() ? QStringList{} : QStringList{name_filter},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += static_cast<double>(it.fileInfo().size());
    }
    return bytes;
}

QVariant run_js(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return result;
}

// Polls `condition` (a script giving true or false) until it holds.
bool wait_for(QWebEnginePage* page, const QString& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < WAIT_MS) {
        if (run_js(page, condition).toBool())
            return true;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

const QString KEY_CLOCK = uR"js((() => {
    const field = document.getElementById('search');
    window.benchKeys = [];
    let pressed = 0;
    field.addEventListener('keydown', event => { pressed = event.timeStamp; }, true);
    field.addEventListener('input', () => {
        const started = pressed;
        const searched = performance.now();
        requestAnimationFrame(() => setTimeout(() => {
            window.benchKeys.push([searched - started, performance.now() - started,
                document.querySelectorAll('#conversations li:not([hidden])').length]);
        }, 0));
    });
    field.focus();
    return true;
})())js"_s;

void press(QWidget* target, int key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &up);
}

struct Keystrokes
{
    std::vector<double> searched; // key to the end of the index's handler
    std::vector<double> to_frame; // key to the frame after it
    std::vector<double> entries;  // entries shown after it
};

// Types `query` one key at a time, then takes it back one Backspace at a time.
bool type_and_erase(QWebEngineView& view, const QString& query, Keystrokes& keys)
{
    QWidget* target = view.focusProxy();
    if (target == nullptr)
        return false;
    std::vector<std::pair<int, QString>> strokes;
    for (const QChar c : query)
        // Qt's key codes of Latin-1 characters are their upper-case code points.
        strokes.emplace_back(static_cast<int>(c.toUpper().unicode()), QString(c));
    for (qsizetype i = 0; i < query.size(); ++i)
        strokes.emplace_back(Qt::Key_Backspace, QString());
    for (const auto& [key, text] : strokes) {
        const int before = run_js(view.page(), u"window.benchKeys.length"_s).toInt();
        press(target, key, text);
        if (!wait_for(view.page(), u"window.benchKeys.length > %1"_s.arg(before)))
            return false;
        const QVariantList sample =
            run_js(view.page(), u"window.benchKeys[%1]"_s.arg(before)).toList();
        keys.searched.push_back(sample.value(0).toDouble());
        keys.to_frame.push_back(sample.value(1).toDouble());
        keys.entries.push_back(sample.value(2).toDouble());
    }
    return true;
}

// The bench reads none of the export's files.
class NoFiles final : public ImageLinker, public MediaLinker
{
public:
    std::string image_address(std::string_view) override { return {}; }
    std::string audio_address(std::string_view) override { return {}; }
    std::string attachment_address(std::string_view, std::string_view) override { return {}; }
};

} // namespace

void add_export_figures(const BenchInput& input, Table& table)
{
    if (input.conversations.empty())
        return;
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    const QStringList titles = ConversationProcessor::generate_titles(input.conversations);

    // The notes, without copies of files as the site below.
    {
        const QString notes = dir.filePath(u"notes"_s);
        const ExportFolder folder(notes);
        NoFiles files;
        bool written = true;
        const Stats writing = time_runs(std::min(input.runs, 3), [&] {
            QString error;
            written = written && MarkdownExport(folder).write(input.conversations, titles, files,
                                                              files, true, {}, &error);
        });
        if (written) {
            table.add({input.label, "markdown export: write the notes", writing, "ms",
                       "notes and index.md (no copies: the export's files are not read)"});
            table.add({input.label, "markdown export: folder size",
                       Stats::single(megabytes(folder_bytes(notes))), "MB", ""});
        }
        QDir(notes).removeRecursively();
    }

    // An export writes a whole folder; a few runs suffice.
    const SiteMathJax mathjax(LocalMathJax::directory());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md, mathjax.script_location(), mathjax.integrity());
    const ExportFolder folder(site);
    bool written = true;
    const Stats writing = time_runs(std::min(input.runs, 3), [&] {
        QString error;
        written = written &&
                  SiteExport(folder, mathjax)
                      .write(
                          input.conversations, titles,
                          [&](qsizetype position) {
                              return renderer.render_conversation(
                                  input.conversations[static_cast<std::size_t>(position)].value());
                          },
                          true, {}, &error);
    });
    if (!written) {
        std::fprintf(stderr, "the site of %s was not written\n", input.label.c_str());
        return;
    }
    table.add({input.label, "html export: write the site", writing, "ms",
               "pages, search data, index and MathJax (no images: the export's own are not read)"});
    table.add({input.label, "html export: folder size",
               Stats::single(megabytes(folder_bytes(site))), "MB",
               format("MathJax %.1f MB of it", megabytes(folder_bytes(site + u"/mathjax"_s)))});
    table.add({input.label, "html export: search data",
               Stats::single(megabytes(folder_bytes(site, u"search-data-*.js"_s))), "MB",
               format("%lld pieces", static_cast<long long>(SiteExport::step_count(titles.size()) -
                                                            titles.size()))});

    // The index as a reader opens it from disk.
    QWebEngineView view;
    view.resize(1000, 800);
    view.show();
    const QUrl index = QUrl::fromLocalFile(site + u"/index.html"_s);
    std::vector<double> opening;
    for (int run = 0; run < std::min(input.runs, 3); ++run) {
        QElapsedTimer timer;
        view.load(QUrl(u"about:blank"_s));
        if (!wait_for(view.page(), u"document.readyState === 'complete'"_s))
            return;
        timer.start();
        view.load(index);
        if (!wait_for(view.page(), u"!!document.getElementById('search') && "
                                   u"!document.getElementById('search').disabled"_s)) {
            std::fprintf(stderr, "the index of %s did not become searchable\n",
                         input.label.c_str());
            return;
        }
        opening.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    table.add({input.label, "index: open until searchable", Stats::of(opening), "ms",
               "from the load's start until the search data are in and the field enabled"});

    run_js(view.page(), KEY_CLOCK);
    Keystrokes keys;
    // A query that narrows from nearly every conversation to one in fifty,
    // and one found nowhere that is not ASCII, each typed and taken back.
    for (const QString& query : {u"math.sqrt(99"_s, u"zzqqxx\u00e4"_s}) {
        if (!type_and_erase(view, query, keys)) {
            std::fprintf(stderr, "a keystroke in the index of %s was not answered\n",
                         input.label.c_str());
            return;
        }
    }
    table.add({input.label, "index keystroke: search and list update", Stats::of(keys.searched),
               "ms", format("%zu keystrokes", keys.searched.size())});
    const auto slowest = std::max_element(keys.to_frame.begin(), keys.to_frame.end());
    table.add({input.label, "index keystroke: to the next frame", Stats::of(keys.to_frame), "ms",
               format("target 200 ms at 2,000; the slowest left %.0f entries shown",
                      keys.entries[static_cast<std::size_t>(slowest - keys.to_frame.begin())])});
}
