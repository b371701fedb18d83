/*
 * Drives the real main window with synthetic input (file dialog, mouse, keys, drag events) and
 * compares its list, header, status bar and web page with results worked out directly from the
 * same exports. The expected pages come from a renderer owned by the test, and a fingerprint
 * script run inside the shown page tells whether the two agree. Exports are generated once and
 * shared, while the window is built anew for each test. Page and loader work goes on in the
 * background, so checks on it poll with a timeout, whereas what a click changes at once is
 * compared directly. The executable also serves as its own child process: an environment variable
 * read at the start of main chooses between running the tests and running a window that closes
 * during a load.
 */
#include "ConversationLoader.h"
#include "ConversationPage.h"
#include "ConversationProcessor.h"
#include "ConversationRenderer.h"
#include "ExportReader.h"
#include "LoopbackMathJaxServer.h"
#include "MarkdownConverter.h"
#include "StatisticsCalculator.h"
#include "SvgChart.h"
#include "TextRules.h"
#include "Vellumine.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <cstdio>
#include <ExportGenerator.h>
#include <functional>
#include <memory>
#include <ModalAnswer.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace Qt::Literals::StringLiterals;
using namespace WebViewTesting;

namespace {

// Upper limit for waits that depend on a loader thread. The polling macros return as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int LOAD_TIMEOUT_MS = 60000;
// Upper limit for waits on the web page or on the picture of the window. It is separate from the
// load limit because it starts to count once the load itself is over or does not matter.
constexpr int PAGE_TIMEOUT_MS = 30000;
// Set in the environment of the test's child process, which then runs the
// window like the program does instead of the tests.
constexpr const char* CHILD_EXPORT_VARIABLE = "VELLUMINE_TEST_CLOSE_DURING_LOAD";

// What the file dialog showed.
struct FileDialogSeen
{
    QString caption;
    QStringList filters;
    QString selected_filter;
    // True when either the dialog's own option or the application attribute turns the platform's
    // dialog off. The test reaches into the dialog for its child widgets, which a native dialog
    // would not have.
    bool own_dialog = false;
};

// What the error box showed, and the window under it while it was open.
struct ErrorBoxSeen
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString status_while_open;
    // Starts at -1, which no list can report, so a count that was not recorded cannot pass for the
    // expected 0.
    int entries_while_open = -1;
};

// A fingerprint of a conversation page, taken from a document: the headers
// (sender and time of each block), the classes of the blocks, the highlighted
// texts and any notice heading. MathJax leaves all of these alone.
const QString FINGERPRINT_SCRIPT = uR"js(
(function () {
    function fingerprint(doc) {
        return JSON.stringify({
            headers: Array.from(doc.querySelectorAll('.message-header'))
                         .map(e => e.textContent.replace(/\s+/g, ' ').trim()),
            blocks: Array.from(doc.querySelectorAll('.user-message, .assistant-message'))
                        .map(e => e.className),
            highlights: Array.from(doc.querySelectorAll('.highlight')).map(e => e.textContent),
            notice: Array.from(doc.querySelectorAll('h3')).map(e => e.textContent)
        });
    }
    const expected = %1;
    return [fingerprint(document),
            expected === null ? '' : fingerprint(new DOMParser().parseFromString(expected, 'text/html'))];
})()
)js"_s;

// Turns text into a JavaScript string literal by way of JSON, which takes care of quotes,
// backslashes and line breaks. QJsonDocument holds an array or an object at its top, not a bare
// string, so the text is wrapped in an array of one and the brackets are cut off again: a"b
// becomes ["a\"b"] and then "a\"b".
QString js_string(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Folds case with the library's TextRules rather than with QString::toLower, so that the expected
// search hits rest on the library's rule for letters beyond ASCII.
QString lower(const QString& text)
{
    return TextRules::to_qstring(TextRules::lower_cased(text.toUtf8().toStdString()));
}

// A conversation record with one message per text, alternating user and
// assistant, each a minute after the previous one.
QJsonObject conversation(const QString& title, double create_time, const QStringList& texts)
{
    // The messages form a single chain, root to m0 to m1 and so on. A node is put into the mapping
    // one step late, because its children entry needs the id of the node that follows: `previous`
    // holds the node still waiting for its child and `parent` holds that node's id.
    QJsonObject mapping;
    QString parent = u"root"_s;
    QJsonObject root{
        {u"id"_s, parent}, {u"message"_s, QJsonValue::Null}, {u"parent"_s, QJsonValue::Null}};
    QJsonObject previous = root;
    for (int i = 0; i < texts.size(); ++i) {
        const QString id = u"m%1"_s.arg(i);
        // Even positions are the user's and odd ones the assistant's. The third text (i = 2) is
        // thus a user message sent 120 seconds after create_time.
        QJsonObject message{
            {u"id"_s, id},
            {u"author"_s, QJsonObject{{u"role"_s, i % 2 == 0 ? u"user"_s : u"assistant"_s}}},
            {u"create_time"_s, create_time + 60 * i},
            {u"content"_s,
             QJsonObject{{u"content_type"_s, u"text"_s}, {u"parts"_s, QJsonArray{texts[i]}}}}};
        previous[u"children"_s] = QJsonArray{id};
        mapping[parent] = previous;
        previous = QJsonObject{{u"id"_s, id}, {u"message"_s, message}, {u"parent"_s, parent}};
        parent = id;
    }
    // The last node of the chain is still pending after the loop and gets an empty list of
    // children. With no texts at all that node is the root itself, so the mapping stays well
    // formed.
    previous[u"children"_s] = QJsonArray{};
    mapping[parent] = previous;
    return QJsonObject{
        {u"title"_s, title}, {u"create_time"_s, create_time}, {u"mapping"_s, mapping}};
}

// The width and height of every image part of the conversation's messages, in
// the order of the page.
QVariantList image_sizes(const ConversationRecord& record)
{
    // A list of [width, height] pairs, for instance [[560, 300]]: the same shape that
    // MESSAGE_IMAGE_SIZES returns from the page, so the two can be compared as they are.
    QVariantList sizes;
    // Accepts a size stored as an integer or as a floating-point number. The latter is cut towards
    // zero, and a value that is neither counts as 0.
    const auto whole = [](RecordView number) {
        if (const auto integer = number.if_int64())
            return int(*integer);
        return int(number.if_double().value_or(0));
    };
    for (const RecordView message : ConversationProcessor::get_messages(record.value())) {
        const RecordView parts = TextRules::member(TextRules::member(message, "content"), "parts");
        for (const RecordView part : parts.elements()) {
            if (TextRules::member(part, "content_type").as_string() == "image_asset_pointer")
                sizes.append(QVariant(QVariantList{whole(TextRules::member(part, "width")),
                                                   whole(TextRules::member(part, "height"))}));
        }
    }
    return sizes;
}

// The natural sizes of the page's message images once all have loaded, each
// scrolled into view in turn since they load as they come into view; null
// while the page has none or one is still loading.
const QString MESSAGE_IMAGE_SIZES = uR"js(
(function () {
    const images = Array.from(document.querySelectorAll('.message-images img'));
    if (images.length === 0)
        return null;
    const pending = images.find(i => !i.complete);
    if (pending) {
        pending.scrollIntoView();
        return null;
    }
    return images.map(i => [i.naturalWidth, i.naturalHeight]);
})()
)js"_s;

// What the statistics page shows, read from its document: the totals, the
// table behind each chart, each chart's box and the names it is labelled by,
// the links to the longest conversations, and by how much the page is wider
// than the view.
const QString STATISTICS_SCRIPT = uR"js(
(function () {
    const text = e => e ? e.textContent.replace(/\s+/g, ' ').trim() : null;
    return JSON.stringify({
        cards: Array.from(document.querySelectorAll('.card'))
                    .map(c => Array.from(c.children).map(text)),
        tables: Array.from(document.querySelectorAll('figure.chart table')).map(t => ({
            caption: text(t.caption),
            rows: Array.from(t.rows).map(r => Array.from(r.cells).map(text))
        })),
        charts: Array.from(document.querySelectorAll('figure.chart svg')).map(svg => ({
            viewBox: svg.getAttribute('viewBox'),
            role: svg.getAttribute('role'),
            names: (svg.getAttribute('aria-labelledby') || '').split(' ')
                       .map(id => text(document.getElementById(id))),
            right: svg.getBoundingClientRect().right
        })),
        longest: Array.from(document.querySelectorAll('.longest a'))
                      .map(a => [a.getAttribute('href'), text(a)]),
        overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        width: document.documentElement.clientWidth
    });
})()
)js"_s;

// The accessible objects below `root`, depth first, as an assistive
// technology walks them over the accessibility bus.
void collect_accessible(QAccessibleInterface* root, QList<QAccessibleInterface*>& out,
                        int depth = 0)
{
    // The limits keep the walk finite on a very deep or very large tree. The caller's search then
    // simply fails to find its node in the part that was collected, instead of the test hanging. A
    // null interface, which a child that is just going away can give, ends its branch.
    if (root == nullptr || depth > 60 || out.size() > 20000)
        return;
    // Appended before its children, so the list follows the order of the document. The
    // accessibility test relies on that when it takes the first, second and third graphic for the
    // three charts.
    out.append(root);
    for (int i = 0; i < root->childCount(); ++i)
        collect_accessible(root->child(i), out, depth + 1);
}

} // namespace

