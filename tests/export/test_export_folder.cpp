// The record ExportFolder keeps of what it made, its removal, the stop check,
// the test for an empty folder, and a folder shared with the user's own files
// whose entries are never replaced.

#include <ExportFolder.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Creates or truncates the file and reports a short write as failure. The folder must exist
// already, since QFile makes none. The file closes when the function returns, so the bytes can be
// read back afterwards.
bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and System are asked for so that dot files and dangling links show up too; a plain
// listing would hide leftovers. QDir sorts by name by default, which lets callers compare against
// a fixed list.
QStringList entries_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// What lies already where a note's copy of an image is to go.
enum class Entry
{
    // The target exists.
    LINK,
    // The target is never made, so a write that followed the link would create it.
    DANGLING_LINK,
    FILE
};

} // namespace

class TestExportFolder final : public QObject
{
    Q_OBJECT

private slots:
    void is_empty_data();
    void is_empty();
    void created_names_what_was_made_in_order();
    void removal_keeps_what_came_from_elsewhere();
    void stop_fails_every_later_write();
    void shared_folder_keeps_what_is_there_data();
    void shared_folder_keeps_what_is_there();
};

void TestExportFolder::is_empty_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<bool>("empty");
    // A null string means that the folder itself is not made, "." makes it and puts nothing
    // inside, a trailing slash makes a subfolder, and anything else names a file.
    QTest::newRow("no folder yet") << QString() << true;
    QTest::newRow("empty folder") << u"."_s << true;
    QTest::newRow("hidden file") << u".keep"_s << false;
    QTest::newRow("folder inside") << u"images/"_s << false;
}

void TestExportFolder::is_empty()
{
    QFETCH(QString, present);
    QFETCH(bool, empty);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The temporary folder exists from the start, so a child of it stands in for a folder that may
    // be missing.
    const QString folder = QDir(dir.path()).filePath(u"out"_s);
    if (!present.isNull()) {
        QVERIFY(QDir().mkpath(folder));
        if (present.endsWith(u'/'))
            QVERIFY(QDir(folder).mkdir(present.chopped(1)));
        else if (present != u"."_s)
            QVERIFY(write_bytes(QDir(folder).filePath(present), "x"));
    }

    QString error;
    QCOMPARE(ExportFolder(folder).is_empty(&error), empty);
    if (!empty) {
        // The message names the entry without the slash that marks it as a folder in the data:
        // "images/" is reported as ".../out/images".
        const QString entry =
            QDir(folder).filePath(present.endsWith(u'/') ? present.chopped(1) : present);
        QCOMPARE(error, u"%1 exists already; nothing was written."_s.arg(entry));
    }
}

void TestExportFolder::created_names_what_was_made_in_order()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(write_bytes(root.filePath(u"before.txt"_s), "before"));
    // Neither "a" nor "a/b" exists, so create() has to make both, and both belong in the record.
    const ExportFolder folder(root.filePath(u"a/b"_s));
    QString error;
    QVERIFY(folder.create(&error));
    QVERIFY(folder.make_folder(u"images/large"_s, &error));
    QVERIFY(folder.write_file(u"images/large/one.png"_s, "png", &error));
    // Written again: made once.
    QVERIFY(folder.write_file(u"images/large/one.png"_s, "png", &error));
    // This folder came into being as the parent of images/large. Asking for it again succeeds and
    // adds no second entry.
    QVERIFY(folder.make_folder(u"images"_s, &error));

    const QString b = root.filePath(u"a/b"_s);
    // Parents stand before what they hold, so going through the record backwards empties a folder
    // before its own turn comes. The temporary folder was there before and is not listed.
    QCOMPARE(folder.created(),
             (QStringList{root.filePath(u"a"_s), b, b + u"/images"_s, b + u"/images/large"_s,
                          b + u"/images/large/one.png"_s}));

    folder.remove_created();
    QCOMPARE(entries_in(dir.path()), QStringList{u"before.txt"_s});
    // Removal also clears the record.
    QVERIFY(folder.created().isEmpty());
}

// A file that is not the export's keeps its folder, and the folders above it.
void TestExportFolder::removal_keeps_what_came_from_elsewhere()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder exists already and create() is not called, so the folder itself is not the
    // export's to remove.
    const ExportFolder folder(dir.path());
    QString error;
    QVERIFY(write_bytes(QDir(dir.path()).filePath(u"index.md"_s), "mine"));
    QVERIFY(folder.make_folder(u"audio"_s, &error));
    QVERIFY(folder.write_file(u"audio/one.wav"_s, "wav", &error));
    QVERIFY(folder.write_file(u"note.md"_s, "note", &error));
    // Overwritten, not made: it stays.
    QVERIFY(folder.write_file(u"index.md"_s, "export's", &error));
    // Written past ExportFolder, which therefore has no record of it.
    QVERIFY(write_bytes(QDir(dir.path()).filePath(u"audio/other.wav"_s), "other"));

    folder.remove_created();
    // note.md and audio/one.wav are gone. The folder audio was made by the export too, but
    // other.wav still lies in it, so it has to stay.
    QCOMPARE(entries_in(dir.path()), (QStringList{u"audio"_s, u"index.md"_s}));
    QCOMPARE(entries_in(QDir(dir.path()).filePath(u"audio"_s)), QStringList{u"other.wav"_s});
}

