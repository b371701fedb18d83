// The context menu's actions on one conversation, in the real window with its
// real web view: the PDF is read back with poppler's pdftotext and pdfinfo,
// the Markdown note is compared with the note the Markdown export writes.

#include "ConversationActions.h"
#include "ConversationNote.h"
#include "ConversationProcessor.h"
#include "ExportFiles.h"
#include "ExportFolder.h"
#include "ExportReader.h"
#include "LocalMathJax.h"
#include "MarkdownExport.h"
#include "MediaCopier.h"
#include "PdfPageLayout.h"
#include "Vellumine.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <ExportGenerator.h>
#include <functional>
#include <ModalAnswer.h>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace Qt::StringLiterals;
using namespace WebViewTesting;

namespace {

// Upper limits only: a wait ends as soon as its condition holds.
constexpr int LOAD_TIMEOUT_MS = 60000;
constexpr int PDF_TIMEOUT_MS = 120000;

// Each question opens one of the two conversations, so a PDF with one question and without the
// other shows which conversation was saved.
const QString FIRST_QUESTION = u"Explain the theorem of Pythagoras in plain words, please."_s;
const QString SECOND_QUESTION = u"What grows in a rainforest canopy at night?"_s;
// The last message's formula lies far below the first screen: MathJax
// typesets it last, in idle time.
const QString LAST_FORMULA_TEX = u"\\sqrt{x_{last}}"_s;

// Types `path` into Qt's own file dialog and presses its accepting button.
bool fill_in_file_dialog(QFileDialog* dialog, const QString& path)
{
    // The field is found by the object name it has inside Qt's own dialog. A native dialog has no
    // such child, which is why initMain() turns those off.
    auto* name_field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (name_field == nullptr || buttons == nullptr)
        return false;
    // Everything in the field is selected, so that the pasted path replaces a suggested name
    // instead of being added to it.
    name_field->setFocus();
    name_field->selectAll();
    // Pasted whole: typed key by key, the dialog walks into every folder of
    // the path as its name completes.
    QGuiApplication::clipboard()->setText(path);
    QTest::keySequence(name_field, QKeySequence::Paste);
    // Pasting may open the completer's list of names. It is hidden first, so that no popup lies
    // over the dialog when the button is clicked.
    if (QCompleter* completer = name_field->completer(); completer && completer->popup())
        completer->popup()->hide();
    // A dialog for opening has an Open button and one for saving a Save button; button() returns
    // null for the one that is absent.
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    if (accept == nullptr)
        accept = buttons->button(QDialogButtonBox::Save);
    if (accept == nullptr)
        return false;
    QTest::mouseClick(accept, Qt::LeftButton);
    // True means that the button was clicked, not that the dialog accepted the path.
    return true;
}

// One entry of a conversation's mapping. The whole text is the only part of the content, and
// `parent` and `children` must name the IDs of neighbouring entries for the chain to hold.
QJsonObject message_node(const QString& id, const QString& parent, const QString& role,
                         const QString& text, int time, const QJsonArray& children)
{
    return QJsonObject{
        {u"id"_s, id},
        {u"parent"_s, parent},
        {u"children"_s, children},
        {u"message"_s, QJsonObject{{u"author"_s, QJsonObject{{u"role"_s, role}}},
                                   {u"create_time"_s, time},
                                   {u"content"_s, QJsonObject{{u"content_type"_s, u"text"_s},
                                                              {u"parts"_s, QJsonArray{text}}}}}}};
}

// A conversation whose messages are `texts`, user and assistant in turn.
QJsonObject conversation(const QString& title, int time, const QStringList& texts)
{
    // The root carries no message and always names "m0" as its child, so `texts` must hold at
    // least one message.
    QJsonObject mapping{
        {u"root"_s, QJsonObject{{u"id"_s, u"root"_s}, {u"children"_s, QJsonArray{u"m0"_s}}}}};
    // Links the messages into one unbranched chain. With two texts, m0 has the parent root and the
    // child m1, and m1 has the parent m0 and no children.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString id = u"m%1"_s.arg(i);
        const QJsonArray children =
            i + 1 < texts.size() ? QJsonArray{u"m%1"_s.arg(i + 1)} : QJsonArray{};
        // Even indexes are the user's and odd ones the assistant's. Each message is a second later
        // than the one before it.
        mapping[id] = message_node(id, i == 0 ? u"root"_s : u"m%1"_s.arg(i - 1),
                                   i % 2 == 0 ? u"user"_s : u"assistant"_s, texts.at(i),
                                   time + int(i), children);
    }
    // The current node is the last message, the end of the chain.
    return QJsonObject{{u"title"_s, title},
                       {u"create_time"_s, time},
                       {u"mapping"_s, mapping},
                       {u"current_node"_s, u"m%1"_s.arg(texts.size() - 1)}};
}

