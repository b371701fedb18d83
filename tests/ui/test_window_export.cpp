/*
 * Drives a Vellumine window through its conversation export as a user would, with real clicks,
 * dialogs and folders on disk. The export files are generated once for the whole run, while each
 * test gets a fresh window, loads a file into it and clicks the export button. The questions the
 * window asks are answered either by callbacks set on it or by a ModalAnswer that operates the
 * real dialogs. Results are read from the status bar, the widgets and the files written, and one
 * test compares them with a direct run of ConversationExport.
 */
#include "ConversationExport.h"
#include "ExportReader.h"
#include "LocalMathJax.h"
#include "Vellumine.h"
#include "WebEngineStartup.h"

#include <ExportGenerator.h>
#include <functional>
#include <memory>
#include <ModalAnswer.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Upper limits, not fixed delays: the QTRY macros poll and go on as soon as their condition holds.
constexpr int LOAD_TIMEOUT_MS = 60000;
constexpr int EXPORT_TIMEOUT_MS = 120000;

// Every file under `folder`, by its path relative to it, sorted.
QStringList files_under(const QString& folder)
{
    QStringList files;
    // Hidden and system files count too, so a stray one shows up as a difference between two
    // exports.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // QDirIterator promises no order, and the lists are compared element by element.
    files.sort();
    return files;
}

// Every entry right inside `folder`, hidden ones too.
QStringList entries_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class TestWindowExport final : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the QApplication. The WebEngine preparation has
    // to happen that early, so neither step can move to initTestCase().
    static void initMain()
    {
        WebEngineStartup::prepare_before_application();
        // Qt's own file dialog, which the test can find and fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

private slots:
    // Qt Test calls these four by name: the first two once around the whole run, the other two
    // around each test and each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void export_button_follows_statistics();
    void export_writes_the_chosen_form_data();
    void export_writes_the_chosen_form();
    void the_window_asks_through_its_dialogs();
    void form_dialog_cancelled_changes_nothing();
    void folder_that_is_not_empty_is_refused();
    void cancel_removes_what_was_written();
    void failed_export_shows_its_error();
    void load_during_an_export_leaves_it_alone();

    // Called by name through QDesktopServices, so it must stay a slot with this name. Qt Test does
    // not run it as a test because it takes an argument.
    void openUrl(const QUrl& url) { m_opened_urls.append(url); }

private:
    // Returns the path of the generated file, or an empty string when the generator fails.
    QString make_export(const QString& name, const QStringList& options);
    // Presses the load button, chooses `path` in the file dialog and waits
    // for the end of the load.
    void load(const QString& path);
    // Answers the window's questions with `form` and, one after the other,
    // the folders in `folders` (an empty path for a cancelled dialog).
    void answer_with(ConversationExport::Form form, QStringList folders);
    QString status() const { return m_window->statusBar()->currentMessage(); }
    QString exported_status(qsizetype count, const QString& folder) const;

    // Holds the generated exports and is deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_export;
    QString m_empty_export;
    // Number of conversations the reader finds in m_export; the expected messages and file counts
    // derive from it.
    qsizetype m_count = 0;
    std::unique_ptr<Vellumine> m_window;
    // Each answer given to the folder question, in order, with an empty string for a cancelled
    // one.
    QStringList m_folders_asked;
    QList<QUrl> m_opened_urls;
};

void TestWindowExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The fixed seed is passed so that runs work on the same data; image files and attachments
    // give the export more than plain text to write.
    m_export = make_export(u"export.json"_s, {u"--conversations"_s, u"24"_s, u"--seed"_s, u"5"_s,
                                              u"--image-files"_s, u"--attachments"_s});
    QVERIFY(!m_export.isEmpty());
    // A valid export with no conversations in it: loading it succeeds and leaves the window with
    // an empty list.
    m_empty_export = m_dir.filePath(u"empty.json"_s);
    QFile empty(m_empty_export);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.write("[]");
    empty.close();
    // Counted by reading the file back instead of trusting the 24 asked for, so the tests follow
    // what the reader really keeps.
    m_count = static_cast<qsizetype>(ExportReader::read_file(m_export).conversations.size());
    QVERIFY(m_count > 10);
    // File URLs now arrive in openUrl(), so clicking the folder link starts no file manager during
    // the run.
    QDesktopServices::setUrlHandler(u"file"_s, this, "openUrl");
}

void TestWindowExport::cleanupTestCase()
{
    // The handler refers to this object and must not outlive it.
    QDesktopServices::unsetUrlHandler(u"file"_s);
}