void TestExportFolder::stop_fails_every_later_write()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    bool stopped = false;
    // The check captures the flag by reference, so setting it later takes effect in the next call;
    // the flag has to outlive the folder object.
    const ExportFolder folder(dir.path(), [&stopped] { return stopped; });
    QString error;
    QVERIFY(folder.write_file(u"first.md"_s, "1", &error));
    stopped = true;
    QVERIFY(!folder.write_file(u"second.md"_s, "2", &error));
    QCOMPARE(error, u"The export was stopped."_s);
    QVERIFY(!folder.make_folder(u"images"_s, &error));
    // The folder exists, so nothing but the stop can make this fail.
    QVERIFY(!folder.create(&error));
    QCOMPARE(entries_in(dir.path()), QStringList{u"first.md"_s});
}

void TestExportFolder::shared_folder_keeps_what_is_there_data()
{
    // "images" puts the obstacle where the folder should go, "images/one.png" where the copy
    // should go. The bytes matter for FILE rows alone.
    QTest::addColumn<QString>("place");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("bytes_there");
    QTest::addColumn<bool>("written");
    QTest::newRow("link in place of the folder")
        << u"images"_s << Entry::LINK << QByteArray() << false;
    QTest::newRow("dangling link in place of the folder")
        << u"images"_s << Entry::DANGLING_LINK << QByteArray() << false;
    QTest::newRow("file in place of the folder")
        << u"images"_s << Entry::FILE << QByteArray("mine") << false;
    QTest::newRow("link in place of the copy")
        << u"images/one.png"_s << Entry::LINK << QByteArray() << false;
    QTest::newRow("dangling link in place of the copy")
        << u"images/one.png"_s << Entry::DANGLING_LINK << QByteArray() << false;
    QTest::newRow("another file in place of the copy")
        << u"images/one.png"_s << Entry::FILE << QByteArray("mine") << false;
    // These are the very bytes the test writes, so the copy counts as done although the file was
    // there before.
    QTest::newRow("the same copy written before")
        << u"images/one.png"_s << Entry::FILE << QByteArray("png") << true;
}

void TestExportFolder::shared_folder_keeps_what_is_there()
{
    QFETCH(QString, place);
    QFETCH(Entry, entry);
    QFETCH(QByteArray, bytes_there);
    QFETCH(bool, written);
    const QTemporaryDir dir;
    const QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    const QString path = QDir(dir.path()).filePath(place);
    // For "images/one.png" this makes a real images folder, so make_folder() passes and
    // write_file() meets the obstacle. For "images" the parent is the temporary folder itself.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The link points at a folder for a folder, at a file for a file.
    const QString target =
        QDir(elsewhere.path()).filePath(place == u"images"_s ? u"pictures"_s : u"photo.png"_s);
    if (entry == Entry::LINK) {
        if (place == u"images"_s)
            QVERIFY(QDir().mkpath(target));
        else
            QVERIFY(write_bytes(target, "photo"));
    }
    if (entry == Entry::FILE)
        QVERIFY(write_bytes(path, bytes_there));
    else
        QVERIFY(QFile::link(target, path));

    const ExportFolder folder(dir.path(), {}, ExportFolder::Existing::KEPT);
    QString error;
    // The second call is skipped when the first fails, so the error comes from the step that met
    // the obstacle.
    const bool done = folder.make_folder(u"images"_s, &error) &&
                      folder.write_file(u"images/one.png"_s, "png", &error);
    QCOMPARE(done, written);
    QCOMPARE(error.isEmpty(), written);
    if (!written)
        QVERIFY2(error.contains(path), qPrintable(error));
    // Made by nobody here: nothing to take back, nothing changed.
    QVERIFY(folder.created().isEmpty());
    const QFileInfo info(path);
    // A link has to remain a link; replacing it with a real file or folder would show here.
    QCOMPARE(info.isSymLink(), entry != Entry::FILE);
    if (entry == Entry::FILE) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes_there);
    } else {
        QCOMPARE(info.symLinkTarget(), target);
    }
    // A write through the link would have left one.png in the folder it points at.
    if (entry == Entry::LINK && place == u"images"_s)
        QVERIFY(entries_in(target).isEmpty());
    if (entry == Entry::LINK && place != u"images"_s) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("photo"));
    }
    // For a dangling link this shows that no write went through it and created the target. FILE
    // rows never make a target either.
    QCOMPARE(QFileInfo::exists(target), entry == Entry::LINK);
    // No temporary file of the comparison is left beside the copy.
    QCOMPARE(entries_in(QFileInfo(path).path()), QStringList{QFileInfo(path).fileName()});
}

QTEST_GUILESS_MAIN(TestExportFolder)
#include "test_export_folder.moc"