// Two conversations: the newest (row 0) a long one with a formula in nearly
// every message, the other short.
QByteArray formulas_export()
{
    QStringList texts{FIRST_QUESTION,
                      u"In a right triangle $a^2 + b^2 = c^2$, where $c$ is the hypotenuse."_s};
    // Starts at 2 because two texts are there already, so a step's number is also its message's
    // index: "Step 69" is m69. One arg() call fills every %1, so step 4 reads x_{4} = \frac{4}{2}.
    for (int i = 2; i < 70; ++i) {
        texts << u"Step %1: $x_{%1} = \\frac{%1}{2}$, and then\n\n$$\\sum_{k=1}^{%1} k = "
                 u"\\frac{%1(%1+1)}{2}$$"_s.arg(i);
    }
    texts << u"Finally $%1$ ends it."_s.arg(LAST_FORMULA_TEX);
    // The greater creation time puts Pythagoras in row 0. The other title has a colon, a slash and
    // a question mark, which the save dialog's suggested name must do without.
    const QJsonArray conversations{
        conversation(u"Pythagoras"_s, 1700100000, texts),
        conversation(u"Rainforest: canopy / night?"_s, 1700000000,
                     {SECOND_QUESTION, u"Epiphytes, mostly, and a lot of frogs."_s})};
    return QJsonDocument(conversations).toJson();
}

// pdftotext breaks lines where the page does. With each run of white space made one space, a
// sentence that wraps in the PDF can still be found whole.
QString normalized_space(QString text)
{
    return text.replace(QRegularExpression(u"\\s+"_s), u" "_s).trimmed();
}

// What a poppler tool prints for `file`; a null string when it failed.
QString poppler(const QString& tool, const QStringList& arguments)
{
    // A tool that does not start, runs longer than a minute, crashes or exits with another code
    // than 0 counts as failed. One still running is ended when `process` is destroyed.
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Empty both for an empty file and for one that cannot be opened, so callers that need the file to
// exist check that separately or compare with content known not to be empty.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files below `folder`, as paths relative to it, sorted.
QStringList files_under(const QString& folder)
{
    QStringList files;
    // Hidden files are listed, so that a leftover temporary file would be noticed. Linked folders
    // are not entered, which the test with links in place of the note's folders relies on.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Captures the path in links such as "![](images/a.png)" and "[b](attachments/b.pdf)". Links to
// other places do not match.
const QRegularExpression FILE_LINK(u"\\]\\(((?:images|audio|attachments)/[^)]+)\\)"_s);

// A note may link one file several times while the file exists once on disk. Without duplicates
// and sorted, the result can be compared with files_under().
QStringList file_links(const QString& note)
{
    QStringList links;
    for (const QRegularExpressionMatch& match : FILE_LINK.globalMatch(note))
        links << match.captured(1);
    links.removeDuplicates();
    links.sort();
    return links;
}

// The exported `note` as it reads without its files: images and recordings
// gone, attachments named without a link, and a message that showed nothing
// but files gone with its heading.
QString without_files(const QString& note)
{
    QString text = note;
    // Removes an image or recording that starts a line, together with the blank line after it.
    // This must come before the headings are looked at, because it is what leaves some of them
    // with nothing below.
    text.replace(QRegularExpression(u"^(?:!\\[\\]|\\[Recording\\])\\([^)]*\\)\n\n"_s,
                                    QRegularExpression::MultilineOption),
                 QString());
    // "[Report](attachments/report.pdf)" becomes "Report".
    text.replace(QRegularExpression(u"\\[([^\\]]*)\\]\\(attachments/[^)]*\\)"_s), u"\\1"_s);
    // A message's heading names its sender and time.
    const QString heading = u"## [^\n]* @ \\d\\d:\\d\\d:\\d\\d\n"_s;
    // Drops a heading that is followed by a blank line and then by another heading or the end of
    // the text. The next heading is only looked at, not consumed, so several empty messages in a
    // row all go. In multiline mode `$` matches at every line end; the check after it limits it to
    // the end of the text.
    text.replace(QRegularExpression(u"^"_s + heading + u"\n(?="_s + heading + u"|$(?![\\s\\S]))"_s,
                                    QRegularExpression::MultilineOption),
                 QString());
    return text;
}

} // namespace

// The exports are written once and only read afterwards, while every test gets a window of its
// own. In that window the save dialog is replaced by a function that notes what it was asked and
// returns m_answer, so a test sets m_answer before it triggers an action.
class TestConversationActions final : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which is when Qt WebEngine
    // has to be prepared.
    static void initMain()
    {
        WebEngineStartup::prepare_before_application();
        // Qt's own file dialog, which the test can find and fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void list_entry_menu_offers_the_three_actions();
    void page_menu_adds_them_to_the_views_own();
    void statistics_page_menu_has_no_conversation_actions();
    void page_of_an_earlier_load_has_no_conversation_actions();
    void pdf_holds_the_conversation_data();
    void pdf_holds_the_conversation();
    void pdf_shows_formulas_far_down_typeset();
    void pdf_holds_every_image_of_the_page();
    void save_dialog_suggests_the_title_made_safe_data();
    void save_dialog_suggests_the_title_made_safe();
    void file_that_cannot_be_written_is_reported_in_a_box_data();
    void file_that_cannot_be_written_is_reported_in_a_box();
    void exported_note_is_the_markdown_exports_note_data();
    void exported_note_is_the_markdown_exports_note();
    void note_among_the_users_files_replaces_none_data();
    void note_among_the_users_files_replaces_none();
    void copied_note_is_the_note_without_files_data();
    void copied_note_is_the_note_without_files();

private:
    void load(const QString& path);
    QString status() const { return m_window->statusBar()->currentMessage(); }
    // Opens the context menu of the list entry in `row`, or of the page.
    QMenu* list_menu(int row);
    QMenu* page_menu();
    static QStringList texts_of(const QMenu* menu);
    static bool trigger(QMenu* menu, QStringView text);
    // Saves the PDF through `menu`'s action to `path`; its text, or a null
    // string when none was written.
    QString save_pdf(QMenu* menu, const QString& path);
    // The note that the Markdown export writes for row `row` of `path`'s
    // list, written into `folder`.
    QString export_note(const QString& path, int row, const QString& folder);
    // The row of `path`'s list whose exported note links the most files.
    int row_with_most_files(const QString& path);

    QTemporaryDir m_dir;
    QString m_formulas;
    QString m_plain;
    // A zip archive generated with images, recordings and attachments; the other two exports are
    // plain JSON files.
    QString m_files;
    std::unique_ptr<Vellumine> m_window;
    // The window's own function for choosing a path, kept so that a test of the real dialog can
    // put it back.
    ConversationActions::SavePathChooser m_window_chooser;
    // What the replaced save dialog was asked, and answers.
    QString m_caption;
    QString m_suggested;
    QString m_filter;
    QString m_answer;
};

void TestConversationActions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_formulas = m_dir.filePath(u"formulas.json"_s);
    QFile formulas(m_formulas);
    QVERIFY(formulas.open(QIODevice::WriteOnly));
    formulas.write(formulas_export());
    // Closed here so that the content is on disk before a window reads it.
    formulas.close();
    m_plain = m_dir.filePath(u"plain.json"_s);
    // Eight conversations are asked for, which covers rows 2 and 3 that tests take from this
    // export. The seed is fixed, as the one below is.
    QVERIFY(ExportGenerator::write(m_plain, {u"--conversations"_s, u"8"_s, u"--seed"_s, u"5"_s}));
    m_files = m_dir.filePath(u"files.zip"_s);
    QVERIFY(
        ExportGenerator::write(m_files, {u"--conversations"_s, u"16"_s, u"--seed"_s, u"21"_s,
                                         u"--image-files"_s, u"--voice"_s, u"--attachments"_s}));
}

