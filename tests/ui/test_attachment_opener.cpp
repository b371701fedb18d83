/*
 * Runs an attachment opener against a small export and records the paths it hands to its callback,
 * so nothing is launched. The export is written once, before the first test, and shared by the
 * later ones, which must leave it unchanged. The opener tests ask for files by ID and check the
 * copy's name, folder, bytes and permissions, that IDs without a file open nothing, and that the
 * copies vanish with the opener. The last test feeds raw names straight to the function that makes
 * them safe.
 */
#include "AttachmentOpener.h"
#include "ExportFiles.h"
#include "SafeFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Parent folders are made first, because opening a QFile for writing does not create them. A short
// write counts as a failure too.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, which cannot pass for a copy here because every
// expected content has bytes in it.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAttachmentOpener final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opens_a_copy_named_after_the_file_data();
    void opens_a_copy_named_after_the_file();
    void a_file_that_is_not_there_opens_nothing();
    void copies_go_with_the_opener();
    void safe_names_data();
    void safe_names();

private:
    QTemporaryDir m_dir;
    QString m_export;
};

// Writes seven files into one folder. A file added here changes the count checked at the end of
// opens_a_copy_named_after_the_file().
void TestAttachmentOpener::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_export = m_dir.filePath(u"export/conversations.json"_s);
    QVERIFY(write(m_export, "[]"));
    QVERIFY(write(m_dir.filePath(u"export/file-Resume1-Résumé 2024.pdf"_s), "%PDF-1.4 resume"));
    QVERIFY(write(m_dir.filePath(u"export/file-Notes1.txt"_s), "notes"));
    QVERIFY(write(m_dir.filePath(u"export/file-Launch1-run.desktop"_s),
                  "[Desktop Entry]\nExec=sh -c 'echo owned'\n"));
    QVERIFY(write(m_dir.filePath(u"export/file-Script1-setup.sh"_s), "#!/bin/sh\necho owned\n"));
    // Newer exports store a file under its ID and name it in a map.
    QVERIFY(write(m_dir.filePath(u"export/file-Stored1.dat"_s), "%PDF-1.7 report"));
    QVERIFY(write(m_dir.filePath(u"export/conversation_asset_file_names.json"_s),
                  R"({"file-Stored1.dat": "uploads/Quarterly report.pdf"})"));
}

void TestAttachmentOpener::opens_a_copy_named_after_the_file_data()
{
    QTest::addColumn<QByteArray>("file_id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opened_itself"); // else its folder is opened
    QTest::newRow("PDF") << "file-Resume1"_ba << u"R_sum_2024.pdf"_s << "%PDF-1.4 resume"_ba
                         << true;
    // The stored name has nothing between the ID and its suffix, so the copy is called just
    // "file-Notes1", and its folder is opened instead.
    QTest::newRow("named by its ID alone")
        << "file-Notes1"_ba << u"file-Notes1"_s << "notes"_ba << false;
    // The map gives "uploads/Quarterly report.pdf": the folder part is dropped and the space
    // becomes an underscore.
    QTest::newRow("named by the export's name map")
        << "file-Stored1"_ba << u"Quarterly_report.pdf"_s << "%PDF-1.7 report"_ba << true;
    QTest::newRow("a launcher") << "file-Launch1"_ba << u"run.desktop"_s
                                << "[Desktop Entry]\nExec=sh -c 'echo owned'\n"_ba << false;
    QTest::newRow("a script") << "file-Script1"_ba << u"setup.sh"_s << "#!/bin/sh\necho owned\n"_ba
                              << false;
}