// Qt Test runs the private slots without parameters in the order of their declaration, and a slot
// whose name ends in _data supplies the rows for the slot of the same name. Tests share the
// exports in m_dir but no window state, so a test must load what it needs itself. Helpers that
// contain QVERIFY or QTRY macros leave just the helper on a failure: the test is marked as failed,
// but its body goes on.
class TestWindowWorkflow final : public QObject
{
    Q_OBJECT

public:
    // Called from main before the QApplication is constructed, since both steps change settings
    // that have to be in place by then. The file has a main of its own, so nothing else calls
    // this.
    static void initMain()
    {
        WebEngineStartup::prepare_before_application();
        // Qt's own file dialog, which the test can find and fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

private slots:
    // Runs once before the tests and before their _data functions, which is why those can already
    // use the generated exports.
    void initTestCase();
    // init and cleanup run around each test function, and for a data-driven test around each of
    // its rows, so a row never sees the window of the row before.
    void init();
    void cleanup();

    void load_through_the_file_dialog();
    void cancelling_the_dialog_changes_nothing_data();
    void cancelling_the_dialog_changes_nothing();
    void cancelling_while_a_load_runs_lets_it_go_on();
    void clicking_an_entry_shows_it();
    void clicking_during_a_load_shows_the_entry_at_once();
    void arrow_keys_and_enter_show_nothing_new();
    void search_filters_with_labels_and_highlights();
    void failed_load_keeps_the_page_data();
    void failed_load_keeps_the_page();
    void export_with_one_conversation();
    void new_load_after_a_search();
    void second_load_replaces_the_running_one();
    void several_exports_through_the_file_dialog();
    void dropped_exports_load_data();
    void dropped_exports_load();
    void refused_drops_change_nothing_data();
    void refused_drops_change_nothing();
    void drops_are_refused_until_the_load_has_ended();
    void page_over_two_megabytes_is_displayed();
    void link_click_keeps_the_conversation();
    void window_goes_during_a_long_load();
    void images_of_the_export_paint_in_the_page_data();
    void images_of_the_export_paint_in_the_page();
    void screenshot();
    void screenshot_of_citations_and_images();
    void screenshot_of_thinking_and_canvas();
    void statistics_page_shows_the_figures_of_the_list();
    void statistics_page_reaches_the_accessibility_bus();
    void statistics_links_show_their_conversation();
    void statistics_link_to_a_conversation_the_search_left_out();
    void clicking_an_entry_leaves_the_statistics_page();
    void figures_that_arrive_late_leave_the_page_alone();
    void statistics_links_are_dead_once_a_new_load_starts();
    void conversation_links_do_nothing_in_a_conversation();
    void screenshot_of_statistics();
    void closing_during_a_long_load_ends_the_process_cleanly();

    // Called by QDesktopServices through its name, given as a string in
    // link_click_keeps_the_conversation, so renaming it compiles but breaks the handler. Its
    // parameter keeps Qt Test from taking it for a test, although it stands among the private
    // slots.
    void openUrl(const QUrl& url) { m_opened_urls.append(url); }

private:
    // Gives the path of the new export inside m_dir, or a null string when the generator reports a
    // failure. A test that calls it checks for an empty path before going on.
    QString make_export(const QString& name, const QStringList& options);
    QString write_file(const QString& name, const QByteArray& content);

    // Presses the load button and chooses `path` in the file dialog.
    void choose_file(const QString& path, FileDialogSeen* seen = nullptr);
    // Loads an export through the dialog and returns once the status bar announces the expected
    // number of conversations. At that point the window shows row 0, but its page may still be on
    // its way into the web view.
    void load(const QString& path);
    QPushButton* load_button() const;

    QString status() const { return m_window->statusBar()->currentMessage(); }
    // The texts of the list as the user sees them, including the labels that a search puts before
    // the titles.
    QStringList entries() const;
    QStringList titles_of(const QString& path) const;
    ConversationList records_of(const QString& path) const;
    // What a loader of its own sends for `paths`, the exports loaded as one.
    ConversationList records_loaded_from(const QStringList& paths);
    static QStringList titles_of(const ConversationList& records);
    // Drags `data` onto the window over the centre of `target` and drops it,
    // sending the events to the window's native window as the platform
    // does: the drop goes on even when the drag was refused, as a careless
    // platform might send it.
    struct DragOutcome
    {
        // The answer to the drag itself, taken after the move event. `dropped` is the answer to
        // the drop, which is sent even after a refusal, so the two are checked separately.
        bool accepted = false;
        bool dropped = false;
        Qt::DropAction drop_action = Qt::IgnoreAction;
    };
    // By default the source offers copy, move and link together, and the window has to pick one. A
    // test that wants a source with fewer choices passes its own set.
    DragOutcome drop_onto(QWidget* target, const QMimeData& data,
                          Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction |
                                                    Qt::LinkAction);
    QString page_of(const ConversationRecord& record, const QString& query) const;
    // The shown page's fingerprint, and that of `expected_page` (or empty).
    QStringList fingerprints(const QString& expected_page = QString());
    // True when the shown page and `expected_page` have the same fingerprint. Pages reach the view
    // asynchronously, so callers poll this after a change and call it once when they want to show
    // that nothing has changed.
    bool shows_page(const QString& expected_page);
    void click_entry(int row);
    // A picture of the window once what it shows has reached the screen; null
    // when it never settles.
    QImage settled_picture();
    // Clicks the statistics button and waits for its page.
    void show_statistics();
    // Clicks the link of the `position`th longest conversation as a user
    // does, scrolled into view first.
    bool click_longest_link(int position);
    QJsonObject statistics_shown();

    // Holds the exports and the files written by the tests. The folder and its content are removed
    // when the test object goes.
    QTemporaryDir m_dir;
    // The ordinary export, loaded where the length of the load does not matter.
    QString m_export_30;
    // The long export, for tests that act while the loader is still running. Its count of 200 also
    // appears as a number in those tests and in the child process, so the two have to change
    // together.
    QString m_export_200;
    // A JSON file rather than an archive, generated with the options that give the statistics
    // something to show. It also serves as the second file where two exports are loaded as one.
    QString m_export_shapes;
    // Declared before the renderer that is constructed from it, so that it is destroyed after it.
    MarkdownConverter m_markdown;
    // Renders the expected pages. It is independent of the renderer inside the window, so
    // replacing that one, as the screenshot test does, leaves this one alone.
    std::unique_ptr<ConversationRenderer> m_renderer;
    // Owned here rather than by the test functions, so that a test that returns early on a failed
    // check still has its window destroyed in cleanup, with any load that is running.
    std::unique_ptr<Vellumine> m_window;
    // The links that the window handed to the desktop, in order. Filled by openUrl while the
    // handler is installed and emptied before each test.
    QList<QUrl> m_opened_urls;
};

void TestWindowWorkflow::initTestCase()
{
    // A failed check here makes Qt Test skip the tests altogether, so they need not check the
    // three shared exports again.
    QVERIFY(m_dir.isValid());
    m_renderer = std::make_unique<ConversationRenderer>(m_markdown);
    m_export_30 =
        make_export(u"export.zip"_s, {u"--conversations"_s, u"30"_s, u"--seed"_s, u"7"_s});
    m_export_200 =
        make_export(u"long.zip"_s, {u"--conversations"_s, u"200"_s, u"--seed"_s, u"11"_s});
    m_export_shapes =
        make_export(u"shapes.json"_s, {u"--conversations"_s, u"40"_s, u"--seed"_s, u"13"_s,
                                       u"--statistics-shapes"_s, u"--thinking"_s, u"--tools"_s,
                                       u"--canvas"_s, u"--voice"_s, u"--attachments"_s});
    QVERIFY(!m_export_30.isEmpty() && !m_export_200.isEmpty() && !m_export_shapes.isEmpty());
}

void TestWindowWorkflow::init()
{
    m_opened_urls.clear();
    m_window = std::make_unique<Vellumine>();
    m_window->show();
    // Mouse and key events, the native window used for drags and the pictures of the screen need a
    // window that is really shown. Without this wait the first click of a test could come too
    // early.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWindowWorkflow::cleanup()
{
    // Does nothing when the test has already destroyed the window, as
    // window_goes_during_a_long_load does.
    m_window.reset();
}

QString TestWindowWorkflow::make_export(const QString& name, const QStringList& options)
{
    const QString path = m_dir.filePath(name);
    return ExportGenerator::write(path, options) ? path : QString();
}

QString TestWindowWorkflow::write_file(const QString& name, const QByteArray& content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, since a truncated export would make a test fail later
    // for a reason that is hard to see.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

QPushButton* TestWindowWorkflow::load_button() const
{
    // Found by its object name, which is therefore part of what the tests depend on. The child
    // process looks the button up in the same way.
    return m_window->findChild<QPushButton*>(u"load_button"_s);
}

void TestWindowWorkflow::choose_file(const QString& path, FileDialogSeen* seen)
{
    // Set up before the click, because the click opens a modal dialog and returns when that has
    // closed. The function returns false for a modal widget it does not know or that is not ready,
    // and is then tried again; true means that the dialog has been answered.
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        // Recorded before the dialog is touched, since filling in a name could change what it
        // shows.
        if (seen) {
            seen->caption = dialog->windowTitle();
            seen->filters = dialog->nameFilters();
            seen->selected_filter = dialog->selectedNameFilter();
            seen->own_dialog = dialog->testOption(QFileDialog::DontUseNativeDialog) ||
                               QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
        }
        // The object name that Qt gives the name field in its own dialog. It is the reason the
        // platform's dialogs are switched off for these tests.
        auto* name_field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!name_field || !buttons)
            return false;
        // Pasted whole: typed key by key, the dialog walks into every folder
        // of the path as its name completes and keeps only the last part.
        name_field->setFocus();
        // Goes through the clipboard of the session and leaves the path there.
        QGuiApplication::clipboard()->setText(path);
        QTest::keySequence(name_field, QKeySequence::Paste);
        // The completion popup would take the click on the button; a user
        // dismisses it first.
        if (QCompleter* completer = name_field->completer(); completer && completer->popup())
            completer->popup()->hide();
        // Clicks the real button instead of calling accept, so the dialog's own handling of the
        // entered name takes part in the test.
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        return true;
    });
    // The dialog has come and gone by the time this returns, so the next line can ask for the
    // answer without waiting, and callers can look at the loading state straight away.
    QTest::mouseClick(load_button(), Qt::LeftButton);
    QVERIFY(answer.answered());
}

void TestWindowWorkflow::load(const QString& path)
{
    // Read independently of the window and before the dialog opens. The status bar changes to its
    // loading text as soon as a file is chosen, so when the same export is loaded twice the old,
    // equal message cannot be mistaken for the end of the second load.
    const int expected = int(records_of(path).size());
    choose_file(path);
    // Follows the window's wording: 30 gives "Loaded 30 conversations", while 1 drops the final s.
    const QString message =
        u"Loaded %1 conversation%2"_s.arg(expected).arg(expected == 1 ? QString() : u"s"_s);
    QTRY_COMPARE_WITH_TIMEOUT(status(), message, LOAD_TIMEOUT_MS);
}

QStringList TestWindowWorkflow::entries() const
{
    QStringList texts;
    for (int row = 0; row < m_window->conversation_list->count(); ++row)
        texts << m_window->conversation_list->item(row)->text();
    return texts;
}

ConversationList TestWindowWorkflow::records_of(const QString& path) const
{
    // Reads the file in the test's own thread, without the window or a loader. It parses the file
    // again at each call, so tests that need the records several times keep them in a variable.
    return ExportReader::read_file(path).conversations;
}

ConversationList TestWindowWorkflow::records_loaded_from(const QStringList& paths)
{
    // Uses a real loader because how several exports become one list is its business; reading the
    // files one by one and joining the results here would only assume it.
    ConversationLoader loader(paths);
    ConversationList records;
    // Lives in this thread and stands as the context of the connection. The loader emits from its
    // own thread, so the function below runs here, inside the event loop of finished.wait, and
    // `records` needs no lock.
    QObject receiver;
    connect(&loader, &ConversationLoader::conversation_loaded, &receiver,
            [&](const ConversationRecord& record) { records.push_back(record); });
    // Created before the loader starts, so that a short load cannot finish unnoticed.
    QSignalSpy finished(&loader, &ConversationLoader::loading_finished);
    loader.start();
    // Queued like the records, and handled after the last of them.
    if (!finished.wait(LOAD_TIMEOUT_MS))
        records.clear();
    // The notice comes before the thread itself has ended. The loader is a local object, and
    // destroying a QThread that is still running would abort the process.
    loader.wait();
    return records;
}

QStringList TestWindowWorkflow::titles_of(const ConversationList& records)
{
    // The titles as the library generates them, which is what the list shows while no search is
    // active.
    QStringList titles;
    for (const auto& record : records)
        titles << ConversationProcessor::generate_title(record.value());
    return titles;
}

TestWindowWorkflow::DragOutcome
TestWindowWorkflow::drop_onto(QWidget* target, const QMimeData& data, Qt::DropActions actions)
{
    QWindow* native = m_window->windowHandle();
    // The events go to the native window, so the centre of the target is taken to global
    // coordinates and from there into those of the window. The window must have been shown, or it
    // would have no native handle.
    const QPointF point = m_window->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    DragOutcome outcome;
    QDragEnterEvent enter(point.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &enter);
    // As the platform follows an enter: the move starts out with the
    // enter's answer.
    QDragMoveEvent move(point.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) {
        move.setDropAction(enter.dropAction());
        move.accept();
    }
    QCoreApplication::sendEvent(native, &move);
    // A drag counts as accepted only with an action as well: an event that is marked as accepted
    // but carries IgnoreAction would still be a refusal to the source.
    outcome.accepted = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &drop);
    outcome.dropped = drop.isAccepted();
    // Read after the event has been delivered, so it is the action the window settled on, and with
    // it what the source of the drag would be told.
    outcome.drop_action = drop.dropAction();
    return outcome;
}

QStringList TestWindowWorkflow::titles_of(const QString& path) const
{
    QStringList titles;
    for (const auto& record : records_of(path))
        titles << ConversationProcessor::generate_title(record.value());
    return titles;
}

QString TestWindowWorkflow::page_of(const ConversationRecord& record, const QString& query) const
{
    // The query is the search text as it stands in the field, with its case and spaces, because it
    // decides the highlights in the page. An empty query gives the page without highlights.
    return m_renderer->render_conversation(record.value(), query);
}

QStringList TestWindowWorkflow::fingerprints(const QString& expected_page)
{
    // A null string and an empty one differ here. With the default null string the script gets
    // null and returns an empty second entry; any other string, even an empty one, is parsed as a
    // document and gets a fingerprint of its own.
    const QString script =
        FINGERPRINT_SCRIPT.arg(expected_page.isNull() ? u"null"_s : js_string(expected_page));
    // The first entry belongs to the shown page and the second to the expected one. A script that
    // gives no result yields an empty list, so callers read the first entry with value(0) or check
    // the size.
    return run_js(m_window->chat_text->page(), script).toStringList();
}

bool TestWindowWorkflow::shows_page(const QString& expected_page)
{
    const QStringList both = fingerprints(expected_page);
    // The size is checked first, so a script without a result counts as "not shown yet" and lets a
    // polling caller try again.
    return both.size() == 2 && both[0] == both[1];
}

void TestWindowWorkflow::click_entry(int row)
{
    QListWidget* list = m_window->conversation_list;
    // Scrolled first because the rectangle of a row out of view lies outside the viewport, where a
    // click would miss it.
    list->scrollToItem(list->item(row));
    const QRect rect = list->visualItemRect(list->item(row));
    // Sent to the viewport, the child widget in which a list receives its mouse events, and in
    // whose coordinates the rectangle is given.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

QImage TestWindowWorkflow::settled_picture()
{
    // A page reaches the screen a few frames after it is laid out: the
    // picture is taken once two grabs in a row agree.
    QImage picture;
    // Takes at least two grabs: the first is compared with a null image and cannot match. With the
    // grabs A, B, B the third one settles it. A null grab never counts, so two failed grabs in a
    // row are not taken for a still picture.
    const bool settled = QTest::qWaitFor(
        [&] {
            const QImage previous = picture;
            picture = m_window->screen()->grabWindow(m_window->winId()).toImage();
            return !picture.isNull() && picture == previous;
        },
        PAGE_TIMEOUT_MS);
    return settled ? picture : QImage();
}

void TestWindowWorkflow::show_statistics()
{
    // Expects a list that has finished loading, since the button is disabled before that.
    QVERIFY(m_window->statistics_button->isEnabled());
    QTest::mouseClick(m_window->statistics_button, Qt::LeftButton);
    // The header and the document are waited for one after the other, because the figures are
    // worked out in the background and the page then still has to load. A return from here means
    // that scripts will find the statistics page in the view.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->chat_header->text(), u"Statistics"_s, PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_window->chat_text->page(), u"main.statistics"_s),
                             PAGE_TIMEOUT_MS);
}

bool TestWindowWorkflow::click_longest_link(int position)
{
    // The links carry no id of their own, while click_element looks for one, so the link is given
    // one first. `position` counts from 0. Call this once per page: a second call for another
    // position would leave two links with the same id.
    run_js(
        m_window->chat_text->page(),
        u"(function () { const link = document.querySelectorAll('.longest a')[%1];"
        u" link.id = 'longest-link'; link.scrollIntoView({block: 'center'}); })()"_s.arg(position));
    return click_element(m_window->chat_text, u"longest-link"_s);
}