void TestConversationActions::init()
{
    m_window = std::make_unique<Vellumine>();
    m_window_chooser = m_window->conversation_actions->choose_save_path;
    // Answers at once, without a dialog. It captures the test object, which outlives the window
    // because cleanup() destroys that after each test.
    m_window->conversation_actions->choose_save_path =
        [this](const QString& caption, const QString& suggested, const QString& filter,
               QLatin1StringView) {
            m_caption = caption;
            m_suggested = suggested;
            m_filter = filter;
            return m_answer;
        };
    // Cleared so that nothing a previous test left behind can satisfy a check or serve as a path.
    m_caption.clear();
    m_suggested.clear();
    m_answer.clear();
    m_window->show();
    // The tests send mouse events to places in the window, so it has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestConversationActions::cleanup()
{
    // Tests that only read a context menu leave it open. It is closed before the window it belongs
    // to is destroyed.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    m_window.reset();
}

// Loads an export as a user does, through the button and the file dialog, and returns once the
// first conversation's page is loaded.
void TestConversationActions::load(const QString& path)
{
    // Set up before the click, because the dialog is modal: the click below returns only after the
    // dialog has been dealt with.
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        return dialog != nullptr && fill_in_file_dialog(dialog, path);
    });
    // The window shows row 0 at the end of the load.
    QSignalSpy loaded(m_window->chat_text, &QWebEngineView::loadFinished);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"load_button"_s), Qt::LeftButton);
    QVERIFY(answer.answered());
    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(u"Loaded "_s), LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, LOAD_TIMEOUT_MS);
}

QMenu* TestConversationActions::list_menu(int row)
{
    QListWidget* list = m_window->conversation_list;
    // The entry is scrolled into view first, because its rectangle is given in viewport
    // coordinates and would otherwise lie outside the visible part.
    list->scrollToItem(list->item(row));
    const QPoint position = list->visualItemRect(list->item(row)).center();
    // The event is built by hand and sent to the viewport, the widget whose coordinates `position`
    // is in. It also needs the same point in screen coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, position,
                            list->viewport()->mapToGlobal(position));
    QApplication::sendEvent(list->viewport(), &event);
    // The condition stores the popup as it tests for it. When no menu appears in time, the result
    // is null.
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000);
    return menu;
}

