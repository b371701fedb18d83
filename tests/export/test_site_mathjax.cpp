// The site's copy of MathJax: what of the program's copy it takes, and that
// it refuses a copy that is not the MathJax the pages were made for.

#include <ConversationRenderer.h>
#include <ExportFolder.h>
#include <LocalMathJax.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <SiteMathJax.h>

using namespace Qt::StringLiterals;

namespace {

// Returns paths relative to the folder, so two trees in different places can be compared.
// Iteration order is not defined, hence the sort. A folder that doesn't exist gives an empty list.
// Hidden files and empty directories don't show up, because the filter asks for plain files only.
QStringList files_under(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Creates each file's parent directory first, since QFile::copy makes none and also fails when the
// target exists. It stops at the first failure and leaves what was copied so far.
bool copy_tree(const QString& from, const QString& to)
{
    for (const QString& file : files_under(from)) {
        const QString target = QDir(to).filePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) ||
            !QFile::copy(QDir(from).filePath(file), target))
            return false;
    }
    return true;
}

} // namespace

class TestSiteMathJax final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copies_what_pages_can_load();
    void refuses_a_copy_that_is_not_the_pages_mathjax_data();
    void refuses_a_copy_that_is_not_the_pages_mathjax();
    void without_a_copy_pages_use_the_cdn();

private:
    // Set once in initTestCase, which Qt Test runs before the tests. Empty means the build has no
    // copy, and the tests that need one skip themselves.
    QString m_program_copy;
};

void TestSiteMathJax::initTestCase()
{
    m_program_copy = LocalMathJax::directory();
}

void TestSiteMathJax::copies_what_pages_can_load()
{
    if (m_program_copy.isEmpty())
        QSKIP("this build has no copy of MathJax (no npm when it was configured)");
    const SiteMathJax mathjax(m_program_copy);
    // The location is relative to the site's root. With a local copy the integrity is empty; only
    // the CDN case below expects a hash.
    QCOMPARE(mathjax.script_location(), u"mathjax/es5/tex-mml-chtml.js"_s);
    QCOMPARE(mathjax.integrity(), QString());

    QTemporaryDir site;
    QVERIFY(site.isValid());
    QString error;
    QVERIFY2(mathjax.write(ExportFolder(site.path()), &error), qPrintable(error));
    // files() gives paths below the mathjax folder, so the listing starts there too. Comparing the
    // sorted lists finds both missing and extra files.
    const QStringList written = files_under(site.filePath(u"mathjax"_s));
    QStringList listed = mathjax.files();
    listed.sort();
    QCOMPARE(written, listed);
    // The comparison above would still pass if files() and write() left out the same file, so some
    // names are fixed here.
    for (const QString& needed :
         {u"LICENSE"_s, u"es5/tex-mml-chtml.js"_s, u"es5/ui/safe.js"_s,
          u"es5/input/tex/extensions/mhchem.js"_s, u"es5/input/tex/extensions/physics.js"_s,
          u"es5/output/chtml/fonts/woff-v2/MathJax_Main-Regular.woff"_s,
          u"es5/output/chtml/fonts/woff-v2/MathJax_Zero.woff"_s}) {
        QVERIFY2(written.contains(needed), qPrintable(needed));
    }
    // Nothing that the page never asks for: the menu is part of the
    // component, and neither the other outputs nor the accessibility parts
    // are loaded by the page's configuration.
    for (const QString& left_out :
         {u"es5/ui/menu.js"_s, u"es5/output/svg.js"_s, u"es5/input/asciimath.js"_s}) {
        QVERIFY2(!written.contains(left_out), qPrintable(left_out));
    }
    QVERIFY(written.filter(u"es5/sre/"_s).isEmpty());
    QVERIFY(written.filter(u"es5/a11y/"_s).isEmpty());
    for (const QString& file : written) {
        QFile original(QDir(m_program_copy).filePath(file));
        QFile copy(site.filePath(u"mathjax/"_s + file));
        // The same relative path names the file on both sides, so each written file is compared
        // byte for byte with its source.
        QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QVERIFY2(original.readAll() == copy.readAll(), qPrintable(file));
    }
}

// Qt Test runs the test of the same name once per row. The first row's text is appended to the
// real script and the second replaces it, so both a tiny change and an entirely different script
// are tried.
void TestSiteMathJax::refuses_a_copy_that_is_not_the_pages_mathjax_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("one byte more") << QByteArray("\n");
    QTest::newRow("another script") << QByteArray("alert(1);");
}

void TestSiteMathJax::refuses_a_copy_that_is_not_the_pages_mathjax()
{
    QFETCH(QByteArray, script);
    if (m_program_copy.isEmpty())
        QSKIP("this build has no copy of MathJax (no npm when it was configured)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The altered copy and the site share one temporary directory, so the program's own copy is
    // never modified.
    const QString tampered = dir.filePath(u"copy"_s);
    QVERIFY(copy_tree(m_program_copy, tampered));
    QFile file(QDir(tampered).filePath(u"es5/tex-mml-chtml.js"_s));
    // The row is recognised by its content: a single newline selects append mode, which keeps the
    // original bytes, and other text overwrites the file.
    if (script == "\n") {
        QVERIFY(file.open(QIODevice::Append));
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    file.write(script);
    // Closing flushes the change to disk, so that write() below reads the altered script.
    file.close();

    const QString site = dir.filePath(u"site"_s);
    QVERIFY(QDir().mkpath(site));
    QString error;
    QVERIFY(!SiteMathJax(tampered).write(ExportFolder(site), &error));
    // The error has to name the expected hash.
    QVERIFY2(error.contains(QString(ConversationRenderer::DEFAULT_INTEGRITY)), qPrintable(error));
    QCOMPARE(files_under(site), QStringList()); // checked before anything is written
}

void TestSiteMathJax::without_a_copy_pages_use_the_cdn()
{
    // Braces are needed: with parentheses this line would declare a function taking a function,
    // not an object.
    const SiteMathJax mathjax{QString()};
    QVERIFY(!mathjax.has_copy());
    QCOMPARE(mathjax.script_location(), QString(ConversationRenderer::DEFAULT_SCRIPT_LOCATION));
    QCOMPARE(mathjax.integrity(), QString(ConversationRenderer::DEFAULT_INTEGRITY));
    QTemporaryDir site;
    QString error;
    // Without a copy, write() succeeds and leaves the site empty, so true doesn't mean that files
    // were written.
    QVERIFY(mathjax.write(ExportFolder(site.path()), &error));
    QCOMPARE(files_under(site.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestSiteMathJax)
#include "test_site_mathjax.moc"