QJsonObject TestWindowWorkflow::statistics_shown()
{
    // The script returns its findings as JSON text, which is parsed here. A script that fails
    // gives an empty object, in which the lookups then find nothing.
    return QJsonDocument::fromJson(
               run_js(m_window->chat_text->page(), STATISTICS_SCRIPT).toString().toUtf8())
        .object();
}

void TestWindowWorkflow::load_through_the_file_dialog()
{
    const ConversationList records = records_of(m_export_30);
    const QStringList titles = titles_of(m_export_30);
    // Enough entries to tell arrival one by one from arrival in a block.
    QVERIFY(records.size() > 10);

    // What the window looks like at each entry's arrival.
    struct Arrival
    {
        int first, last, count;
        bool progress_visible, search_enabled, statistics_enabled;
        QString status, header;
    };
    QList<Arrival> arrivals;
    QList<int> progress_values;
    QListWidget* list = m_window->conversation_list;
    // The function runs within the insertion itself, so it sees the window exactly as it is when
    // the entry arrives. Looking at it later from the test would miss all but the last state.
    connect(list->model(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) {
                arrivals.append({first, last, list->count(), m_window->progress_bar->isVisible(),
                                 m_window->search_bar->isEnabled(),
                                 m_window->statistics_button->isEnabled(), status(),
                                 m_window->chat_header->text()});
            });
    // Reports changes alone: a value set twice in a row appears once in the list.
    connect(m_window->progress_bar, &QProgressBar::valueChanged, this,
            [&](int value) { progress_values.append(value); });

    FileDialogSeen seen;
    choose_file(m_export_30, &seen);
    QCOMPARE(seen.caption, u"Open ChatGPT Export"_s);
    QCOMPARE(seen.filters, (QStringList{u"ChatGPT Exports (*.json *.zip)"_s, u"All Files (*)"_s}));
    QCOMPARE(seen.selected_filter, u"ChatGPT Exports (*.json *.zip)"_s);
    QVERIFY(seen.own_dialog);

    // Checked without any wait: the window has to be in its loading state as soon as the dialog is
    // answered, with no moment in which a search or the statistics could start on a list that is
    // being filled.
    QCOMPARE(status(), u"Loading conversations..."_s);
    QVERIFY(m_window->progress_bar->isVisible());
    QVERIFY(!m_window->search_bar->isEnabled());
    QVERIFY(!m_window->clear_button->isEnabled());
    QVERIFY(!m_window->statistics_button->isEnabled());

    const QString loaded = u"Loaded %1 conversations"_s.arg(records.size());
    QTRY_COMPARE_WITH_TIMEOUT(status(), loaded, LOAD_TIMEOUT_MS);

    // One entry per notice, each added on its own while the load ran.
    QCOMPARE(arrivals.size(), qsizetype(records.size()));
    // Entry i has to come as the single row i at the end of a list that then holds i + 1 rows: the
    // third one as first = last = 2 with a count of 3. A block insertion, a sort afterwards or a
    // list filled at the end of the load would break this.
    for (int i = 0; i < arrivals.size(); ++i) {
        const Arrival& arrival = arrivals[i];
        QCOMPARE(arrival.first, i);
        QCOMPARE(arrival.last, i);
        QCOMPARE(arrival.count, i + 1);
        QVERIFY(arrival.progress_visible);
        QVERIFY(!arrival.search_enabled);
        QVERIFY(!arrival.statistics_enabled);
        QCOMPARE(arrival.status, u"Loading conversations..."_s);
        // The header keeps its initial text until the load has ended, since no conversation is
        // shown before that unless the user clicks one.
        QCOMPARE(arrival.header, u"Conversation Protocol"_s);
    }
    // The last change has to be to 100, so the bar is not set back when the load ends, merely
    // hidden. The order check rules out a bar that jumps back in between.
    QCOMPARE(progress_values.last(), 100);
    QVERIFY(std::is_sorted(progress_values.begin(), progress_values.end()));

    QCOMPARE(entries(), titles);
    QVERIFY(!m_window->progress_bar->isVisible());
    QVERIFY(m_window->search_bar->isEnabled());
    QVERIFY(m_window->clear_button->isEnabled());
    QVERIFY(m_window->statistics_button->isEnabled());
    // The end of a load selects and shows the first entry without a click.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(m_window->chat_header->text(), titles[0]);
    QCOMPARE(m_window->chat_header->alignment(), Qt::AlignLeft);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);

    // The page as the view's document holds it. Not through toHtml: after a
    // view's first navigation, when that goes to a page of the application's
    // scheme, Qt 6.4's toHtml gives an empty document (from the next page on
    // it gives the page).
    const QString html =
        run_js(m_window->chat_text->page(), u"document.documentElement.outerHTML"_s).toString();
    // The fingerprint leaves scripts and most of the markup out, so the presence of MathJax in the
    // page is checked here on the document's text.
    QVERIFY(html.contains(u"class=\"message-header\""_s));
    QVERIFY(html.contains(u"MathJax"_s));
}

void TestWindowWorkflow::cancelling_the_dialog_changes_nothing_data()
{
    QTest::addColumn<bool>("after_a_load");
    QTest::newRow("before any load") << false;
    QTest::newRow("after a load") << true;
}

void TestWindowWorkflow::cancelling_the_dialog_changes_nothing()
{
    QFETCH(bool, after_a_load);
    if (after_a_load) {
        // With a conversation other than the first on show, a window that fell back to row 0 after
        // the cancelled dialog would be noticed.
        load(m_export_30);
        click_entry(2);
        QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records_of(m_export_30)[2], QString())),
                                 PAGE_TIMEOUT_MS);
    }
    const QStringList entries_before = entries();
    const int row_before = m_window->conversation_list->currentRow();
    const QString status_before = status();
    const QString header_before = m_window->chat_header->text();
    const Qt::Alignment alignment_before = m_window->chat_header->alignment();
    const bool search_enabled_before = m_window->search_bar->isEnabled();
    const QString page_before = fingerprints().value(0);
    // Counts loads of any page. Loading the same conversation again would leave the fingerprint
    // equal, and this is what would reveal it.
    QSignalSpy page_loads(m_window->chat_text, &QWebEngineView::loadStarted);

    ModalAnswer cancel([](QWidget* modal) {
        if (!qobject_cast<QFileDialog*>(modal))
            return false;
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    });
    QTest::mouseClick(load_button(), Qt::LeftButton);
    QVERIFY(cancel.answered());

    QCOMPARE(entries(), entries_before);
    QCOMPARE(m_window->conversation_list->currentRow(), row_before);
    QCOMPARE(status(), status_before);
    QCOMPARE(m_window->chat_header->text(), header_before);
    QCOMPARE(m_window->chat_header->alignment(), alignment_before);
    QCOMPARE(m_window->search_bar->isEnabled(), search_enabled_before);
    // The clear button goes with the search field, so one remembered value serves for both:
    // disabled before any load, enabled after one.
    QCOMPARE(m_window->clear_button->isEnabled(), search_enabled_before);
    QVERIFY(!m_window->progress_bar->isVisible());
    QCOMPARE(fingerprints().value(0), page_before);
    QCOMPARE(page_loads.size(), 0);
}

void TestWindowWorkflow::cancelling_while_a_load_runs_lets_it_go_on()
{
    choose_file(m_export_200);
    // A few entries have to be there first, so that the load is known to be under way before the
    // second dialog opens.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->conversation_list->count() >= 3, LOAD_TIMEOUT_MS);

    // The dialog stays open until entries have kept arriving under it.
    int count_at_open = -1;
    int count_at_close = -1;
    ModalAnswer cancel_later([&](QWidget* modal) {
        if (!qobject_cast<QFileDialog*>(modal))
            return false;
        const int count = m_window->conversation_list->count();
        // Remembered at the first call that sees the dialog; later calls compare against it.
        if (count_at_open < 0)
            count_at_open = count;
        // Waits for five more entries than at the start, or for the end of the list. Opened at 3,
        // the dialog is closed at 8; opened at 197, it would wait for 202 entries that never come,
        // and the second condition closes it at 200.
        if (count < count_at_open + 5 && count < 200)
            return false;
        count_at_close = count;
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    });
    QTest::mouseClick(load_button(), Qt::LeftButton);
    QVERIFY(cancel_later.answered());
    // At least one entry arrived while the dialog was open, so the dialog does not hold the load
    // up.
    QVERIFY(count_at_close > count_at_open);

    // The full count and the titles show that the cancelled dialog neither stopped the running
    // load nor started it again.
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded 200 conversations"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(entries(), titles_of(m_export_200));
}

void TestWindowWorkflow::clicking_an_entry_shows_it()
{
    load(m_export_30);
    const ConversationList records = records_of(m_export_30);
    const QStringList titles = titles_of(m_export_30);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);

    click_entry(5);
    // The header changes within the click, so it is compared at once, while the page has to be
    // waited for.
    QCOMPARE(m_window->chat_header->text(), titles[5]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[5], QString())), PAGE_TIMEOUT_MS);

    // The entry that is shown already is loaded again, from the top.
    QWebEnginePage* page = m_window->chat_text->page();
    // Marks the current document in a way that a fresh one cannot share: the variable sits on its
    // window object, which a new load replaces. The added height makes the page long enough to
    // scroll, whatever the conversation's length.
    run_js(page, u"document.body.style.minHeight = '5000px'; window.scrollTo(0, 3000); "
                 "window.shown_before = true"_s);
    // The scroll position has to have moved before the second click, or the check for 0 below
    // would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(page, u"window.scrollY"_s).toDouble() > 0, PAGE_TIMEOUT_MS);
    click_entry(5);
    // The fingerprints before and after the click are equal, so the missing variable is what tells
    // that the page was loaded again.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(page, u"window.shown_before === undefined"_s).toBool(),
                             PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[5], QString())), PAGE_TIMEOUT_MS);
    QCOMPARE(run_js(page, u"window.scrollY"_s).toDouble(), 0.0);
    QCOMPARE(m_window->chat_header->text(), titles[5]);
}

void TestWindowWorkflow::clicking_during_a_load_shows_the_entry_at_once()
{
    const ConversationList records = records_of(m_export_200);
    const QStringList titles = titles_of(m_export_200);
    choose_file(m_export_200);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->conversation_list->count() >= 5, LOAD_TIMEOUT_MS);

    click_entry(3);
    // Shows that the load was still running when the click was handled. Without this check a load
    // that ended early would make the test pass for the wrong reason.
    QCOMPARE(status(), u"Loading conversations..."_s);
    QCOMPARE(m_window->chat_header->text(), titles[3]);
    QCOMPARE(m_window->chat_header->alignment(), Qt::AlignLeft);
    // Set up after the click and still in time, since the end of a page load is reported in a
    // later turn of the event loop, which the wait below runs.
    QSignalSpy page_loads(m_window->chat_text, &QWebEngineView::loadFinished);
    QVERIFY(page_loads.wait(PAGE_TIMEOUT_MS));

    // The end of the load shows row 0, whichever entry was shown.
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded 200 conversations"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(m_window->chat_header->text(), titles[0]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);
}

void TestWindowWorkflow::arrow_keys_and_enter_show_nothing_new()
{
    load(m_export_30);
    const QString first_page = page_of(records_of(m_export_30)[0], QString());
    const QString first_title = titles_of(m_export_30)[0];
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(first_page), PAGE_TIMEOUT_MS);
    // Created once the first page is fully there, so that its own load is not counted.
    QSignalSpy page_loads(m_window->chat_text, &QWebEngineView::loadStarted);

    QListWidget* list = m_window->conversation_list;
    list->setFocus();
    // The current row goes 0, 1, 2, stays at 2 through Return and Enter, and goes back to 1.
    // Moving the selection and showing a conversation are two different things in this list: a
    // click does both, the keys just the first.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Enter);
    QTest::keyClick(list, Qt::Key_Up);

    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(m_window->chat_header->text(), first_title);
    QVERIFY(shows_page(first_page));
    // No page load was started at all, not even one of the same conversation.
    QCOMPARE(page_loads.size(), 0);
}

void TestWindowWorkflow::search_filters_with_labels_and_highlights()
{
    load(m_export_30);
    const ConversationList records = records_of(m_export_30);
    const QStringList titles = titles_of(m_export_30);
    // A phrase that only some conversations hold; typed in another case.
    const QString typed = u"Garlic BUTTER"_s;
    const QString query = u"garlic butter"_s;

    // The hits and their labels, as the search defines them.
    QStringList expected_entries;
    QList<int> hit_rows;
    for (int row = 0; row < int(records.size()); ++row) {
        // Title and content are searched separately, because the label depends on which of the two
        // holds the phrase. Both sides are in lower case by the same rule.
        const bool in_title = lower(titles[row]).contains(query);
        const bool in_content =
            lower(QString::fromStdString(
                      ConversationProcessor::get_content_text(records[row].value())))
                .contains(query);
        if (!in_title && !in_content)
            continue;
        // A match in both places gets a label of its own instead of two entries, so a conversation
        // appears once at the most.
        const QString label = in_title && in_content ? u"[Title + Content]"_s
                              : in_title             ? u"[Title]"_s
                                                     : u"[Content]"_s;
        expected_entries << label + u' ' + titles[row];
        // Maps a row of the filtered list back to the record: row 0 of the result is
        // records[hit_rows[0]], which is generally not records[0].
        hit_rows << row;
    }
    QVERIFY(!hit_rows.isEmpty());
    // Something has to be left out as well, or an unfiltered list could pass.
    QVERIFY(hit_rows.size() < int(records.size()));

    m_window->search_bar->setFocus();
    QTest::keyClicks(m_window->search_bar, typed);

    // Compared without a wait, since the list is filtered within the handling of the key presses.
    QCOMPARE(entries(), expected_entries);
    QCOMPARE(m_window->conversation_list->currentRow(), 0);
    // The header takes the entry's text as it stands, label included.
    QCOMPARE(m_window->chat_header->text(), expected_entries[0]);
    // Rendered with the text as typed, in its mixed case, because the window passes on the content
    // of the field and the highlights have to match from that.
    const QString highlighted = page_of(records[hit_rows[0]], typed);
    QVERIFY(highlighted.contains(u"class=\"highlight\""_s));
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(highlighted), PAGE_TIMEOUT_MS);

    QTest::mouseClick(m_window->clear_button, Qt::LeftButton);

    // One click empties the field, restores the whole list without labels and shows the first
    // conversation without highlights.
    QCOMPARE(m_window->search_bar->text(), QString());
    QCOMPARE(entries(), titles);
    QCOMPARE(m_window->conversation_list->currentRow(), 0);
    QCOMPARE(m_window->chat_header->text(), titles[0]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);
}