QMenu* TestConversationActions::page_menu()
{
    QWebEngineView* view = m_window->chat_text;
    // A web view's page is drawn by a child widget, its focus proxy, and that widget takes the
    // mouse events. The view itself is used only while there is no proxy.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint position(view->width() / 2, view->height() / 2);
    QTest::mouseMove(target, position);
    QTest::mouseClick(target, Qt::RightButton, {}, position);
    // Waits longer than list_menu(), because the click first goes to the page's own process and
    // the menu comes up only after its reply.
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 10000);
    return menu;
}

// Keeps the order of the menu, which the tests compare. Separators are left out, as they have no
// text to compare.
QStringList TestConversationActions::texts_of(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// Needs the exact text, ellipsis included, and an enabled action. False means that nothing was
// clicked.
bool TestConversationActions::trigger(QMenu* menu, QStringView text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text && action->isEnabled()) {
            // Clicked as a user clicks it, where the menu shows it.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

QString TestConversationActions::save_pdf(QMenu* menu, const QString& path)
{
    // The menu helpers return null when no menu came up; that becomes a failed save here.
    if (menu == nullptr)
        return {};
    // Set before the action is triggered, since the replaced save dialog reads it during the
    // action.
    m_answer = path;
    QSignalSpy finished(m_window->conversation_actions, &ConversationActions::pdf_finished);
    // The count is looked at first because wait() only notices a new signal: one already sent
    // during the click would otherwise be waited for until the timeout.
    if (!trigger(menu, ConversationActions::SAVE_AS_PDF) ||
        !(finished.count() > 0 || finished.wait(PDF_TIMEOUT_MS)))
        return {};
    // The signal's second argument is an error text, empty on success.
    if (!finished.first().at(1).toString().isEmpty())
        return {};
    // The "-" makes pdftotext print the text instead of writing a file.
    return poppler(u"pdftotext"_s, {path, u"-"_s});
}

// Runs the Markdown export without the window, to get a reference for what the window writes. All
// conversations are exported into `folder` with their files, and only the note of `row` is
// returned; a failed export gives a null string.
QString TestConversationActions::export_note(const QString& path, int row, const QString& folder)
{
    const ConversationList records = ExportReader::read_file(path).conversations;
    // One title for each record, in the same order, because the export takes the two lists side by
    // side.
    QStringList titles;
    for (const ConversationRecord& record : records)
        titles << ConversationProcessor::generate_title(record.value());
    ExportFiles files(path);
    const ExportFolder output(folder);
    MediaCopier copier(files, output);
    QString error;
    if (!MarkdownExport(output).write(records, titles, copier, copier, false, {}, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    // File names come in the order of the records, so a row of the list is also an index here. The
    // tests rely on this when they compare a row's note.
    return QString::fromUtf8(
        read_all(QDir(folder).filePath(MarkdownExport::file_names(records).at(row))));
}

int TestConversationActions::row_with_most_files(const QString& path)
{
    const QString folder = m_dir.filePath(u"most-files"_s);
    // Several tests call this function and use the same folder, so what an earlier call left is
    // removed first.
    QDir(folder).removeRecursively();
    const ConversationList records = ExportReader::read_file(path).conversations;
    // The row does not matter: the export writes every note, and the returned one is ignored.
    export_note(path, 0, folder);
    const QStringList names = MarkdownExport::file_names(records);
    // Only a row with more links than the best so far replaces it. With 0, 3, 3 and 2 links the
    // result is row 1, and -1 means that no note links a file.
    int best = -1;
    qsizetype most = 0;
    for (int row = 0; row < names.size(); ++row) {
        const qsizetype links =
            file_links(QString::fromUtf8(read_all(QDir(folder).filePath(names.at(row))))).size();
        if (links > most) {
            most = links;
            best = row;
        }
    }
    return best;
}

void TestConversationActions::list_entry_menu_offers_the_three_actions()
{
    load(m_plain);
    // Row 2 is not the conversation shown after loading, which is row 0.
    QMenu* menu = list_menu(2);
    QVERIFY(menu != nullptr);
    QCOMPARE(texts_of(menu),
             (QStringList{u"Save as PDF…"_s, u"Export as Markdown…"_s, u"Copy as Markdown"_s}));
}

void TestConversationActions::page_menu_adds_them_to_the_views_own()
{
    load(m_plain);
    QMenu* menu = page_menu();
    QVERIFY(menu != nullptr);
    const QStringList texts = texts_of(menu);
    // With only the three actions in the menu the comparison below would pass as well, so this
    // makes sure that the view's own entries are still there.
    QVERIFY2(texts.size() > 3, qPrintable(texts.join(u", "_s)));
    QCOMPARE(texts.mid(texts.size() - 3),
             (QStringList{u"Save as PDF…"_s, u"Export as Markdown…"_s, u"Copy as Markdown"_s}));
}

void TestConversationActions::statistics_page_menu_has_no_conversation_actions()
{
    load(m_plain);
    // Created after load(), so that it sees the statistics page load and not the conversation's.
    QSignalSpy loaded(m_window->chat_text, &QWebEngineView::loadFinished);
    QTest::mouseClick(m_window->statistics_button, Qt::LeftButton);
    QVERIFY(loaded.wait(LOAD_TIMEOUT_MS));
    QCOMPARE(m_window->chat_header->text(), u"Statistics"_s);
    QMenu* menu = page_menu();
    QVERIFY(menu != nullptr);
    QVERIFY(!texts_of(menu).contains(u"Save as PDF…"_s));
}

// A new load empties the list; the page it leaves in view no longer holds
// its export in memory, so it has nothing to save.
void TestConversationActions::page_of_an_earlier_load_has_no_conversation_actions()
{
    load(m_plain);
    // Compared after the failed load, to make sure the menu is opened on the earlier page and not
    // on a new one.
    const QUrl shown = m_window->chat_text->url();
    const QString broken = m_dir.filePath(u"broken.json"_s);
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // JSON that breaks off in the middle, so that reading it fails.
    file.write("[{\"mapping\": ");
    file.close();
    // Two answers wait at the same time. Each returns false for a dialog of the wrong type and so
    // leaves the file dialog or the error box to the other.
    ModalAnswer error_box([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        box->accept();
        return true;
    });
    ModalAnswer dialog([&](QWidget* modal) {
        auto* file_dialog = qobject_cast<QFileDialog*>(modal);
        return file_dialog != nullptr && fill_in_file_dialog(file_dialog, broken);
    });
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"load_button"_s), Qt::LeftButton);
    // The error box may come up only after the click has returned, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(error_box.answered(), LOAD_TIMEOUT_MS);
    QCOMPARE(m_window->conversation_list->count(), 0);
    QCOMPARE(m_window->chat_text->url(), shown);
    QMenu* menu = page_menu();
    QVERIFY(menu != nullptr);
    QVERIFY(!texts_of(menu).contains(u"Save as PDF…"_s));
}

void TestConversationActions::pdf_holds_the_conversation_data()
{
    QTest::addColumn<bool>("from_the_page");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("first_message");
    QTest::addColumn<QString>("other_message");
    QTest::newRow("shown conversation, from the page's menu")
        << true << 0 << FIRST_QUESTION << SECOND_QUESTION;
    QTest::newRow("shown conversation, from its list entry")
        << false << 0 << FIRST_QUESTION << SECOND_QUESTION;
    // Row 1 is not on screen after loading. The checks of the current row and the header at the
    // end show that the action brought it up.
    QTest::newRow("another list entry, shown first")
        << false << 1 << SECOND_QUESTION << FIRST_QUESTION;
}

void TestConversationActions::pdf_holds_the_conversation()
{
    QFETCH(bool, from_the_page);
    QFETCH(int, row);
    QFETCH(QString, first_message);
    QFETCH(QString, other_message);
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("No pdftotext: scripts/install-dependencies.sh --tests installs poppler-utils");
    load(m_formulas);
    // Row and menu are both part of the name, so each data row writes its own file:
    // conversation-0-1.pdf, conversation-0-0.pdf and conversation-1-0.pdf.
    const QString path = m_dir.filePath(u"conversation-%1-%2.pdf"_s.arg(row).arg(from_the_page));

    // A failed save gives a null string, which contains no question and so fails the next check.
    const QString text =
        normalized_space(save_pdf(from_the_page ? page_menu() : list_menu(row), path));
    QVERIFY2(text.contains(first_message), qPrintable(text.left(300)));
    QVERIFY(!text.contains(other_message));
    QCOMPARE(status(), u"Saved PDF to %1"_s.arg(QDir::toNativeSeparators(path)));
    // Saving shows the conversation in the window first, so its list entry is the current one and
    // the header has its title.
    QCOMPARE(m_window->conversation_list->currentRow(), row);
    QCOMPARE(m_window->chat_header->text(), m_window->conversation_list->item(row)->text());

    // The paper of the machine's locale.
    const QSizeF paper = PdfPageLayout::for_locale().pageSize().size(QPageSize::Point);
    // pdfinfo prints a line such as "Page size: 595.276 x 841.89 pts (A4)", from which the two
    // numbers are taken.
    const QRegularExpressionMatch size =
        QRegularExpression(u"Page size:\\s+([\\d.]+) x ([\\d.]+) pts"_s)
            .match(poppler(u"pdfinfo"_s, {path}));
    QVERIFY(size.hasMatch());
    // Rounded to whole points, since the PDF may hold fractions where Qt's page size has none:
    // 595.276 and 595 both give 595.
    QCOMPARE(qRound(size.captured(1).toDouble()), qRound(paper.width()));
    QCOMPARE(qRound(size.captured(2).toDouble()), qRound(paper.height()));
}

void TestConversationActions::pdf_shows_formulas_far_down_typeset()
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("No pdftotext: scripts/install-dependencies.sh --tests installs poppler-utils");
    if (LocalMathJax::directory().isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    load(m_formulas);
    // Asked at once, while MathJax has typeset the first screen at most.
    const QString text = save_pdf(page_menu(), m_dir.filePath(u"formulas.pdf"_s));
    // Words from the last two messages. Without them the check for leftover TeX would also pass on
    // a PDF that is cut short.
    QVERIFY(text.contains(u"Finally"_s));
    QVERIFY(text.contains(u"Step 69"_s));
    // TeX left as text would be there as typed; the last formula, typeset,
    // shows its root sign.
    for (const QString& tex : {u"\\frac"_s, u"\\sqrt"_s, u"$$"_s, u"x_{"_s})
        QVERIFY2(!text.contains(tex), qPrintable(tex));
    QVERIFY(text.contains(u"√"_s));
}

// The page's images load as they come into view; the PDF is never
// scrolled, and holds each all the same.
void TestConversationActions::pdf_holds_every_image_of_the_page()
{
    if (QStandardPaths::findExecutable(u"pdfimages"_s).isEmpty())
        QSKIP("No pdfimages: scripts/install-dependencies.sh --tests installs poppler-utils");
    const int row = row_with_most_files(m_files);
    QVERIFY(row >= 0);
    const QString reference = m_dir.filePath(u"images-reference"_s);
    const QString note = export_note(m_files, row, reference);
    // Each image of the page by its size in pixels, as the PDF keeps it.
    QStringList expected;
    // Narrower than FILE_LINK, because recordings and attachments are not pictures of the note.
    static const QRegularExpression image_link(u"!\\[\\]\\((images/[^)]+)\\)"_s);
    // Goes through every link, repeated ones too, so an image shown twice is expected twice in the
    // PDF.
    for (const QRegularExpressionMatch& match : image_link.globalMatch(note)) {
        // Only the size is asked for, so the picture need not be decoded. Files whose size Qt
        // cannot tell are left out of the comparison.
        const QSize size = QImageReader(QDir(reference).filePath(match.captured(1))).size();
        if (size.isValid())
            expected << u"%1x%2"_s.arg(size.width()).arg(size.height());
    }
    // With nothing expected, the loop at the end would pass without checking anything.
    QVERIFY(!expected.isEmpty());

    load(m_files);
    const QString path = m_dir.filePath(u"images.pdf"_s);
    QVERIFY(!save_pdf(list_menu(row), path).isNull());
    // pdfimages lists every picture the PDF draws (the players of the
    // recordings too), a line each after its table's two head lines.
    QStringList drawn;
    const QStringList lines =
        poppler(u"pdfimages"_s, {u"-list"_s, path}).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(2)) {
        const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
        // The third column is the type, which sets pictures apart from their masks; width and
        // height follow. A line starting "1 0 image 640 480" gives "640x480".
        if (columns.size() > 4 && columns.at(2) == u"image"_s)
            drawn << columns.at(3) + u'x' + columns.at(4);
    }
    for (const QString& size : expected) {
        // Each expected picture uses up one drawn picture of its size, so two of 640x480 need two
        // in the PDF. Other pictures may remain.
        QVERIFY2(drawn.removeOne(size), qPrintable(size));
    }
}

void TestConversationActions::save_dialog_suggests_the_title_made_safe_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("suggested_name");
    QTest::addColumn<QString>("typed_name");
    QTest::addColumn<QString>("written_name");
    // The name is typed without a suffix, and the file written must have ".pdf" added. Both rows
    // save "Rainforest: canopy / night?", so the suggestion has hyphens in place of the
    // punctuation and spaces.
    QTest::newRow("PDF") << ConversationActions::SAVE_AS_PDF.toString() << u"Save as PDF"_s
                         << u"Rainforest-canopy-night.pdf"_s << u"typed"_s << u"typed.pdf"_s;
    // The name typed here already ends in ".md" and must be kept as it is, without a second
    // suffix.
    QTest::newRow("Markdown") << ConversationActions::EXPORT_AS_MARKDOWN.toString()
                              << u"Export as Markdown"_s << u"Rainforest-canopy-night.md"_s
                              << u"typed-note.md"_s << u"typed-note.md"_s;
}