void TestWindowExport::init()
{
    m_folders_asked.clear();
    m_opened_urls.clear();
    m_window = std::make_unique<Vellumine>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWindowExport::cleanup()
{
    // Destroys the window together with the answers set on it, which capture this test object,
    // before the next test makes its own.
    m_window.reset();
}

QString TestWindowExport::make_export(const QString& name, const QStringList& options)
{
    const QString path = m_dir.filePath(name);
    return ExportGenerator::write(path, options) ? path : QString();
}

void TestWindowExport::load(const QString& path)
{
    // Has to exist before the click below, which does not return until the dialog closes.
    // Returning false means the dialog was not the final one and the wait goes on; returning true
    // ends it.
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        auto* name_field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!name_field || !buttons)
            return false;
        name_field->setFocus();
        QGuiApplication::clipboard()->setText(path);
        QTest::keySequence(name_field, QKeySequence::Paste);
        // Pasting can open the completer's list, which is closed so that it does not get in the
        // way of the click on Open.
        if (QCompleter* completer = name_field->completer(); completer && completer->popup())
            completer->popup()->hide();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"load_button"_s), Qt::LeftButton);
    QVERIFY(answer.answered());
    // A check that fails in this helper returns from load() alone; the calling test runs on,
    // already marked as failed.
    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(u"Loaded "_s), LOAD_TIMEOUT_MS);
}

void TestWindowExport::answer_with(ConversationExport::Form form, QStringList folders)
{
    // Captured by value, because the window calls this after answer_with() has returned.
    m_window->choose_export_form = [form] { return form; };
    // The lambda is mutable since it uses up its own copy of the list. With {A, B} the first call
    // gives A, the second B, and a third an empty path, which counts as cancelled, so a window
    // that keeps asking still comes to an end.
    m_window->choose_export_folder = [this, folders]() mutable {
        const QString folder = folders.isEmpty() ? QString() : folders.takeFirst();
        m_folders_asked.append(folder);
        return folder;
    };
}

QString TestWindowExport::exported_status(qsizetype count, const QString& folder) const
{
    // The count fills %1 and the folder %2: 3 and /tmp/x give "Exported 3 conversations to
    // /tmp/x". On Windows the folder appears with backslashes.
    return u"Exported %1 conversations to %2"_s.arg(count).arg(QDir::toNativeSeparators(folder));
}

void TestWindowExport::export_button_follows_statistics()
{
    QVERIFY(!m_window->statistics_button->isEnabled());
    QVERIFY(!m_window->export_button->isEnabled());

    load(m_export);
    QVERIFY(m_window->statistics_button->isEnabled());
    QVERIFY(m_window->export_button->isEnabled());

    // A load that keeps nothing leaves nothing to export.
    load(m_empty_export);
    QCOMPARE(status(), u"Loaded 0 conversations"_s);
    QVERIFY(!m_window->statistics_button->isEnabled());
    QVERIFY(!m_window->export_button->isEnabled());

    // Shows that the disabled state is not final: a later load with conversations enables the
    // export again.
    load(m_export);
    QVERIFY(m_window->export_button->isEnabled());
}

void TestWindowExport::export_writes_the_chosen_form_data()
{
    // Each row runs the test once with a new window, and names the index file that its form must
    // produce.
    QTest::addColumn<ConversationExport::Form>("form");
    QTest::addColumn<QString>("index");
    QTest::newRow("HTML site") << ConversationExport::Form::SITE << u"index.html"_s;
    QTest::newRow("Markdown notes") << ConversationExport::Form::NOTES << u"index.md"_s;
}

// The window writes what the command-line tool writes for the same list:
// the same files, the same index.
void TestWindowExport::export_writes_the_chosen_form()
{
    QFETCH(ConversationExport::Form, form);
    QFETCH(QString, index);
    load(m_export);

    const QTemporaryDir target;
    QVERIFY(target.isValid());
    answer_with(form, {target.path()});
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    // Checked right after the click, before the test waits on anything, so the window must already
    // show the running state when its click handler returns.
    QCOMPARE(status(), u"Exporting conversations..."_s);
    QVERIFY(m_window->export_progress_bar->isVisible());
    QVERIFY(m_window->cancel_export_button->isVisible());
    QVERIFY(!m_window->export_button->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(status(), exported_status(m_count, target.path()), EXPORT_TIMEOUT_MS);
    QVERIFY(QFileInfo(QDir(target.path()).filePath(index)).isFile());
    QVERIFY(!m_window->export_progress_bar->isVisible());
    QVERIFY(!m_window->cancel_export_button->isVisible());
    QVERIFY(m_window->export_button->isEnabled());

    const QTemporaryDir expected;
    QVERIFY(expected.isValid());
    QString error;
    // The expected result comes from the exporter itself, given the same form and source file but
    // another folder, so no list of file names has to be kept in the test.
    const ConversationExport reference({
        .form = form,
        .output_dir = expected.path(),
        .export_paths = {m_export},
        .mathjax_directory = LocalMathJax::directory(),
    });
    QCOMPARE(reference.write(ExportReader::read_file(m_export).conversations, {}, {}, &error),
             ConversationExport::Outcome::WRITTEN);
    const QStringList files = files_under(target.path());
    QCOMPARE(files, files_under(expected.path()));
    // Keeps the comparison above from passing on two empty folders: one page per conversation plus
    // the index is already more than m_count.
    QVERIFY(files.size() > m_count);
    // The index is compared byte for byte; the other files are compared by name.
    QFile written(QDir(target.path()).filePath(index));
    QFile wanted(QDir(expected.path()).filePath(index));
    QVERIFY(written.open(QIODevice::ReadOnly) && wanted.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), wanted.readAll());

    // The link beside the message opens the folder in the file manager.
    QLabel* link = m_window->exported_folder_link;
    QVERIFY(link->isVisible());
    // The label holds HTML, so the URL is looked for in its escaped form.
    const QUrl folder_url = QUrl::fromLocalFile(target.path());
    QVERIFY2(link->text().contains(folder_url.toString().toHtmlEscaped()),
             qPrintable(link->text()));
    // Emitting the signal stands in for a click on the link; the handler set in initTestCase()
    // records the URL, and exactly one is expected.
    emit link->linkActivated(folder_url.toString());
    QCOMPARE(m_opened_urls, QList<QUrl>{folder_url});
    // It goes with its message.
    m_window->statusBar()->showMessage(u"Something else"_s);
    QVERIFY(!link->isVisible());
}