void TestWindowWorkflow::failed_load_keeps_the_page_data()
{
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QByteArray>("content");
    // The rows fail at different stages: text that breaks off in the middle of the JSON, JSON that
    // is well formed but whose elements are no conversations, and a file with the archive's
    // extension that is none.
    QTest::newRow("not JSON") << u"broken.json"_s << QByteArray("[{\"title\": ");
    QTest::newRow("an element that is no conversation")
        << u"numbers.json"_s << QByteArray("[1, 2]");
    QTest::newRow("no ZIP archive") << u"text.zip"_s << QByteArray("plain text");
}

void TestWindowWorkflow::failed_load_keeps_the_page()
{
    QFETCH(QString, file_name);
    QFETCH(QByteArray, content);
    const QString broken = write_file(file_name, content);
    // Taken from the reader rather than written out here, so the test asks whether the window
    // passes the message on unchanged and does not depend on its wording.
    const QString expected_text = ExportReader::read_file(broken).error;
    QVERIFY(!expected_text.isEmpty());

    load(m_export_30);
    // Shows an entry other than the first, so that "the page stays" cannot be confused with "the
    // first page is shown again".
    click_entry(3);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records_of(m_export_30)[3], QString())),
                             PAGE_TIMEOUT_MS);
    const QString header_before = m_window->chat_header->text();
    const QString page_before = fingerprints().value(0);

    ErrorBoxSeen seen;
    // Serves twice: being invalid marks the first call that sees the box, and its elapsed time
    // limits how long the box is kept open.
    QElapsedTimer open_for;
    // In place before the file is chosen, and so active while the file dialog is open too. The
    // casts keep the two answers apart: this one passes over the file dialog, and the one in
    // choose_file passes over the message box.
    ModalAnswer close_box([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        if (!open_for.isValid()) {
            open_for.start();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
        }
        // The finished notice comes while the box is open.
        if (status() != u"Loaded 0 conversations"_s && open_for.elapsed() < LOAD_TIMEOUT_MS)
            return false;
        // Taken at the last moment before the box is closed, to show that the load was wound up
        // underneath it and did not wait for the user.
        seen.status_while_open = status();
        seen.entries_while_open = m_window->conversation_list->count();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    });
    choose_file(broken);
    // The box opens some time after the file dialog has closed, when the loader reports its error,
    // so its answer is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(close_box.answered(), LOAD_TIMEOUT_MS);

    QCOMPARE(seen.title, u"Loading Error"_s);
    QCOMPARE(seen.text, expected_text);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.status_while_open, u"Loaded 0 conversations"_s);
    QCOMPARE(seen.entries_while_open, 0);

    QCOMPARE(status(), u"Loaded 0 conversations"_s);
    // The old entries are gone although the new load brought none, because the list is emptied
    // when a load starts. The page and its header are not part of that and stay.
    QCOMPARE(m_window->conversation_list->count(), 0);
    QVERIFY(!m_window->search_bar->isEnabled());
    QVERIFY(!m_window->clear_button->isEnabled());
    QVERIFY(!m_window->statistics_button->isEnabled());
    QVERIFY(!m_window->progress_bar->isVisible());
    QCOMPARE(m_window->chat_header->text(), header_before);
    QCOMPARE(fingerprints().value(0), page_before);
}

void TestWindowWorkflow::export_with_one_conversation()
{
    const QString single = make_export(u"single.zip"_s, {u"--conversations"_s, u"1"_s});
    QVERIFY(!single.isEmpty());
    const ConversationList records = records_of(single);
    QCOMPARE(records.size(), std::size_t(1));

    choose_file(single);
    // Written out in the singular, so the message is checked here against a fixed text and not
    // against the rule in load().
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded 1 conversation"_s, LOAD_TIMEOUT_MS);

    QVERIFY(m_window->search_bar->isEnabled());
    QVERIFY(m_window->clear_button->isEnabled());
    QCOMPARE(entries(), titles_of(single));
    QCOMPARE(m_window->chat_header->text(), titles_of(single)[0]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);
}

void TestWindowWorkflow::new_load_after_a_search()
{
    const QString other =
        make_export(u"other.json"_s, {u"--conversations"_s, u"20"_s, u"--seed"_s, u"8"_s});
    QVERIFY(!other.isEmpty());
    load(m_export_30);
    m_window->search_bar->setFocus();
    QTest::keyClicks(m_window->search_bar, u"the"_s);
    // The opening bracket is that of a search label, so the list is known to be filtered before
    // the next load begins.
    QVERIFY(entries().value(0).startsWith(u'['));

    load(other);

    const ConversationList records = records_of(other);
    const QStringList titles = titles_of(other);
    // The text stays in the field across the load, yet the list shows all the new titles without
    // labels. The first page is still rendered with that text, which is why it has highlights.
    QCOMPARE(m_window->search_bar->text(), u"the"_s);
    QVERIFY(m_window->search_bar->isEnabled());
    QCOMPARE(entries(), titles);
    QCOMPARE(m_window->chat_header->text(), titles[0]);
    const QString highlighted = page_of(records[0], u"the"_s);
    QVERIFY(highlighted.contains(u"class=\"highlight\""_s));
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(highlighted), PAGE_TIMEOUT_MS);

    // The next change of the field filters the new list.
    QTest::keyClick(m_window->search_bar, Qt::Key_Space);
    QVERIFY(!entries().isEmpty());
    for (const QString& entry : entries())
        QVERIFY2(entry.startsWith(u'['), qPrintable(entry));
}

void TestWindowWorkflow::second_load_replaces_the_running_one()
{
    choose_file(m_export_200);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->conversation_list->count() >= 5, LOAD_TIMEOUT_MS);
    // A guarded pointer that turns null when the loader is deleted, which makes it possible to
    // wait for that without touching a dead object.
    QPointer<ConversationLoader> first_loader = m_window->loader_thread.get();
    QVERIFY(first_loader && first_loader->isRunning());

    QList<int> progress_values;
    // Connected while the first load is running, so the list may begin with values of that load,
    // followed by the reset to 0 and the values of the second.
    connect(m_window->progress_bar, &QProgressBar::valueChanged, this,
            [&](int value) { progress_values.append(value); });
    const QString loaded = u"Loaded %1 conversations"_s.arg(titles_of(m_export_30).size());
    choose_file(m_export_30);
    QTRY_COMPARE_WITH_TIMEOUT(status(), loaded, LOAD_TIMEOUT_MS);

    // The first loader stops early and goes once its last notice is in; none
    // of its entries or progress values mix into the second load.
    QTRY_VERIFY_WITH_TIMEOUT(first_loader.isNull(), LOAD_TIMEOUT_MS);
    QCOMPARE(entries(), titles_of(m_export_30));
    // From the reset of the second load on, only its own values.
    const auto reset = std::find(progress_values.rbegin(), progress_values.rend(), 0);
    QVERIFY(reset != progress_values.rend());
    QVERIFY(std::is_sorted(reset.base(), progress_values.end()));
    QCOMPARE(progress_values.last(), 100);
    QCOMPARE(m_window->chat_header->text(), titles_of(m_export_30)[0]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records_of(m_export_30)[0], QString())),
                             PAGE_TIMEOUT_MS);
}

void TestWindowWorkflow::several_exports_through_the_file_dialog()
{
    const QStringList paths{m_export_30, m_export_shapes};
    // The expected list comes from a separate loader that is given the same paths in the same
    // order.
    const ConversationList records = records_loaded_from(paths);
    const QStringList titles = titles_of(records);
    QVERIFY(!titles.isEmpty());

    // Starts out different from the expected mode, so the comparison below also fails if the
    // dialog was never looked at.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    ModalAnswer choose_two([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* name_field = dialog ? dialog->findChild<QLineEdit*>(u"fileNameEdit"_s) : nullptr;
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
        if (!name_field || !buttons)
            return false;
        // Read here because the dialog is gone once the click on the load button returns.
        mode = dialog->fileMode();
        // As a user selects several files of one folder: the folder first,
        // then the names, each in quotes.
        dialog->setDirectory(m_dir.path());
        name_field->setFocus();
        QGuiApplication::clipboard()->setText(
            u"\"%1\" \"%2\""_s.arg(QFileInfo(paths[0]).fileName(), QFileInfo(paths[1]).fileName()));
        QTest::keySequence(name_field, QKeySequence::Paste);
        if (QCompleter* completer = name_field->completer(); completer && completer->popup())
            completer->popup()->hide();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(load_button(), Qt::LeftButton);
    QVERIFY(choose_two.answered());
    // The mode in which the dialog accepts more than one name, and just names of files that exist.
    QCOMPARE(mode, QFileDialog::ExistingFiles);

    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded %1 conversations"_s.arg(titles.size()),
                              LOAD_TIMEOUT_MS);
    QCOMPARE(entries(), titles);
    // The loader can still be asked for its paths after the load has ended, because the window
    // keeps it. The order is part of the check: it is the one in which the names were entered.
    QCOMPARE(m_window->loader_thread->file_paths, paths);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);
}

void TestWindowWorkflow::dropped_exports_load_data()
{
    QTest::addColumn<QString>("target");
    // The values are object names, with which the test below finds the widget. The three places
    // matter because a drag passes through whichever child lies under it, and the web view in
    // particular has drag handling of its own.
    QTest::newRow("over the conversation list") << u"conversation_list"_s;
    QTest::newRow("over the page") << u"chat_text"_s;
    QTest::newRow("over the chat header") << u"chat_header"_s;
}

void TestWindowWorkflow::dropped_exports_load()
{
    QFETCH(QString, target);
    auto* over = m_window->findChild<QWidget*>(target);
    QVERIFY(over);

    // Shown first, so that a drop over the page meets a page with a document.
    load(m_export_200);
    // The other way round than in the test with the file dialog, so that an order fixed by name or
    // by kind of file would show up in one of the two.
    const QStringList paths{m_export_shapes, m_export_30};
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    const DragOutcome outcome = drop_onto(over, data);
    QVERIFY(outcome.accepted);
    QVERIFY(outcome.dropped);
    // Told of a move, the file manager would delete the dragged exports.
    QCOMPARE(outcome.drop_action, Qt::CopyAction);

    // The drop starts the load before the event returns, just as choosing a file does.
    QCOMPARE(status(), u"Loading conversations..."_s);
    // Runs an event loop of its own while it waits, in which the window's load goes on as well.
    // That does no harm, since the final status stays until the next load.
    const QStringList titles = titles_of(records_loaded_from(paths));
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded %1 conversations"_s.arg(titles.size()),
                              LOAD_TIMEOUT_MS);
    QCOMPARE(entries(), titles);
    QCOMPARE(m_window->loader_thread->file_paths, paths);
    QCOMPARE(m_window->chat_header->text(), titles[0]);
}

void TestWindowWorkflow::refused_drops_change_nothing_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    // Whether the source offers a move and nothing else, in which case the window has no harmless
    // action to choose.
    QTest::addColumn<bool>("only_move");

    const QString folder = m_dir.filePath(u"folder.zip"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString notes = write_file(u"notes.txt"_s, "not an export");
    const QString upper_case = m_dir.filePath(u"EXPORT.ZIP"_s);
    // QFile::copy does not overwrite, so a file left under this name would make the copy fail.
    QFile::remove(upper_case);
    QVERIFY(QFile::copy(m_export_30, upper_case));

    // The text reads like the name of an export but comes without a URL, and so names no file.
    QTest::newRow("text") << QList<QUrl>() << u"export.zip"_s << false;
    QTest::newRow("a web address")
        << QList<QUrl>{QUrl(u"https://example.com/export.zip"_s)} << QString() << false;
    QTest::newRow("a file of another kind beside an export")
        << QList<QUrl>{QUrl::fromLocalFile(m_export_30), QUrl::fromLocalFile(notes)} << QString()
        << false;
    QTest::newRow("a folder named like an export")
        << QList<QUrl>{QUrl::fromLocalFile(folder)} << QString() << false;
    QTest::newRow("an export that vanished")
        << QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath(u"gone.json"_s))} << QString() << false;
    QTest::newRow("an export that could only be moved")
        << QList<QUrl>{QUrl::fromLocalFile(upper_case)} << QString() << true;
}