// The window's own save dialog, not the test's stand-in.
void TestConversationActions::save_dialog_suggests_the_title_made_safe()
{
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, suggested_name);
    QFETCH(QString, typed_name);
    QFETCH(QString, written_name);
    m_window->conversation_actions->choose_save_path = m_window_chooser;
    load(m_formulas);
    const QString folder = m_dir.filePath(u"dialog-"_s + written_name);
    QVERIFY(QDir().mkpath(folder));

    QString seen_caption;
    QString seen_suggestion;
    bool saves = false;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return false;
        // Read before the dialog is filled in, because that overwrites the suggested name and
        // closes the dialog.
        seen_caption = dialog->windowTitle();
        seen_suggestion = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        saves = dialog->acceptMode() == QFileDialog::AcceptSave;
        return fill_in_file_dialog(dialog, QDir(folder).filePath(typed_name));
    });
    // Created before the action is triggered, so that the signal cannot be missed. Only the PDF
    // row waits for it.
    QSignalSpy finished(m_window->conversation_actions, &ConversationActions::pdf_finished);
    QVERIFY(trigger(list_menu(1), action));
    QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), 10000);
    QCOMPARE(seen_caption, caption);
    QCOMPARE(seen_suggestion, suggested_name);
    QVERIFY(saves);
    if (written_name.endsWith(u".pdf"_s))
        QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    // A file that does not exist has size 0 too, so this one check covers a missing file and an
    // empty one.
    QTRY_VERIFY(QFileInfo(QDir(folder).filePath(written_name)).size() > 0);
}

