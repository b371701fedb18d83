/*
 * Checks DroppedExports::paths() against drags built by hand as QMimeData. One temporary folder,
 * filled before the first test, holds real files and a real folder, so a case can set a fitting
 * name against what is on the disk. The rows of paths_data() pair the URLs of a drag with the
 * paths expected back, where an empty list means that the drag is refused. Text without URLs and a
 * null pointer are tested apart, as the table holds only URL lists.
 */
#include "DroppedExports.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// What a drag must carry for the window to load it: local files named as
// exports, all of them, in the order of the drag.
class TestDroppedExports final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void paths_data();
    void paths();
    void text_alone_is_refused();

private:
    // Builds the URL from the name alone, so it also works for a file that was never made, as the
    // row with gone.json needs.
    QUrl local(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }

    QTemporaryDir m_dir;
};

void TestDroppedExports::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The files stay empty: export.zip is still expected back, so these cases turn on names and
    // not on content.
    for (const QString& name : {u"export.zip"_s, u"conversations.json"_s, u"OLD EXPORT.ZIP"_s,
                                u"Conversations.Json"_s, u"notes.txt"_s, u"export.zip.part"_s}) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder with a fitting name, so that the name alone cannot decide.
    QVERIFY(QDir(m_dir.path()).mkdir(u"unpacked.zip"_s));
}

void TestDroppedExports::paths_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("expected");

    const auto path = [this](const QString& name) { return m_dir.filePath(name); };
    QTest::newRow("one archive") << QList<QUrl>{local(u"export.zip"_s)}
                                 << QStringList{path(u"export.zip"_s)};
    QTest::newRow("JSON and ZIP, in the order of the drag")
        << QList<QUrl>{local(u"conversations.json"_s), local(u"export.zip"_s)}
        << QStringList{path(u"conversations.json"_s), path(u"export.zip"_s)};
    // The suffix matches in any case, and the path comes back spelled as it was dragged.
    QTest::newRow("names in capitals, as the dialog's filter lists them")
        << QList<QUrl>{local(u"OLD EXPORT.ZIP"_s), local(u"Conversations.Json"_s)}
        << QStringList{path(u"OLD EXPORT.ZIP"_s), path(u"Conversations.Json"_s)};
    QTest::newRow("nothing") << QList<QUrl>{} << QStringList{};
    QTest::newRow("a file of another kind") << QList<QUrl>{local(u"notes.txt"_s)} << QStringList{};
    // One unfit entry refuses the whole drag: two URLs go in and no path comes out, not export.zip
    // alone.
    QTest::newRow("an export beside a file of another kind")
        << QList<QUrl>{local(u"export.zip"_s), local(u"notes.txt"_s)} << QStringList{};
    QTest::newRow("a download not yet complete")
        << QList<QUrl>{local(u"export.zip.part"_s)} << QStringList{};
    QTest::newRow("a folder named like an archive")
        << QList<QUrl>{local(u"unpacked.zip"_s)} << QStringList{};
    // initTestCase() makes no gone.json, so the name fits but there is nothing to load.
    QTest::newRow("a file that is gone") << QList<QUrl>{local(u"gone.json"_s)} << QStringList{};
    QTest::newRow("a web address")
        << QList<QUrl>{QUrl(u"https://example.com/export.zip"_s)} << QStringList{};
    QTest::newRow("a local export beside a web address")
        << QList<QUrl>{local(u"export.zip"_s), QUrl(u"https://example.com/export.zip"_s)}
        << QStringList{};
}

void TestDroppedExports::paths()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, expected);
    QMimeData data;
    data.setUrls(urls);
    // The comparison covers length and order, so a path left out or swapped fails the row.
    QCOMPARE(DroppedExports::paths(&data), expected);
}

void TestDroppedExports::text_alone_is_refused()
{
    // A path dragged as text out of an editor names no file of the drag.
    QMimeData data;
    data.setText(m_dir.filePath(u"export.zip"_s));
    QCOMPARE(DroppedExports::paths(&data), QStringList());
    // A drag with no data at all gives an empty list too.
    QCOMPARE(DroppedExports::paths(nullptr), QStringList());
}

QTEST_GUILESS_MAIN(TestDroppedExports)
#include "test_dropped_exports.moc"