void TestWindowWorkflow::refused_drops_change_nothing()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(bool, only_move);

    load(m_export_30);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records_of(m_export_30)[0], QString())),
                             PAGE_TIMEOUT_MS);
    const QStringList entries_before = entries();
    const QString status_before = status();
    // Used for comparison alone and never followed: the same address afterwards means that the
    // window did not set up another loader.
    const ConversationLoader* loader_before = m_window->loader_thread.get();
    const QString page_before = fingerprints().value(0);

    QMimeData data;
    // Sets just the formats the row asks for, so that a row with text offers no empty list of URLs
    // and the other way round.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    const DragOutcome outcome =
        drop_onto(m_window->conversation_list, data,
                  only_move ? Qt::DropActions(Qt::MoveAction)
                            : Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    QVERIFY(!outcome.accepted);
    // The drop event was sent in spite of the refused drag, so the window has to turn it down on
    // its own account.
    QVERIFY(!outcome.dropped);

    // From here on each check covers something that a started load would have changed: the loader,
    // the status, the entries, the progress bar and the search field.
    QCOMPARE(m_window->loader_thread.get(), loader_before);
    QCOMPARE(status(), status_before);
    QCOMPARE(entries(), entries_before);
    QVERIFY(!m_window->progress_bar->isVisible());
    QVERIFY(m_window->search_bar->isEnabled());
    QCOMPARE(fingerprints().value(0), page_before);
}

void TestWindowWorkflow::drops_are_refused_until_the_load_has_ended()
{
    QMimeData data;
    // The same data is dropped twice, once during the load and once after it, so the state of the
    // window is all that differs between the two answers.
    data.setUrls({QUrl::fromLocalFile(m_export_30)});

    choose_file(m_export_200);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->conversation_list->count() >= 3, LOAD_TIMEOUT_MS);
    const ConversationLoader* running = m_window->loader_thread.get();
    const DragOutcome during = drop_onto(m_window->conversation_list, data);
    QVERIFY(!during.accepted);
    QVERIFY(!during.dropped);
    // The running loader was not replaced, which a drop that was refused in name alone would have
    // done.
    QCOMPARE(m_window->loader_thread.get(), running);

    // The load goes on alone; its end makes the window take drops again.
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded 200 conversations"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(entries(), titles_of(m_export_200));
    const DragOutcome after = drop_onto(m_window->conversation_list, data);
    QVERIFY(after.accepted);
    QVERIFY(after.dropped);
    QTRY_COMPARE_WITH_TIMEOUT(
        status(), u"Loaded %1 conversations"_s.arg(titles_of(m_export_30).size()), LOAD_TIMEOUT_MS);
    QCOMPARE(entries(), titles_of(m_export_30));
}

void TestWindowWorkflow::page_over_two_megabytes_is_displayed()
{
    // Comes last and holds characters beyond ASCII, so finding it shows both that the page arrived
    // to its end and that its encoding survived.
    const QString last_message = u"The last message of a very long conversation, ∑ Grüße."_s;
    QStringList texts;
    // Paragraphs of plain words: some 3 MB of page.
    const QString paragraph =
        u"Lorem ipsum dolor sit amet, consectetur adipiscing elit, $x^2$ and café.\n\n"_s.repeated(
            400);
    for (int i = 0; i < 100; ++i)
        texts << paragraph;
    texts << last_message;
    const QJsonArray array{conversation(u"A long conversation"_s, 1700000000, texts)};
    const QString path = write_file(u"long-page.json"_s, QJsonDocument(array).toJson());
    const ConversationList records = records_of(path);
    QCOMPARE(records.size(), std::size_t(1));
    // Measured in bytes of UTF-8. QWebEngineView::setHtml cannot display content beyond 2 MB, so a
    // page of this size tells whether the window brings its pages into the view in a way that has
    // no such limit.
    QVERIFY(page_of(records[0], QString()).toUtf8().size() > 2 * 1024 * 1024);

    choose_file(path);
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded 1 conversation"_s, LOAD_TIMEOUT_MS);

    QTRY_VERIFY_WITH_TIMEOUT(dom_html(m_window->chat_text->page()).contains(last_message),
                             PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[0], QString())), PAGE_TIMEOUT_MS);
    QCOMPARE(m_window->chat_header->text(), titles_of(path)[0]);
}

void TestWindowWorkflow::link_click_keeps_the_conversation()
{
    const QUrl link(u"https://example.org/docs?page=2"_s);
    const QJsonArray array{
        conversation(u"Links"_s, 1700000000,
                     {u"Where are the docs?"_s,
                      u"See [the documentation](%1) for details."_s.arg(link.toString())})};
    const QString path = write_file(u"links.json"_s, QJsonDocument(array).toJson());
    // Sends links of this scheme to openUrl instead of starting a browser on the machine that runs
    // the tests.
    QDesktopServices::setUrlHandler(u"https"_s, this, "openUrl");
    // The handler is registered for the whole process, so it is taken back even when a check
    // returns early. Otherwise it would still point to this object in later tests.
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"https"_s); });

    choose_file(path);
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded 1 conversation"_s, LOAD_TIMEOUT_MS);
    const QString page = page_of(records_of(path)[0], QString());
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page), PAGE_TIMEOUT_MS);
    // The address of the shown page, to be compared after the click: a view that followed the link
    // would have another one.
    const QUrl shown = m_window->chat_text->url();

    QWebEnginePage* web_page = m_window->chat_text->page();
    // The id exists just in the live document and not in the rendered page, so it serves for
    // finding the link and, at the end, for showing that the document was not loaded again.
    run_js(web_page, u"document.querySelector('.message-content a').id = 'docs'"_s);
    QVERIFY(click_element(m_window->chat_text, u"docs"_s));

    QTRY_COMPARE_WITH_TIMEOUT(m_opened_urls, QList<QUrl>{link}, PAGE_TIMEOUT_MS);
    QVERIFY(shows_page(page));
    QCOMPARE(m_window->chat_text->url(), shown);
    QVERIFY(has_element(web_page, u"#docs"_s));
}

void TestWindowWorkflow::window_goes_during_a_long_load()
{
    choose_file(m_export_200);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->conversation_list->count() >= 5, LOAD_TIMEOUT_MS);
    // Turns null when the loader is deleted, which is the only way to see from outside that the
    // window took its loader along.
    QPointer<ConversationLoader> loader = m_window->loader_thread.get();
    QVERIFY(loader && loader->isRunning());

    // Destroying a QThread whose thread runs would abort the whole process.
    m_window.reset();
    // Asked straight after the reset, with no event loop in between, so the loader has to be gone
    // by the time the window's destructor returns. A deletion left for later would not pass.
    QVERIFY(loader.isNull());
}

void TestWindowWorkflow::images_of_the_export_paint_in_the_page_data()
{
    QTest::addColumn<QString>("export_name");
    QTest::newRow("archive") << u"images.zip"_s;
    QTest::newRow("bare JSON with its files beside it") << u"images-folder/conversations.json"_s;
}

void TestWindowWorkflow::images_of_the_export_paint_in_the_page()
{
    QFETCH(QString, export_name);
    // The generator gets a path inside a folder for the second row. For the plain archive name the
    // path is ".", which exists already.
    QVERIFY(QDir(m_dir.path()).mkpath(QFileInfo(export_name).path()));
    const QString path = make_export(
        export_name, {u"--conversations"_s, u"12"_s, u"--seed"_s, u"21"_s, u"--image-files"_s});
    QVERIFY(!path.isEmpty());
    const ConversationList records = records_of(path);
    // Looks for the first conversation with at least two images, so that their order is tested as
    // well as their presence.
    int row = 0;
    while (row < int(records.size()) && image_sizes(records[std::size_t(row)]).size() < 2)
        ++row;
    QVERIFY2(row < int(records.size()), "the generator wrote no conversation with two images");
    const QVariantList expected = image_sizes(records[std::size_t(row)]);

    load(path);
    // The row in the list equals the index of the record as long as no search is active.
    click_entry(row);
    QVariant sizes;
    // The result is assigned within the condition, so the value that ended the wait is the one
    // compared below. An image that is still loading makes the script return null, which keeps the
    // wait going.
    QTRY_VERIFY_WITH_TIMEOUT(
        (sizes = run_js(m_window->chat_text->page(), MESSAGE_IMAGE_SIZES)).isValid() &&
            !sizes.isNull(),
        PAGE_TIMEOUT_MS);
    // Compares natural sizes, as decoded from the image data. A browser also calls a broken image
    // complete, but its natural size is 0 by 0, so it fails here.
    QCOMPARE(sizes.toList(), expected);
}

// Writes a picture of the window with a conversation, its formulas typeset
// and a search active to the file named by VELLUMINE_SCREENSHOT.
void TestWindowWorkflow::screenshot()
{
    const QString target = qEnvironmentVariable("VELLUMINE_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("set VELLUMINE_SCREENSHOT to the picture's path to take it");
    // Serves the script from the local test data, so the picture does not depend on the network.
    // It has to live until the page has loaded and typeset, which is why it stands at the level of
    // the function.
    LoopbackMathJaxServer mathjax(QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/mathjax"_s);
    QVERIFY2(mathjax.is_ready(), "MathJax test data missing: run scripts/fetch-test-data.sh");
    // Exchanged before anything is loaded, since a page refers to the MathJax script it was
    // rendered with. The new renderer takes the window's own Markdown converter.
    m_window->renderer = std::make_unique<ConversationRenderer>(
        *m_window->md, mathjax.script_url().toString(), mathjax.integrity());

    // In seconds, like the timestamps. The conversations are dated 9, 7, 5, 3 and 1 days after the
    // start, from the newest to the oldest.
    const double day = 86400;
    const double start = 1718000000;
    const QJsonArray array{
        conversation(u"Magnetic field of a long straight wire"_s, start + 9 * day,
                     {u"What is the magnetic field at distance r from a long straight wire "
                      "carrying a current I?"_s,
                      u"By **Ampère's law**, integrating the field around a circle of radius "
                      "\\(r\\) gives\n\\[\nB(r) = \\frac{\\mu_0 I}{2\\pi r}\n\\]\n"
                      "The field lines are circles around the wire; their direction follows "
                      "the right-hand rule.\n\n- \\(\\mu_0 = 4\\pi \\times 10^{-7}\\ "
                      "\\mathrm{T\\cdot m/A}\\) is the vacuum permeability\n- the field falls "
                      "off as \\(1/r\\)"_s,
                      u"And the force between two parallel wires?"_s,
                      u"Each wire sits in the field of the other, so per unit length\n"
                      "\\[\n\\frac{F}{L} = \\frac{\\mu_0 I_1 I_2}{2\\pi d}\n\\]\n"
                      "attractive for currents in the same direction.\n\n```python\n"
                      "from math import pi\nmu0 = 4e-7 * pi\nprint(mu0 * 10 * 10 / (2 * pi * 0.01))"
                      "\n```"_s}),
        conversation(u"Garlic butter for four"_s, start + 7 * day,
                     {u"A quick garlic butter?"_s,
                      u"Soften 100 g of butter, stir in two crushed cloves and parsley."_s}),
        conversation(u"Field notes: river survey"_s, start + 5 * day,
                     {u"Summarise my field notes from the river survey."_s,
                      u"You measured the current at three points along the river."_s}),
        conversation(u"Mutex or spinlock in a kernel driver"_s, start + 3 * day,
                     {u"When should a kernel driver use a spinlock instead of a mutex?"_s,
                      u"Use a spinlock when the critical section is short and may run in "
                      "interrupt context."_s}),
        conversation(u"Proof of the triangle inequality"_s, start + day,
                     {u"Prove |a + b| <= |a| + |b|."_s,
                      u"Square both sides: \\(|a+b|^2 = a^2 + 2ab + b^2 \\le (|a| + |b|)^2\\)."_s}),
    };
    const QString path = write_file(u"screenshot.json"_s, QJsonDocument(array).toJson());
    load(path);

    m_window->search_bar->setFocus();
    // Matches two of the five conversations, the wire and the river survey, both in title and
    // content, so the picture shows a filtered list with labels beside a page with highlights.
    QTest::keyClicks(m_window->search_bar, u"field"_s);
    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_window->chat_text->page(), u"mjx-container"_s),
                             PAGE_TIMEOUT_MS);
    // The conversation on show holds five formulas; four typeset ones are enough to go on. The
    // fonts are waited for as well, since text drawn before they are there would shift afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(m_window->chat_text->page(),
                                    u"document.querySelectorAll('mjx-container').length >= 4 && "
                                    "document.fonts.status === 'loaded'"_s)
                                 .toBool(),
                             PAGE_TIMEOUT_MS);
    const QImage picture = settled_picture();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(target));
}