void TestConversationActions::file_that_cannot_be_written_is_reported_in_a_box_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("title");
    QTest::newRow("PDF") << ConversationActions::SAVE_AS_PDF.toString() << u"conversation.pdf"_s
                         << u"Save as PDF"_s;
    QTest::newRow("Markdown") << ConversationActions::EXPORT_AS_MARKDOWN.toString()
                              << u"conversation.md"_s << u"Export as Markdown"_s;
}

void TestConversationActions::file_that_cannot_be_written_is_reported_in_a_box()
{
    QFETCH(QString, action);
    QFETCH(QString, file_name);
    QFETCH(QString, title);
    load(m_plain);
    // Compared at the end: a failed save must not leave a message in the status bar that claims
    // success.
    const QString status_before = status();
    QString seen_title;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        seen_title = box->windowTitle();
        box->accept();
        return true;
    });
    // The folder does not exist, so no file can be created at this path.
    m_answer = m_dir.filePath(u"no-such-folder/"_s + file_name);
    QVERIFY(trigger(page_menu(), action));
    // Allows as much time as a whole PDF takes, because the error may come up only once the PDF
    // has been made.
    QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), PDF_TIMEOUT_MS);
    QCOMPARE(seen_title, title);
    QVERIFY(!QFileInfo::exists(m_answer));
    QCOMPARE(status(), status_before);
}