void TestAttachmentOpener::opens_a_copy_named_after_the_file()
{
    QFETCH(QByteArray, file_id);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened_itself);
    QStringList opened;
    AttachmentOpener opener([&opened](const QString& path) {
        opened.append(path);
        return true;
    });
    ExportFiles files(m_export);
    // Twice: the second copy replaces the first, which is read-only.
    for (int time = 0; time < 2; ++time)
        QVERIFY(opener.open(files, std::string_view(file_id.constData(), file_id.size())));
    QCOMPARE(opened.size(), 2);
    // The callback got either the copy or its folder. Both cases lead to the same path, such as
    // ".../file-Resume1/R_sum_2024.pdf".
    const QString copy = (opened_itself ? QFileInfo(opened[0]).path() : opened[0]) + u'/' + name;
    QCOMPARE(QFileInfo(copy).fileName(), name);
    QCOMPARE(QFileInfo(copy).dir().dirName(), QString::fromLatin1(file_id));
    QVERIFY(!copy.startsWith(QFileInfo(m_export).path()));
    QCOMPARE(read(copy), bytes);
    // Readable by its owner alone, executable by no one (the User bits are what
    // the running user may do, which for root is everything).
    const QFile::Permissions others = QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    // ReadOwner is in the mask as well, so the comparison demands that this bit is set and all the
    // others are clear.
    QCOMPARE(QFile::permissions(copy) & (others | QFile::ReadOwner), QFile::ReadOwner);
    if (opened_itself)
        QCOMPARE(opened[0], copy);
    else
        QCOMPARE(opened[0], QFileInfo(copy).path());
    // The export itself is as it was.
    QCOMPARE(QDir(QFileInfo(m_export).path()).entryList(QDir::Files).size(), 7);
}

void TestAttachmentOpener::a_file_that_is_not_there_opens_nothing()
{
    int opened = 0;
    // Counts the call and returns true in one expression.
    AttachmentOpener opener([&opened](const QString&) { return ++opened > 0; });
    ExportFiles files(m_export);
    // An unknown ID, two IDs with path parts in them and an empty one.
    for (const std::string_view id : {"file-Missing1", "../file-Resume1", "file-Resume1/x", ""})
        QVERIFY2(!opener.open(files, id), std::string(id).c_str());
    QCOMPARE(opened, 0);
}

void TestAttachmentOpener::copies_go_with_the_opener()
{
    // Declared outside the block, so that the path outlives the opener that made the copy.
    QString copy;
    {
        AttachmentOpener opener([&copy](const QString& path) {
            copy = path;
            return true;
        });
        ExportFiles files(m_export);
        QVERIFY(opener.open(files, "file-Resume1"));
        QVERIFY(QFileInfo::exists(copy));
    }
    QVERIFY(!QFileInfo::exists(copy));
    // Two levels up from the copy is the folder that held the folder of its ID; that has to go
    // too.
    QVERIFY(!QFileInfo::exists(QFileInfo(QFileInfo(copy).path()).path()));
}

void TestAttachmentOpener::safe_names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("kept") << "Resume-2024_v2.pdf"_ba << u"Resume-2024_v2.pdf"_s;
    // A run of replaced characters gives a single underscore: " (" becomes "_", and so does ")".
    QTest::newRow("spaces and accents") << "Résumé final (2).pdf"_ba << u"R_sum_final_2_.pdf"_s;
    // The leading dots go and each slash becomes an underscore, while the dots in the middle stay.
    QTest::newRow("folders") << "../../etc/passwd"_ba << u"_.._etc_passwd"_s;
    QTest::newRow("hidden file") << ".bashrc"_ba << u"bashrc"_s;
    QTest::newRow("backslashes") << "..\\..\\x.exe"_ba << u"_.._x.exe"_s;
    QTest::newRow("nothing left") << "///"_ba << u"_"_s;
    QTest::newRow("empty") << ""_ba << u"file"_s;
    QTest::newRow("shell characters") << "a;rm -rf $HOME`x`.txt"_ba << u"a_rm_-rf_HOME_x_.txt"_s;
    QTest::newRow("long") << QByteArray(300, 'a') << QString(SafeFileName::MAX_LENGTH, u'a');
}

void TestAttachmentOpener::safe_names()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, safe);
    QCOMPARE(SafeFileName::of(std::string_view(name.constData(), name.size())), safe);
}

QTEST_GUILESS_MAIN(TestAttachmentOpener)
#include "test_attachment_opener.moc"