// Writes a picture of the window with an answer that cites its web sources
// and a photo the user sent to the file named by VELLUMINE_CITATIONS_SCREENSHOT.
void TestWindowWorkflow::screenshot_of_citations_and_images()
{
    const QString target = qEnvironmentVariable("VELLUMINE_CITATIONS_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("set VELLUMINE_CITATIONS_SCREENSHOT to the picture's path to take it");

    // The photo: an evening over hills, drawn here.
    QImage photo(560, 300, QImage::Format_RGB32);
    {
        // The painter lives in a block of its own so that it has finished before the image is
        // saved.
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 300);
        sky.setColorAt(0, QColor(0x2B, 0x4C, 0x7E));
        sky.setColorAt(0.7, QColor(0xF2, 0xA6, 0x5A));
        painter.fillRect(photo.rect(), sky);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xD8, 0x6B));
        painter.drawEllipse(QPointF(400, 170), 38, 38);
        painter.setBrush(QColor(0x8C, 0x3B, 0x1E));
        // The centres of the two hills lie below the lower edge of the image, so just their crests
        // show: the first reaches up to 390 - 170 = 220 and the second to 420 - 180 = 240, in an
        // image 300 high.
        painter.drawEllipse(QPointF(140, 390), 300, 170);
        painter.setBrush(QColor(0xC2, 0x5B, 0x1F));
        painter.drawEllipse(QPointF(470, 420), 320, 180);
    }
    const QString folder = m_dir.filePath(u"citations-screenshot"_s);
    QVERIFY(QDir().mkpath(folder));
    // The name starts with the id that the asset pointer below carries, which is what ties the
    // file to the message. A change to one has to be made in the other.
    QVERIFY(photo.save(folder + u"/file-Hills7Vq2LmN9xTz4kWp8R-evening.png"_s));

    // The first part decides the content type: a string makes it a plain text message, an object
    // such as the image pointer a multimodal one. `parts` must therefore not be empty.
    const auto message = [](const QString& id, const QString& role, double time,
                            const QJsonArray& parts, const QJsonObject& metadata) {
        return QJsonObject{
            {u"id"_s, id},
            {u"author"_s, QJsonObject{{u"role"_s, role}}},
            {u"create_time"_s, time},
            {u"content"_s,
             QJsonObject{
                 {u"content_type"_s, parts.first().isString() ? u"text"_s : u"multimodal_text"_s},
                 {u"parts"_s, parts}}},
            {u"metadata"_s, metadata}};
    };
    const auto source = [](const QString& title, const QString& url, const QString& site) {
        return QJsonObject{{u"title"_s, title}, {u"url"_s, url}, {u"attribution"_s, site}};
    };
    // The same three strings go into the answer and into the references as matched_text. Building
    // both from these variables keeps them identical, without which a reference would not be found
    // in the text.
    const QString cite_1 = u"\uE200cite\uE202turn0search3\uE202turn0search7\uE201"_s;
    const QString cite_2 = u"\uE200cite\uE202turn0news2\uE201"_s;
    const QString cite_3 = u"\uE200cite\uE202turn0search11\uE201"_s;
    const QJsonObject autumn =
        source(u"Autumn"_s, u"https://en.wikipedia.org/wiki/Autumn"_s, u"Wikipedia"_s);
    const QJsonObject foliage =
        source(u"Fall foliage: when and where"_s,
               u"https://www.nationalgeographic.com/travel/article/fall-foliage"_s,
               u"National Geographic"_s);
    const QJsonObject drives =
        source(u"Scenic autumn drives"_s, u"https://www.theguardian.com/travel/autumn-drives"_s,
               u"The Guardian"_s);
    const QJsonObject trails =
        source(u"Ridge trails in October"_s, u"https://www.alltrails.com/autumn"_s, u"AllTrails"_s);
    const QString answer =
        u"That is **golden hour over rolling hills** in early autumn, and it looks like the "
        u"late-October light that makes the season so popular with photographers "_s +
        cite_1 +
        u".\n\nWhere to find views like this:\n\n"
        u"- **Vermont's Route 100**: peak colour in the second week of October "_s +
        cite_2 +
        u".\n- **The Blue Ridge Parkway**: ridge-top overlooks facing west, best an hour "
        u"before sunset "_s +
        cite_3 + u".\n\nWant me to plan a three-day route around the best overlooks?"_s;
    // One reference for each marker in the answer, followed by a footnote that lists the four
    // sources together. The second has a null alt text, so the picture also covers a citation that
    // has to be labelled from its items.
    const QJsonArray references{
        QJsonObject{{u"matched_text"_s, cite_1},
                    {u"type"_s, u"grouped_webpages"_s},
                    {u"alt"_s, u"([Wikipedia](https://en.wikipedia.org/wiki/Autumn), [National "
                               u"Geographic](https://www.nationalgeographic.com/travel/article/"
                               u"fall-foliage))"_s},
                    {u"items"_s, QJsonArray{autumn, foliage}}},
        QJsonObject{{u"matched_text"_s, cite_2},
                    {u"type"_s, u"grouped_webpages"_s},
                    {u"alt"_s, QJsonValue::Null},
                    {u"items"_s, QJsonArray{drives}}},
        QJsonObject{{u"matched_text"_s, cite_3},
                    {u"type"_s, u"grouped_webpages"_s},
                    {u"alt"_s, u"([AllTrails](https://www.alltrails.com/autumn))"_s},
                    {u"items"_s, QJsonArray{trails}}},
        QJsonObject{{u"matched_text"_s, u" "_s},
                    {u"type"_s, u"sources_footnote"_s},
                    {u"alt"_s, u""_s},
                    {u"sources"_s, QJsonArray{autumn, foliage, drives, trails}}},
    };
    const double start = 1727700000;
    // Width and height repeat the size of the photo drawn above, and the check after the load
    // compares them with what the page decoded.
    const QJsonObject pointer{{u"content_type"_s, u"image_asset_pointer"_s},
                              {u"asset_pointer"_s, u"file-service://file-Hills7Vq2LmN9xTz4kWp8R"_s},
                              {u"size_bytes"_s, 48211},
                              {u"width"_s, 560},
                              {u"height"_s, 300}};
    // The chain is root, photo, answer. It is written out by hand because conversation() makes
    // text messages without metadata.
    QJsonObject mapping{
        {u"root"_s, QJsonObject{{u"id"_s, u"root"_s},
                                {u"message"_s, QJsonValue::Null},
                                {u"parent"_s, QJsonValue::Null},
                                {u"children"_s, QJsonArray{u"photo"_s}}}},
        {u"photo"_s,
         QJsonObject{{u"id"_s, u"photo"_s},
                     {u"parent"_s, u"root"_s},
                     {u"children"_s, QJsonArray{u"answer"_s}},
                     {u"message"_s,
                      message(u"photo"_s, u"user"_s, start,
                              QJsonArray{pointer, u"Where was this taken, and where can I see "
                                                  u"hills like these this autumn?"_s},
                              {})}}},
        {u"answer"_s,
         QJsonObject{
             {u"id"_s, u"answer"_s},
             {u"parent"_s, u"photo"_s},
             {u"children"_s, QJsonArray{}},
             {u"message"_s, message(u"answer"_s, u"assistant"_s, start + 14, QJsonArray{answer},
                                    {{u"content_references"_s, references}})}}}};
    const QJsonArray array{
        QJsonObject{{u"title"_s, u"Hills at golden hour"_s},
                    {u"create_time"_s, start},
                    {u"mapping"_s, mapping}},
        conversation(u"Garlic butter for four"_s, start - 86400,
                     {u"A quick garlic butter?"_s,
                      u"Soften 100 g of butter, stir in two crushed cloves and parsley."_s}),
        conversation(u"Mutex or spinlock in a kernel driver"_s, start - 3 * 86400,
                     {u"When should a kernel driver use a spinlock instead of a mutex?"_s,
                      u"Use a spinlock when the critical section is short."_s}),
    };
    // Written into the same folder as the photo, since a bare JSON export has its files beside it.
    QFile file(folder + u"/conversations.json"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(array).toJson());
    // Closed before the load, so that what is still buffered has reached the file when the loader
    // reads it.
    file.close();
    load(file.fileName());

    QVariant sizes;
    QTRY_VERIFY_WITH_TIMEOUT(
        (sizes = run_js(m_window->chat_text->page(), MESSAGE_IMAGE_SIZES)).isValid() &&
            !sizes.isNull(),
        PAGE_TIMEOUT_MS);
    QCOMPARE(sizes.toList(), (QVariantList{QVariant(QVariantList{560, 300})}));
    // Waiting for the image may have scrolled the page to it, so the page is taken back to its top
    // for the picture.
    run_js(m_window->chat_text->page(), u"window.scrollTo(0, 0)"_s);
    const QImage picture = settled_picture();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(target));
}

// Writes a picture of the window with an answer that thought first, its
// reasoning open, and the canvas document it wrote, to the file named by
// VELLUMINE_THINKING_SCREENSHOT.
void TestWindowWorkflow::screenshot_of_thinking_and_canvas()
{
    const QString target = qEnvironmentVariable("VELLUMINE_THINKING_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("set VELLUMINE_THINKING_SCREENSHOT to the picture's path to take it");

    // Serialised to text, because the canvas message carries the document as JSON inside an
    // ordinary text part.
    const QByteArray document =
        QJsonDocument(
            QJsonObject{
                {u"name"_s, u"Sailing weekend packing list"_s},
                {u"type"_s, u"document"_s},
                {u"content"_s,
                 u"# Sailing weekend packing list\n\n## Safety\n- Lifejacket with crotch strap\n"
                 u"- Handheld VHF, charged\n- Headlamp\n\n## Clothing\n- Spray jacket and "
                 u"salopettes\n"
                 u"- Two warm layers\n- Deck shoes with white soles\n\n## Galley\n"
                 u"- Water, three litres each\n- Sandwiches for Saturday"_s}})
            .toJson(QJsonDocument::Compact);
    // Both patterns occur literally in the document above and must go on doing so. The first puts
    // the dry bag after the headlamp at the end of Safety; the second puts the sunscreen before
    // the blank line and the Galley heading, which makes it the last item under Clothing.
    const QByteArray edit =
        QJsonDocument(
            QJsonObject{{u"updates"_s,
                         QJsonArray{QJsonObject{{u"pattern"_s, u"- Headlamp"_s},
                                                {u"replacement"_s,
                                                 u"- Headlamp\n- Dry bag for phones and keys"_s}},
                                    QJsonObject{{u"pattern"_s, u"\n\n## Galley"_s},
                                                {u"replacement"_s,
                                                 u"\n- Sunscreen, SPF 50\n\n## Galley"_s}}}}})
            .toJson(QJsonDocument::Compact);
    const double start = 1727600000;
    const auto text = [](const QString& words) {
        return QJsonObject{{u"content_type"_s, u"text"_s}, {u"parts"_s, QJsonArray{words}}};
    };
    // Holds what differs from message to message. The times and the links between the nodes follow
    // from the position in the list and are added in the loop below.
    struct Node
    {
        QString id;
        QJsonObject message;
    };
    // The name is left out rather than left empty when there is none; just the tool messages carry
    // one.
    const auto author = [](const QString& role, const QString& name = QString()) {
        QJsonObject author{{u"role"_s, role}};
        if (!name.isEmpty())
            author[u"name"_s] = name;
        return author;
    };
    const QList<Node> nodes{
        {u"ask"_s,
         {{u"author"_s, author(u"user"_s)},
          {u"content"_s, text(u"We sail from Lisbon to Cascais on Saturday. Can you draft a "
                              u"packing list I can edit?"_s)}}},
        {u"think1"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"content"_s,
           QJsonObject{{u"content_type"_s, u"thoughts"_s},
                       {u"thoughts"_s,
                        QJsonArray{QJsonObject{
                            {u"summary"_s, u"Checking the forecast window"_s},
                            {u"content"_s, u"Late September on the Tagus: afternoon northerlies "
                                           u"around 15 knots and water near 19 °C, so spray gear "
                                           u"matters more than warmth."_s}}}}}}}},
        {u"search"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"recipient"_s, u"web.run"_s},
          {u"content"_s,
           QJsonObject{{u"content_type"_s, u"code"_s},
                       {u"language"_s, u"json"_s},
                       {u"text"_s, u"{\"search_query\": [{\"q\": \"Tagus wind forecast "
                                   u"Saturday\"}]}"_s}}}}},
        {u"found"_s,
         {{u"author"_s, author(u"tool"_s, u"web.run"_s)},
          {u"content"_s, text(u"Saturday: NNW 12 to 18 knots after 14:00, gusts 22."_s)}}},
        {u"think2"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"content"_s,
           QJsonObject{{u"content_type"_s, u"thoughts"_s},
                       {u"thoughts"_s,
                        QJsonArray{QJsonObject{{u"summary"_s, u"Planning the list"_s},
                                               {u"content"_s,
                                                u"Group it by safety, clothing and galley, "
                                                u"short enough to print on one page."_s}}}}}}}},
        {u"recap"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"content"_s, QJsonObject{{u"content_type"_s, u"reasoning_recap"_s},
                                     {u"content"_s, u"Thought for 14s"_s}}}}},
        {u"create"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"recipient"_s, u"canmore.create_textdoc"_s},
          {u"content"_s, text(QString::fromUtf8(document))}}},
        {u"created"_s,
         {{u"author"_s, author(u"tool"_s, u"canmore.create_textdoc"_s)},
          {u"content"_s, text(u"Successfully created text document 'Sailing weekend packing "
                              u"list'."_s)},
          {u"metadata"_s,
           QJsonObject{{u"canvas"_s, QJsonObject{{u"textdoc_id"_s, u"67a1"_s},
                                                 {u"version"_s, 1},
                                                 {u"textdoc_type"_s, u"document"_s}}}}}}},
        {u"answer"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"content"_s, text(u"I put a first draft in the canvas. With the afternoon "
                              u"northerlies, the spray gear is the one thing not to forget."_s)}}},
        {u"more"_s,
         {{u"author"_s, author(u"user"_s)},
          {u"content"_s, text(u"Add sunscreen and a dry bag."_s)}}},
        {u"update"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"recipient"_s, u"canmore.update_textdoc"_s},
          {u"content"_s, text(QString::fromUtf8(edit))}}},
        {u"updated"_s,
         {{u"author"_s, author(u"tool"_s, u"canmore.update_textdoc"_s)},
          {u"content"_s, text(u"Successfully updated text document."_s)},
          {u"metadata"_s, QJsonObject{{u"canvas"_s, QJsonObject{{u"textdoc_id"_s, u"67a1"_s},
                                                                {u"version"_s, 2},
                                                                {u"from_version"_s, 1}}}}}}},
        {u"done"_s,
         {{u"author"_s, author(u"assistant"_s)},
          {u"content"_s, text(u"Done: the dry bag is under Safety and the sunscreen ends the "
                              u"clothing."_s)}}},
    };
    QJsonObject mapping{{u"root"_s, QJsonObject{{u"parent"_s, QJsonValue::Null},
                                                {u"message"_s, QJsonValue::Null},
                                                {u"children"_s, QJsonArray{nodes.first().id}}}}};
    // Chains the nodes in the order of the list, the first below the root and the last without
    // children. The times are seven seconds apart, so the last of the 13 nodes comes 84 seconds
    // after the start.
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        QJsonObject message = nodes[i].message;
        message[u"create_time"_s] = start + 7 * double(i);
        mapping[nodes[i].id] = QJsonObject{
            {u"parent"_s, i == 0 ? u"root"_s : nodes[i - 1].id},
            {u"children"_s, i + 1 < nodes.size() ? QJsonArray{nodes[i + 1].id} : QJsonArray{}},
            {u"message"_s, message}};
    }
    const QJsonArray array{
        QJsonObject{{u"title"_s, u"Packing for a sailing weekend"_s},
                    {u"create_time"_s, start},
                    {u"current_node"_s, nodes.last().id},
                    {u"mapping"_s, mapping}},
        conversation(u"Garlic butter for four"_s, start - 86400,
                     {u"A quick garlic butter?"_s,
                      u"Soften 100 g of butter, stir in two crushed cloves and parsley."_s}),
        conversation(u"Tide tables for the Tagus"_s, start - 3 * 86400,
                     {u"When is high tide in Lisbon on Saturday?"_s,
                      u"High water is at 12:40 and again just after one in the morning."_s}),
    };
    // The conversation with the canvas has the latest date, so it is the one on show once the load
    // has ended.
    load(write_file(u"thinking-screenshot.json"_s, QJsonDocument(array).toJson()));

    QWebEnginePage* page = m_window->chat_text->page();
    QTRY_VERIFY_WITH_TIMEOUT(has_element(page, u"details.reasoning"_s), PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(run_js(page, u"document.fonts.status === 'loaded'"_s).toBool(),
                             PAGE_TIMEOUT_MS);
    // The reasoning open, as a reader who clicked it sees it, and the page
    // scrolled to the answer's start.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(page, u"(function () { const fold = "
                                          u"document.querySelector('details.reasoning'); "
                                          u"fold.open = true; window.scrollTo(0, 0); "
                                          u"return fold.open && window.scrollY === 0; })()"_s)
                                 .toBool(),
                             PAGE_TIMEOUT_MS);
    const QImage picture = settled_picture();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(target));
}