void TestConversationActions::exported_note_is_the_markdown_exports_note_data()
{
    QTest::addColumn<bool>("with_files");
    QTest::newRow("without files") << false;
    QTest::newRow("with images, recordings and attachments") << true;
}

void TestConversationActions::exported_note_is_the_markdown_exports_note()
{
    QFETCH(bool, with_files);
    const QString path = with_files ? m_files : m_plain;
    // In the plain export row 3 is as good as any other. In the other export the row with the most
    // links puts the most copying to the test.
    const int row = with_files ? row_with_most_files(path) : 3;
    QVERIFY(row >= 0);
    const QString reference = m_dir.filePath(u"reference-%1"_s.arg(with_files));
    const QString expected = export_note(path, row, reference);
    QVERIFY(!expected.isEmpty());
    const QStringList links = file_links(expected);
    // Guards the test data: the plain note must link nothing and the other at least one file, or
    // the two rows would test the same thing.
    QCOMPARE(links.isEmpty(), !with_files);

    load(path);
    const QString folder = m_dir.filePath(u"single-note-%1"_s.arg(with_files));
    QVERIFY(QDir().mkpath(folder));
    // Not the suggested name, so the test also shows that the chosen one is used, space included.
    m_answer = QDir(folder).filePath(u"my note.md"_s);
    QVERIFY(trigger(list_menu(row), ConversationActions::EXPORT_AS_MARKDOWN));
    QTRY_VERIFY(status().startsWith(u"Saved Markdown note to "_s));
    QCOMPARE(m_caption, u"Export as Markdown"_s);
    // The suggestion must be the very name the Markdown export gives this conversation's note.
    QCOMPARE(QFileInfo(m_suggested).fileName(),
             MarkdownExport::file_names(ExportReader::read_file(path).conversations).at(row));

    QCOMPARE(QString::fromUtf8(read_all(m_answer)), expected);
    // Beside it exactly the files it links, as the export copied them.
    QStringList beside = QStringList{u"my note.md"_s} + links;
    // Sorted like the result of files_under(), so that a missing file and a surplus one both show
    // up as a difference.
    beside.sort();
    QCOMPARE(files_under(folder), beside);
    // The names agree by now; this compares the content of each copy with the one the export made.
    for (const QString& link : links)
        QCOMPARE(read_all(QDir(folder).filePath(link)), read_all(QDir(reference).filePath(link)));
}

void TestConversationActions::note_among_the_users_files_replaces_none_data()
{
    QTest::addColumn<QString>("there");
    QTest::addColumn<bool>("written");
    // Each of the note's folders a link to a folder elsewhere, as
    // ~/Documents/images may lead to ~/Pictures.
    QTest::newRow("links in place of its folders") << u"links"_s << false;
    QTest::newRow("another file in place of a copy") << u"other file"_s << false;
    QTest::newRow("its own copies, exported before") << u"same note"_s << true;
}