// Without answers of the test's own: the form from a list in a dialog, the
// folder from Qt's own folder dialog.
void TestWindowExport::the_window_asks_through_its_dialogs()
{
    load(m_export);
    const QTemporaryDir target;
    QVERIFY(target.isValid());
    QStringList forms;
    QString folder_caption;
    // One answer serves both dialogs. The form dialog is accepted but returns false, so the wait
    // goes on to the folder dialog, and answered() is true only once that one has been handled.
    ModalAnswer answer([&](QWidget* modal) {
        if (auto* form = qobject_cast<QInputDialog*>(modal)) {
            auto* choices = form->findChild<QComboBox*>();
            if (!choices)
                return false;
            for (int i = 0; i < choices->count(); ++i)
                forms.append(choices->itemText(i));
            // Index 1 is the Markdown entry, as the comparison of the texts below confirms, and
            // the reason why index.md is expected at the end.
            choices->setCurrentIndex(1);
            form->accept();
            return false;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        folder_caption = dialog->windowTitle();
        auto* name_field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!name_field || !buttons)
            return false;
        name_field->setFocus();
        QGuiApplication::clipboard()->setText(target.path());
        QTest::keySequence(name_field, QKeySequence::Paste);
        if (QCompleter* completer = name_field->completer(); completer && completer->popup())
            completer->popup()->hide();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    QVERIFY(answer.answered());
    QCOMPARE(forms, (QStringList{u"HTML site (index.html and a page per conversation)"_s,
                                 u"Markdown notes (index.md and a note per conversation)"_s}));
    QCOMPARE(folder_caption, u"Choose an Empty Folder for the Export"_s);
    QTRY_COMPARE_WITH_TIMEOUT(status(), exported_status(m_count, target.path()), EXPORT_TIMEOUT_MS);
    QVERIFY(QFileInfo(QDir(target.path()).filePath(u"index.md"_s)).isFile());
}

void TestWindowExport::form_dialog_cancelled_changes_nothing()
{
    load(m_export);
    // An empty optional is how the form question reports a cancelled dialog.
    m_window->choose_export_form = [] { return std::nullopt; };
    m_window->choose_export_folder = [this] {
        // Leaves a mark if the folder question is asked at all, which must not happen once the
        // form has been cancelled.
        m_folders_asked.append(u"asked"_s);
        return QString();
    };
    const QString before = status();
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    QVERIFY(m_folders_asked.isEmpty());
    QCOMPARE(status(), before);
    QVERIFY(m_window->export_button->isEnabled());
    QVERIFY(!m_window->export_progress_bar->isVisible());
}

// The user is told what is in the way and chooses again; the folder that
// was refused is left as it was.
void TestWindowExport::folder_that_is_not_empty_is_refused()
{
    load(m_export);
    const QTemporaryDir occupied;
    const QTemporaryDir empty;
    QVERIFY(occupied.isValid() && empty.isValid());
    // A single dot file is enough to make the folder count as occupied, even though ordinary
    // listings on Unix hide it.
    QFile present(QDir(occupied.path()).filePath(u".notes"_s));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();

    QString box_title;
    QString box_text;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        box_title = box->windowTitle();
        box_text = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    });
    // The occupied folder is offered first and the empty one second, so the export can succeed
    // only if the window asks again after the message box.
    answer_with(ConversationExport::Form::NOTES, {occupied.path(), empty.path()});
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    QVERIFY(answer.answered());
    QCOMPARE(box_title, u"Folder Not Empty"_s);
    QCOMPARE(box_text, u"%1 exists already; nothing was written."_s.arg(present.fileName()));
    QCOMPARE(m_folders_asked, (QStringList{occupied.path(), empty.path()}));

    QTRY_COMPARE_WITH_TIMEOUT(status(), exported_status(m_count, empty.path()), EXPORT_TIMEOUT_MS);
    QCOMPARE(entries_in(occupied.path()), QStringList{u".notes"_s});
    QVERIFY(QFileInfo(QDir(empty.path()).filePath(u"index.md"_s)).isFile());
}