void TestWindowWorkflow::closing_during_a_long_load_ends_the_process_cleanly()
{
    // The window as the program runs it, in a process of its own: its event
    // loop ends when the window is closed, with the load still running.
    QProcess program;
    // Errors of the child go straight to the output of the test run, while its standard output is
    // still captured for the report below.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts from the current environment, since the child needs the same display and library
    // settings as the test. The added variable is what turns it into the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(CHILD_EXPORT_VARIABLE), m_export_200);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), QStringList{});
    QVERIFY(program.waitForStarted());
    // Twice the usual limit, since the child also has to start up the web engine and to shut down.
    // Polling this way keeps the event loop of the test running.
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 2 * LOAD_TIMEOUT_MS);

    // A crash or an abort while the window goes down would show here, and an orderly end with an
    // error in the exit code below.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Split into lines, so that other output of the child does not get in the way of finding the
    // report.
    const QStringList report = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
    // The line is needed besides the exit code: a child that closed after the end of its load
    // would also exit cleanly but would not have tested anything.
    QVERIFY2(report.contains(u"closed while loading"_s), qPrintable(report.join(u'|')));
}

// The page in the real web view holds the library's figures of the loaded
// list, in its totals and in the table behind each chart; each chart is an
// image named by its caption and summary, and the page fits the view at
// any width.
void TestWindowWorkflow::statistics_page_shows_the_figures_of_the_list()
{
    load(m_export_shapes);
    const ConversationList records = records_of(m_export_shapes);
    // Worked out with the library from the records, without the window, so the test asks whether
    // the page shows these figures and not whether they are right.
    const ExportStatistics figures = StatisticsCalculator::calculate(records);
    const QStringList entries_before = entries();
    show_statistics();
    QCOMPARE(m_window->chat_header->alignment(), Qt::AlignLeft);
    // The rest of the window stays as it was.
    QCOMPARE(status(), u"Loaded %1 conversations"_s.arg(records.size()));
    QCOMPARE(entries(), entries_before);
    QVERIFY(m_window->search_bar->isEnabled());
    QVERIFY(m_window->statistics_button->isEnabled());

    const QJsonObject shown = statistics_shown();
    const QJsonArray cards = shown.value(u"cards"_s).toArray();
    QVERIFY(cards.size() >= 4);
    QCOMPARE(cards.at(0).toArray().toVariantList(),
             (QVariantList{u"Conversations"_s, SvgChart::number(figures.conversations)}));
    QCOMPARE(
        cards.at(1).toArray().toVariantList(),
        (QVariantList{u"Messages"_s, SvgChart::number(figures.messages),
                      u"You %1 · ChatGPT %2"_s.arg(SvgChart::number(figures.senders.user),
                                                   SvgChart::number(figures.senders.assistant))}));
    // The formatted time is shown in two pieces: its first ten characters as the value, and what
    // follows from the fourteenth on as the note below it. The three characters between them are
    // left out.
    QCOMPARE(cards.at(3).toArray().toVariantList(),
             (QVariantList{u"First conversation"_s, figures.first->formatted().left(10),
                           figures.first->formatted().mid(13)}));
    QCOMPARE(cards.at(4).toArray().toVariantList(),
             (QVariantList{u"Latest conversation"_s, figures.last->formatted().left(10),
                           figures.last->formatted().mid(13)}));

    const QJsonArray tables = shown.value(u"tables"_s).toArray();
    QCOMPARE(tables.size(), 3);
    // Months: every month from the first to the last, in order.
    QJsonArray months = tables.at(0).toObject().value(u"rows"_s).toArray();
    QCOMPARE(months.at(0).toArray().toVariantList(),
             (QVariantList{u"Month"_s, u"Messages"_s, u"Conversations"_s}));
    months.removeFirst();
    // The months are numbered consecutively, and the map holds just those in which something
    // happened. The table has to fill the gaps: with the keys 10 and 13 it needs 13 - 10 + 1 = 4
    // rows.
    const int first_month = figures.months.begin()->first;
    QCOMPARE(months.size(), figures.months.rbegin()->first - first_month + 1);
    for (qsizetype i = 0; i < months.size(); ++i) {
        // A month that the map does not hold counts as zero messages and zero conversations, and
        // its row has to say so.
        const auto found = figures.months.find(first_month + int(i));
        const ExportStatistics::Counts counts =
            found == figures.months.end() ? ExportStatistics::Counts{} : found->second;
        QCOMPARE(months.at(i).toArray().toVariantList(),
                 (QVariantList{ExportStatistics::month_label(first_month + int(i)),
                               SvgChart::number(counts.messages),
                               SvgChart::number(counts.conversations)}));
    }
    // Models, most first.
    QJsonArray models = tables.at(1).toObject().value(u"rows"_s).toArray();
    models.removeFirst();
    const auto by_count = figures.models_by_count();
    QCOMPARE(models.size(), qsizetype(by_count.size()));
    // With fewer models the order of the rows would hardly be tested.
    QVERIFY(by_count.size() >= 3);
    for (std::size_t i = 0; i < by_count.size(); ++i) {
        QCOMPARE(models.at(qsizetype(i)).toArray().toVariantList(),
                 (QVariantList{by_count[i].first, SvgChart::number(by_count[i].second)}));
    }
    // Weekdays from Monday, by hour.
    const QJsonArray hours = tables.at(2).toObject().value(u"rows"_s).toArray();
    // One row of headings and seven weekdays. A row has 25 cells, the name of the day and 24
    // hours, so the figure for day d and hour h stands in row d + 1 and cell h + 1.
    QCOMPARE(hours.size(), 8);
    QCOMPARE(hours.at(1).toArray().at(0).toString(), u"Monday"_s);
    QCOMPARE(hours.at(7).toArray().at(0).toString(), u"Sunday"_s);
    for (int day = 0; day < 7; ++day) {
        const QJsonArray row = hours.at(day + 1).toArray();
        QCOMPARE(row.size(), 25);
        for (int hour = 0; hour < 24; ++hour)
            QCOMPARE(row.at(hour + 1).toString(),
                     SvgChart::number(figures.weekday_hours[std::size_t(day)][std::size_t(hour)]));
    }

    const QJsonArray charts = shown.value(u"charts"_s).toArray();
    QCOMPARE(charts.size(), 3);
    for (const QJsonValue chart : charts) {
        // The four numbers of a viewBox are its left and top edges, its width and its height. The
        // width is the same for the three charts; the height depends on the content and has just a
        // lower limit.
        const QStringList box = chart[u"viewBox"_s].toString().split(u' ');
        QCOMPARE(box.size(), 4);
        QCOMPARE(box.at(2).toDouble(), 800.0);
        QVERIFY(box.at(3).toDouble() > 100);
        QCOMPARE(chart[u"role"_s].toString(), u"img"_s);
        // The script looks up the elements that the chart names as its labels. An id that leads
        // nowhere gives null, which becomes an empty string here and fails the check.
        const QJsonArray names = chart[u"names"_s].toArray();
        QCOMPARE(names.size(), 2);
        for (const QJsonValue name : names)
            QVERIFY(!name.toString().isEmpty());
    }
    QCOMPARE(charts.at(0)[u"names"_s][0].toString(), u"Conversations and messages per month"_s);

    const QJsonArray longest = shown.value(u"longest"_s).toArray();
    // A link carries the index of its conversation in the whole list, and its text is the title.
    QCOMPARE(longest.size(), qsizetype(figures.longest.size()));
    for (std::size_t i = 0; i < figures.longest.size(); ++i) {
        QCOMPARE(
            longest.at(qsizetype(i)).toArray().toVariantList(),
            (QVariantList{ConversationPage::conversation_link(figures.longest[i].index).toString(),
                          figures.longest[i].title}));
    }
    // Zero or less means that the document is no wider than the view and needs no horizontal
    // scrolling.
    QVERIFY(shown.value(u"overflow"_s).toInt() <= 0);

    // Narrow, the charts shrink with the view rather than run past it.
    m_window->resize(720, 700);
    // The page learns of the new size some time after the window has it, so the test waits until
    // the page itself reports the smaller width.
    QTRY_VERIFY_WITH_TIMEOUT(statistics_shown().value(u"width"_s).toInt() < 420, PAGE_TIMEOUT_MS);
    const QJsonObject narrow = statistics_shown();
    QVERIFY(narrow.value(u"overflow"_s).toInt() <= 0);
    // Checked chart by chart as well, since a chart that runs past the view inside a clipping
    // element would not widen the document.
    for (const QJsonValue chart : narrow.value(u"charts"_s).toArray())
        QVERIFY(chart[u"right"_s].toDouble() <= narrow.value(u"width"_s).toDouble());
}

// An assistive technology finds the page's figures in the web view's
// accessibility tree: the charts as graphics named by caption and summary,
// the tables behind them, and the links.
void TestWindowWorkflow::statistics_page_reaches_the_accessibility_bus()
{
    // What a screen reader's arrival on the accessibility bus does.
    QAccessible::setActive(true);
    // The setting is global to the application, so it is taken back however the test ends; the
    // later tests run without it.
    const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
    load(m_export_shapes);
    const ExportStatistics figures = StatisticsCalculator::calculate(records_of(m_export_shapes));
    show_statistics();

    const QString first_month = ExportStatistics::month_label(figures.months.begin()->first);
    const QString longest_title = figures.longest.at(0).title;
    // Declared outside the function that fills them, so that the failure message can name the
    // graphics found in the last try.
    QStringList graphics;
    bool month_row = false;
    bool link = false;
    // Starts from nothing at each try, because the web engine builds its tree bit by bit and the
    // interfaces of one try may be gone by the next. It succeeds when the three charts, a month's
    // row heading and a link to the longest conversation are there together.
    const auto found = [&] {
        QList<QAccessibleInterface*> all;
        collect_accessible(QAccessible::queryAccessibleInterface(m_window->chat_text), all);
        graphics.clear();
        month_row = false;
        link = false;
        for (QAccessibleInterface* node : all) {
            const QString name = node->text(QAccessible::Name);
            if (node->role() == QAccessible::Graphic)
                graphics << name;
            if (node->role() == QAccessible::RowHeader && name == first_month)
                month_row = true;
            if (node->role() == QAccessible::Link && name == longest_title)
                link = true;
        }
        return graphics.size() == 3 && month_row && link;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(found(), qPrintable(graphics.join(u" | "_s)), PAGE_TIMEOUT_MS);
    // The accessible name is the caption followed by the summary. The position in the list is
    // reliable because the tree is walked in document order.
    QVERIFY2(graphics.at(0).startsWith(u"Conversations and messages per month Messages: "_s),
             qPrintable(graphics.at(0)));
    QVERIFY(graphics.at(1).startsWith(u"Models "_s));
    QVERIFY(graphics.at(2).startsWith(u"Messages by weekday and hour Busiest: "_s));
}

// A longest conversation's link shows it as a click on its entry does.
void TestWindowWorkflow::statistics_links_show_their_conversation()
{
    load(m_export_shapes);
    const ConversationList records = records_of(m_export_shapes);
    const ExportStatistics figures = StatisticsCalculator::calculate(records);
    show_statistics();
    // Takes the second longest, so that a link which led to the first one whatever was clicked
    // would be noticed. With no search active, the index is also the row in the list.
    const std::size_t target = figures.longest.at(1).index;
    QVERIFY(click_longest_link(1));

    QTRY_COMPARE_WITH_TIMEOUT(m_window->chat_header->text(), entries().at(qsizetype(target)),
                              PAGE_TIMEOUT_MS);
    // The list follows the link: the entry becomes the current one, as after a click on it.
    QCOMPARE(m_window->conversation_list->currentRow(), int(target));
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records[target], QString())), PAGE_TIMEOUT_MS);
    // Back to the statistics: the figures are kept, the page made anew.
    show_statistics();
    QCOMPARE(statistics_shown().value(u"longest"_s).toArray().size(),
             qsizetype(figures.longest.size()));
}