void TestConversationActions::note_among_the_users_files_replaces_none()
{
    QFETCH(QString, there);
    QFETCH(bool, written);
    const int row = row_with_most_files(m_files);
    QVERIFY(row >= 0);
    const QString reference = m_dir.filePath(u"reference-among-%1"_s.arg(there));
    // The files the note is going to need, known beforehand so that obstacles can be put exactly
    // where their copies would go.
    const QStringList links = file_links(export_note(m_files, row, reference));
    QVERIFY(!links.isEmpty());
    const QTemporaryDir folder;
    const QTemporaryDir elsewhere;
    QVERIFY(folder.isValid() && elsewhere.isValid());
    // Filled only for the row with links, so the loop over it near the end does nothing for the
    // other rows.
    QStringList link_names;
    if (there == u"links"_s) {
        // Takes the first part of the path: "images/a.png" gives "images".
        for (const QString& link : links)
            link_names << link.section(u'/', 0, 0);
        link_names.removeDuplicates();
        for (const QString& name : link_names) {
            // The folder that each link leads to starts out empty. If it holds something later, a
            // copy was written through the link.
            QVERIFY(QDir(elsewhere.path()).mkdir(name));
            QVERIFY(QFile::link(QDir(elsewhere.path()).filePath(name),
                                QDir(folder.path()).filePath(name)));
        }
    } else if (there == u"other file"_s) {
        QVERIFY(QDir(folder.path()).mkpath(links.first().section(u'/', 0, 0)));
        // Takes the place of the first file the note links, with content that differs from the
        // copy.
        QFile mine(QDir(folder.path()).filePath(links.first()));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        QVERIFY(mine.write("mine") == 4);
    } else {
        // Exports into the note's folder beforehand, so that the files the note links are already
        // there with the same content.
        QVERIFY(export_note(m_files, row, folder.path()).size() > 0);
    }

    load(m_files);
    QString box_text;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        box_text = box->text();
        box->accept();
        return true;
    });
    m_answer = QDir(folder.path()).filePath(u"note.md"_s);
    QVERIFY(trigger(list_menu(row), ConversationActions::EXPORT_AS_MARKDOWN));
    if (written) {
        QTRY_VERIFY(status().startsWith(u"Saved Markdown note to "_s));
        // Identical copies are no conflict, so no box may have come up.
        QVERIFY(!answer.answered());
        for (const QString& link : links)
            QCOMPARE(read_all(QDir(folder.path()).filePath(link)),
                     read_all(QDir(reference).filePath(link)));
        return;
    }
    QTRY_VERIFY(answer.answered());
    // The box has to say that what was in the way was kept.
    QVERIFY2(box_text.contains(u"left as it is"_s), qPrintable(box_text));
    for (const QString& name : link_names) {
        // The link must still be a link, not replaced by a real folder, and nothing may have been
        // written to where it leads.
        QVERIFY(QFileInfo(QDir(folder.path()).filePath(name)).isSymLink());
        QVERIFY(QDir(QDir(elsewhere.path()).filePath(name)).isEmpty());
    }
    // files_under() does not enter linked folders, so the note is the only file it finds. In the
    // other case the user's file must still have its own content.
    if (there == u"links"_s)
        QCOMPARE(files_under(folder.path()), QStringList{u"note.md"_s});
    else
        QCOMPARE(read_all(QDir(folder.path()).filePath(links.first())), QByteArray("mine"));
    // The note is written all the same, the copies it lacks named in the box.
    QVERIFY(QFileInfo::exists(m_answer));
}

void TestConversationActions::copied_note_is_the_note_without_files_data()
{
    // Uses the same two data rows as the test of the exported note.
    exported_note_is_the_markdown_exports_note_data();
}

void TestConversationActions::copied_note_is_the_note_without_files()
{
    QFETCH(bool, with_files);
    const QString path = with_files ? m_files : m_plain;
    const int row = with_files ? row_with_most_files(path) : 3;
    QVERIFY(row >= 0);
    const QString exported = export_note(path, row, m_dir.filePath(u"copy-%1"_s.arg(with_files)));
    QVERIFY(!exported.isEmpty());

    load(path);
    // Loading pasted the export's path by way of the clipboard. Without clearing it, the wait for
    // some text further down would end at once on that path.
    QGuiApplication::clipboard()->clear();
    // From the page's menu, the conversation shown first.
    m_window->conversation_list->setCurrentRow(row);
    QSignalSpy loaded(m_window->chat_text, &QWebEngineView::loadFinished);
    // Called directly, as a selection made in the list would be, and followed by a wait for the
    // new page, because the menu acts on the page in view.
    m_window->on_conversation_selected(m_window->conversation_list->item(row));
    QVERIFY(loaded.wait(LOAD_TIMEOUT_MS));
    QVERIFY(trigger(page_menu(), ConversationActions::COPY_AS_MARKDOWN));
    QTRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty());
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(file_links(copied).isEmpty());
    // A note without files has nothing to leave out, so the copy must equal the exported note
    // exactly.
    if (!with_files) {
        QCOMPARE(copied, exported);
        return;
    }
    // The expected text is derived from the exported note, so a change in how the export writes
    // links or headings must be followed in without_files().
    const QString expected = without_files(exported);
    QCOMPARE(copied, expected);
}

// The tests need widgets, so this creates a full QApplication, after running initMain().
QTEST_MAIN(TestConversationActions)
#include "test_conversation_actions.moc"
