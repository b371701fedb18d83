// ConversationExport: either form written through the one entry point, and a
// stop at any step that takes back what the export wrote and nothing else.

#include <ConversationExport.h>
#include <ExportGenerator.h>
#include <ExportReader.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Hidden and system entries are listed too, so a leftover dot file can't slip past a comparison.
// Only the top level is read, and a folder that doesn't exist gives an empty list, just as an
// empty one does.
QStringList entries_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs initTestCase once before the
// others. A slot whose name ends in _data fills the table for the slot of the same name without
// the suffix, which then runs once per row, so the two names must change together.
class TestConversationExport final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writes_the_form_data();
    void writes_the_form();
    void refuses_to_overwrite_without_force();
    void stop_takes_back_what_was_written_data();
    void stop_takes_back_what_was_written();

private:
    // Holds the generated export for the whole run and deletes it when the test object goes. Each
    // test passes m_export as an export path, so this folder has to outlive them all.
    QTemporaryDir m_dir;
    QString m_export;
    ConversationList m_conversations;
};

void TestConversationExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_export = m_dir.filePath(u"export.json"_s);
    QVERIFY(ExportGenerator::write(m_export, {u"--conversations"_s, u"12"_s, u"--seed"_s, u"3"_s,
                                              u"--image-files"_s, u"--attachments"_s}));
    m_conversations = ExportReader::read_file(m_export).conversations;
    // With more than five conversations, a stop after one step falls well before the last page or
    // note.
    QVERIFY(m_conversations.size() > 5);
}

void TestConversationExport::writes_the_form_data()
{
    QTest::addColumn<ConversationExport::Form>("form");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("first");
    QTest::newRow("site") << ConversationExport::Form::SITE << u"index.html"_s
                          << u"conversation-0001.html"_s;
    // An empty first name makes the test skip the check for a page file, so this row checks only
    // the index and the attachments folder.
    QTest::newRow("notes") << ConversationExport::Form::NOTES << u"index.md"_s << QString();
}

void TestConversationExport::writes_the_form()
{
    QFETCH(ConversationExport::Form, form);
    QFETCH(QString, index);
    QFETCH(QString, first);
    const QTemporaryDir target;
    QVERIFY(target.isValid());
    const ConversationExport conversation_export(
        {.form = form, .output_dir = target.path(), .export_paths = {m_export}});
    QList<qsizetype> steps;
    QString error;
    QCOMPARE(conversation_export.write(
                 m_conversations, [&](qsizetype done) { steps.append(done); }, {}, &error),
             ConversationExport::Outcome::WRITTEN);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFileInfo(QDir(target.path()).filePath(index)).isFile());
    if (!first.isEmpty())
        QVERIFY(QFileInfo(QDir(target.path()).filePath(first)).isFile());
    const qsizetype total = ConversationExport::step_count(form, qsizetype(m_conversations.size()));
    // Comparing the count first also guards last(), which must not be called on an empty list; a
    // failed QCOMPARE returns from the test.
    QCOMPARE(steps.size(), total);
    QCOMPARE(steps.last(), total);
    // The generated prompts attach files that the export holds.
    QVERIFY(QFileInfo(QDir(target.path()).filePath(u"attachments"_s)).isDir());
}

// An empty index.md already in the target is enough to make the export fail. The options leave
// force unset, and the closing listing shows that no other entry was added beside that file.
void TestConversationExport::refuses_to_overwrite_without_force()
{
    const QTemporaryDir target;
    QVERIFY(target.isValid());
    QFile index(QDir(target.path()).filePath(u"index.md"_s));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.close();
    const ConversationExport conversation_export({.form = ConversationExport::Form::NOTES,
                                                  .output_dir = target.path(),
                                                  .export_paths = {m_export}});
    QString error;
    QCOMPARE(conversation_export.write(m_conversations, {}, {}, &error),
             ConversationExport::Outcome::FAILED);
    QCOMPARE(error, u"%1 exists already; nothing was written (use --force to overwrite)."_s.arg(
                        index.fileName()));
    QCOMPARE(entries_in(target.path()), QStringList{u"index.md"_s});
}

void TestConversationExport::stop_takes_back_what_was_written_data()
{
    QTest::addColumn<ConversationExport::Form>("form");
    // Steps done when the stop comes; -1 for once every page or note is
    // written (the site then writes its search data, the notes their index).
    QTest::addColumn<int>("stop_after");
    QTest::addColumn<bool>("folder_there_before");
    QTest::newRow("site, at once, new folder") << ConversationExport::Form::SITE << 0 << false;
    QTest::newRow("site, after a page, new folder") << ConversationExport::Form::SITE << 1 << false;
    QTest::newRow("site, in the search data, folder there")
        << ConversationExport::Form::SITE << -1 << true;
    QTest::newRow("notes, after a note, folder there")
        << ConversationExport::Form::NOTES << 1 << true;
    QTest::newRow("notes, before the index, new folder")
        << ConversationExport::Form::NOTES << -1 << false;
}

void TestConversationExport::stop_takes_back_what_was_written()
{
    QFETCH(ConversationExport::Form, form);
    QFETCH(int, stop_after);
    QFETCH(bool, folder_there_before);
    // Turns -1 into the conversation count, known only at run time: with 12 conversations the stop
    // comes once 12 steps are reported.
    if (stop_after < 0)
        stop_after = static_cast<int>(m_conversations.size());
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder there before keeps a file of its own; a new one goes whole,
    // the missing folder above it too.
    QString target = QDir(dir.path()).filePath(u"exports/all"_s);
    if (folder_there_before) {
        target = dir.path();
        QFile own(QDir(target).filePath(u"own.txt"_s));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
    }
    const ConversationExport conversation_export(
        {.form = form, .output_dir = target, .export_paths = {m_export}});
    // Shared by the two callbacks: the progress one stores the latest step, the stop one compares
    // it with stop_after. At 0 the very first query already stops the export; at 1 queries return
    // false until step 1 is reported.
    qsizetype done_so_far = 0;
    QStringList written_when_stopped;
    QString error;
    const ConversationExport::Outcome outcome = conversation_export.write(
        m_conversations, [&](qsizetype done) { done_so_far = done; },
        [&] {
            if (done_so_far < stop_after)
                return false;
            // Taken inside the callback because the files are gone once write returns. A listing
            // with entries is kept if the callback is asked again.
            if (written_when_stopped.isEmpty())
                written_when_stopped = entries_in(target);
            return true;
        },
        &error);
    QCOMPARE(outcome, ConversationExport::Outcome::STOPPED);
    QCOMPARE(error, u"The export was stopped."_s);
    // Shows there was something to take back, or the last check would prove little. Where own.txt
    // was there before, the listing needs at least two entries; a stop at 0 may come before
    // anything is written.
    if (stop_after > 0)
        QVERIFY(written_when_stopped.size() > (folder_there_before ? 1 : 0));
    // Lists the outer folder rather than the target, so an empty "exports" left behind would fail
    // the new-folder rows.
    QCOMPARE(entries_in(dir.path()),
             folder_there_before ? QStringList{u"own.txt"_s} : QStringList());
}

QTEST_GUILESS_MAIN(TestConversationExport)
#include "test_conversation_export.moc"