// Cancel, clicked while the export is under way with files written, takes
// them back: the folder is empty again, as it was chosen.
void TestWindowExport::cancel_removes_what_was_written()
{
    load(m_export);
    const QTemporaryDir target;
    QVERIFY(target.isValid());
    answer_with(ConversationExport::Form::SITE, {target.path()});

    QStringList written_at_cancel;
    // Connected before the export starts so that the first step is not missed. Zero is passed over
    // because no progress has been made yet, and a filled list stops later signals from clicking
    // Cancel again.
    connect(m_window->export_progress_bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value == 0 || !written_at_cancel.isEmpty())
            return;
        written_at_cancel = files_under(target.path());
        QTest::mouseClick(m_window->cancel_export_button, Qt::LeftButton);
    });
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Export cancelled"_s, EXPORT_TIMEOUT_MS);

    // Proves that there was something to remove; without it, a cancel that came before the first
    // page would pass too.
    QVERIFY(written_at_cancel.contains(u"conversation-0001.html"_s));
    QVERIFY(QFileInfo(target.path()).isDir());
    // Looks at entries rather than files, so an empty subfolder left behind would fail the test as
    // well.
    QCOMPARE(entries_in(target.path()), QStringList());
    QVERIFY(!m_window->export_progress_bar->isVisible());
    QVERIFY(!m_window->cancel_export_button->isVisible());
    QVERIFY(!m_window->exported_folder_link->isVisible());
    QVERIFY(m_window->export_button->isEnabled());
}

void TestWindowExport::failed_export_shows_its_error()
{
    load(m_export);
    // A folder that cannot be made: its parent is a file.
    QFile blocker(m_dir.filePath(u"a-file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = blocker.fileName() + u"/export"_s;

    QString box_title;
    QString box_text;
    QString status_while_open;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        box_title = box->windowTitle();
        box_text = box->text();
        // Read while the box is still open, to show that the status bar already reports the error
        // behind it.
        status_while_open = status();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    });
    answer_with(ConversationExport::Form::SITE, {target});
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    // Waits, unlike the test of the occupied folder, because the box may open after the click has
    // returned, when the run reports its failure.
    QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), EXPORT_TIMEOUT_MS);
    QCOMPARE(box_title, u"Export Error"_s);
    QCOMPARE(box_text, u"Cannot create the folder %1."_s.arg(target));
    QCOMPARE(status_while_open, u"Error exporting conversations"_s);
    QVERIFY(m_window->export_button->isEnabled());
    QVERIFY(!m_window->export_progress_bar->isVisible());
}

// The run keeps its own records: a new load empties the window's list while
// the export goes on, and the folder holds every conversation of the first.
void TestWindowExport::load_during_an_export_leaves_it_alone()
{
    load(m_export);
    const QTemporaryDir target;
    QVERIFY(target.isValid());
    answer_with(ConversationExport::Form::NOTES, {target.path()});

    bool loaded_meanwhile = false;
    connect(m_window->export_progress_bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value == 0 || loaded_meanwhile)
            return;
        // Set before load(), which runs the event loop: further progress signals can arrive inside
        // it and would otherwise start another load.
        loaded_meanwhile = true;
        load(m_empty_export);
    });
    QTest::mouseClick(m_window->export_button, Qt::LeftButton);
    // The end is taken from the progress bar, since the status bar also carries the messages of
    // the load made in between.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->export_progress_bar->isVisible(), EXPORT_TIMEOUT_MS);
    QVERIFY(loaded_meanwhile);
    QCOMPARE(m_window->conversation_list->count(), 0);
    QCOMPARE(status(), exported_status(m_count, target.path()));
    QStringList notes = entries_in(target.path()).filter(u".md"_s);
    // One note per conversation plus index.md, so 24 conversations make 25 files.
    QCOMPARE(notes.size(), m_count + 1);
    // Nothing left to export now, and the button says so.
    QVERIFY(!m_window->export_button->isEnabled());
}

// Generates main(), including the call to initMain(). The .moc include after it is needed because
// a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestWindowExport)
#include "test_window_export.moc"