// The figures are those of the whole list; a conversation the search has
// left out of it is shown under its title, without a label.
void TestWindowWorkflow::statistics_link_to_a_conversation_the_search_left_out()
{
    // The conversation on apples has four messages and the one on bananas has one, so the first
    // link of the statistics leads to the apples, which the search for "banana" leaves out of the
    // list.
    const QJsonArray array{
        conversation(u"Apple orchards"_s, 1700000000,
                     {u"Which apples keep?"_s, u"Late apples keep longest."_s, u"And pears?"_s,
                      u"Pears less so."_s}),
        conversation(u"Banana bread"_s, 1700090000, {u"A banana bread recipe?"_s}),
    };
    const QString path = write_file(u"fruit.json"_s, QJsonDocument(array).toJson());
    load(path);
    m_window->search_bar->setFocus();
    QTest::keyClicks(m_window->search_bar, u"banana"_s);
    QCOMPARE(entries().size(), 1);
    show_statistics();
    const QJsonArray longest = statistics_shown().value(u"longest"_s).toArray();
    // Both conversations are still counted although the list shows just one of them.
    QCOMPARE(longest.size(), 2);

    QVERIFY(click_longest_link(0));
    // The records come with the newest first: the banana bread is dated 1700090000 and the apples
    // 1700000000, so the apples are record 1 although they stand first in the file.
    const ConversationRecord apples = records_of(path).at(1);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->chat_header->text(),
                              ConversationProcessor::generate_title(apples.value()),
                              PAGE_TIMEOUT_MS);
    // Rendered with the search text that is still in the field, as any conversation shown during a
    // search is.
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(apples, u"banana"_s)), PAGE_TIMEOUT_MS);
    // Following the link does not undo the search.
    QCOMPARE(entries().size(), 1);
}

void TestWindowWorkflow::clicking_an_entry_leaves_the_statistics_page()
{
    load(m_export_30);
    show_statistics();
    click_entry(2);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->chat_header->text(), titles_of(m_export_30)[2],
                              PAGE_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records_of(m_export_30)[2], QString())),
                             PAGE_TIMEOUT_MS);
    // The fingerprint does not look for the statistics element, so its absence is checked
    // separately.
    QVERIFY(!has_element(m_window->chat_text->page(), u"main.statistics"_s));
}

// A click on an entry, or a search, before the figures are in: the figures
// that come afterwards do not take the chat area back.
void TestWindowWorkflow::figures_that_arrive_late_leave_the_page_alone()
{
    load(m_export_30);
    const QStringList titles = titles_of(m_export_30);
    // Both clicks in the same turn of the event loop: the figures can only
    // arrive after the second.
    m_window->statistics_button->click();
    click_entry(4);
    // Waits for the calculation itself, which runs in the global thread pool. Its result then
    // still has to be delivered to this thread: the first round of events below does that, and the
    // second handles what the first may have queued.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Compared at once, since by now the late figures have been delivered and have had their
    // chance to change the header.
    QCOMPARE(m_window->chat_header->text(), titles[4]);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page_of(records_of(m_export_30)[4], QString())),
                             PAGE_TIMEOUT_MS);

    // Anew after the next load, whose figures are not known yet: a search
    // that finds nothing shows its notice and keeps it.
    load(m_export_30);
    m_window->statistics_button->click();
    // Set in one step rather than typed, so that no event is handled between the click on the
    // statistics button and the search.
    m_window->search_bar->setText(u"zzqqxx"_s);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The notice of a search without hits is a heading of this level. Waiting for it first makes
    // the next check meaningful, since the page is then known to be in.
    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_window->chat_text->page(), u"h3"_s), PAGE_TIMEOUT_MS);
    QVERIFY(!has_element(m_window->chat_text->page(), u"main.statistics"_s));
    // Still the title that the load put there: neither the search without hits nor the late
    // figures have touched it.
    QCOMPARE(m_window->chat_header->text(), titles[0]);
}

// A new load empties the list the figures were taken from: the statistics
// page stays in view while it runs, as any page does, but its links lead
// nowhere, and the button waits for the load's end.
void TestWindowWorkflow::statistics_links_are_dead_once_a_new_load_starts()
{
    // A load of some seconds, 10 ms per record.
    const QString longer =
        make_export(u"longer.json"_s, {u"--conversations"_s, u"600"_s, u"--seed"_s, u"12"_s});
    QVERIFY(!longer.isEmpty());
    load(m_export_30);
    show_statistics();
    // Kept for the comparison after the click on the link, which must not lead the view to another
    // page.
    const QUrl statistics_page = m_window->chat_text->url();
    choose_file(longer);
    // Some entries have arrived again, so the link's index would already fit a row of the new
    // list. A link that was still followed would show a conversation from the wrong export.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->conversation_list->count() >= 5, LOAD_TIMEOUT_MS);
    QVERIFY(m_window->progress_bar->isVisible());
    QVERIFY(!m_window->statistics_button->isEnabled());

    QVERIFY(click_longest_link(0));
    // The link's click has been handled once an element added after it is there.
    run_js(m_window->chat_text->page(),
           u"document.body.appendChild(document.createElement('hr'))"_s);
    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_window->chat_text->page(), u"hr"_s), PAGE_TIMEOUT_MS);
    // The 600 records take at least six seconds at 10 ms each, which should leave time for the
    // click. If it did not, the test says so instead of passing without having tested anything.
    QVERIFY2(m_window->progress_bar->isVisible(), "the load ended before the link was clicked");
    QCOMPARE(m_window->chat_header->text(), u"Statistics"_s);
    QCOMPARE(m_window->chat_text->url(), statistics_page);

    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Loaded %1 conversations"_s.arg(records_of(longer).size()),
                              LOAD_TIMEOUT_MS);
    // The end of the load makes the statistics available again, now for the new list.
    QVERIFY(m_window->statistics_button->isEnabled());
}

// Links of the same form in a message do nothing: only the statistics
// page's own links are followed.
void TestWindowWorkflow::conversation_links_do_nothing_in_a_conversation()
{
    // The conversation with the link is the newer one and so stands in row 0. The index in its
    // link, 1, belongs to the other conversation and thus exists, so a link that did nothing did
    // not do so for want of a target.
    const QJsonArray array{
        conversation(u"Trap"_s, 1700000000,
                     {u"See [the other one](vellumine://conversation/1)."_s, u"Indeed."_s}),
        conversation(u"Other"_s, 1699000000, {u"Something else."_s}),
    };
    const QString path = write_file(u"trap.json"_s, QJsonDocument(array).toJson());
    load(path);
    const QString page = page_of(records_of(path)[0], QString());
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page), PAGE_TIMEOUT_MS);
    // A statistics page shown once before does not make the link valid.
    show_statistics();
    // Back to the conversation after the statistics page, so that the link is clicked when the
    // window has already had reason to follow links of this form.
    click_entry(0);
    QTRY_VERIFY_WITH_TIMEOUT(shows_page(page), PAGE_TIMEOUT_MS);

    // As with the other link test, the id is set in the live document, finds the link for the
    // click and shows at the end that the page was not replaced.
    run_js(m_window->chat_text->page(),
           u"document.querySelector('.message-content a').id = 'trap'"_s);
    QVERIFY(click_element(m_window->chat_text, u"trap"_s));
    run_js(m_window->chat_text->page(),
           u"document.body.appendChild(document.createElement('hr'))"_s);
    // The script that adds the rule runs after the click has reached the page, so once the rule is
    // there the click has been dealt with. The fingerprint does not look at such elements and
    // still matches.
    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_window->chat_text->page(), u"hr"_s), PAGE_TIMEOUT_MS);
    QVERIFY(shows_page(page));
    QCOMPARE(m_window->chat_header->text(), titles_of(path)[0]);
    QVERIFY(has_element(m_window->chat_text->page(), u"#trap"_s));
}

// Writes a picture of the window with the statistics page of a year of
// conversations to the file named by VELLUMINE_STATISTICS_SCREENSHOT.
void TestWindowWorkflow::screenshot_of_statistics()
{
    const QString target = qEnvironmentVariable("VELLUMINE_STATISTICS_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("set VELLUMINE_STATISTICS_SCREENSHOT to the picture's path to take it");
    // A folder of its own, because the image files of a bare JSON export go beside it and would
    // otherwise mix with the other exports.
    QVERIFY(QDir(m_dir.path()).mkpath(u"year"_s));
    const QString path =
        make_export(u"year/conversations.json"_s,
                    {u"--conversations"_s, u"700"_s, u"--seed"_s, u"24"_s, u"--statistics-shapes"_s,
                     u"--thinking"_s, u"--tools"_s, u"--canvas"_s, u"--voice"_s, u"--attachments"_s,
                     u"--image-files"_s});
    QVERIFY(!path.isEmpty());
    // Loaded as the window takes records in, without the 10 ms per record.
    for (const ConversationRecord& record : records_of(path))
        m_window->add_conversation(record);
    // Called directly, since no loader is there to send its notice. It has to come after the last
    // record, because it is what enables the statistics button.
    m_window->loading_finished();
    // Tall enough for the totals and all three charts where the screen allows.
    const int height = std::min(1480, m_window->screen()->availableGeometry().height() - 80);
    m_window->setGeometry(20, 20, 1280, height);
    show_statistics();
    QTRY_VERIFY_WITH_TIMEOUT(
        run_js(m_window->chat_text->page(), u"document.fonts.status === 'loaded'"_s).toBool(),
        PAGE_TIMEOUT_MS);
    const QImage picture = settled_picture();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(target));
}

namespace {

// The child process of closing_during_a_long_load_ends_the_process_cleanly:
// start-up as the program does it, one load through the file dialog, and a
// close of the window as soon as some entries have arrived.
int run_window_until_closed_during_load(int argc, char** argv, const QString& export_path)
{
    WebEngineStartup::prepare_before_application();
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    // Declared after the application and therefore destroyed before it, once the event loop has
    // ended. That destruction, with the loader still at work, is what the parent test is after.
    Vellumine window;
    window.show();

    ModalAnswer choose([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* name_field = dialog ? dialog->findChild<QLineEdit*>(u"fileNameEdit"_s) : nullptr;
        if (!name_field)
            return false;
        // Set directly and accepted without a click, since the dialog as such is covered by the
        // tests in the parent process.
        name_field->setText(export_path);
        // QFileDialog makes its accept protected, whereas it is public in QDialog, hence the cast.
        // The call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
    // Delayed until the event loop runs, because the click opens a modal dialog and would
    // otherwise hold up the rest of the set-up, including the timer that closes the window.
    QTimer::singleShot(0, &window, [&] {
        QTest::mouseClick(window.findChild<QPushButton*>(u"load_button"_s), Qt::LeftButton);
    });
    QTimer close_when_loading;
    QObject::connect(&close_when_loading, &QTimer::timeout, &window, [&] {
        // Too early to close: the loader has to be well under way. The timer comes back in another
        // 10 ms.
        if (window.conversation_list->count() < 5)
            return;
        // Stopped first, so that no further timeout can write a second report while the window
        // closes.
        close_when_loading.stop();
        // The long export has 200 conversations; with fewer in the list and the progress bar still
        // visible, the loader cannot have finished.
        const bool loading =
            window.progress_bar->isVisible() && window.conversation_list->count() < 200;
        std::fputs(loading ? "closed while loading\n" : "closed after the load\n", stdout);
        // Flushed before the window is closed, so that the parent gets the line even if the
        // process then fails on its way out.
        std::fflush(stdout);
        window.close();
    });
    close_when_loading.start(10);
    // Returns when the last window has been closed, with the exit code that the parent compares
    // with 0.
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before anything of Qt's application is set up, because the child goes through the
    // start-up itself. A variable that is set but empty counts as not set, and the tests run.
    if (const QString export_path = qEnvironmentVariable(CHILD_EXPORT_VARIABLE);
        !export_path.isEmpty())
        return run_window_until_closed_during_load(argc, argv, export_path);

    TestWindowWorkflow::initMain();
    QApplication application(argc, argv);
    // Declared after the application, so that its members, among them the Markdown converter and a
    // window that may be left, are destroyed while the application still exists.
    TestWindowWorkflow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_workflow.moc"
