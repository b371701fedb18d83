/*
 * Checks which directory a resource path is built on: the installed resource directory or the
 * working directory. Two tests give resource_path_for() both directories explicitly, with an
 * InstallTree in place of an installation; the last one calls resource_path(), which finds them
 * out from the running process.
 */
#include <InstallTree.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <ResourcePath.h>

using namespace Qt::StringLiterals;

class TestResourcePath final : public QObject
{
    Q_OBJECT

private slots:
    void installed_form();
    void working_directory_form_data();
    void working_directory_form();
    void follows_the_current_directory();
};

void TestResourcePath::installed_form()
{
    const InstallTree tree(true);
    // A working directory apart from the tree, so that a path built on it could not pass for the
    // right one.
    QTemporaryDir elsewhere;
    QCOMPARE(resource_path_for(u"images/icon.ico"_s, tree.bin_dir(), elsewhere.path()),
             tree.resource_dir() + u"/images/icon.ico"_s);
    // The resource directory sits beside bin/, under the same prefix.
    QVERIFY(tree.resource_dir().endsWith(u"/share/vellumine"_s));
    QVERIFY(!tree.resource_dir().contains(u"/bin"_s));
}

void TestResourcePath::working_directory_form_data()
{
    // Neither row has the marker: the directory alone must not make the program count as
    // installed.
    QTest::addColumn<bool>("resource_dir_exists");
    QTest::addColumn<bool>("with_marker");
    QTest::newRow("no resource directory beside the executable") << false << false;
    QTest::newRow("a resource directory without the marker") << true << false;
}

void TestResourcePath::working_directory_form()
{
    QFETCH(bool, resource_dir_exists);
    QFETCH(bool, with_marker);
    const InstallTree tree(with_marker);
    if (!resource_dir_exists) {
        // Takes away the directory that came with the tree, which the other row keeps.
        QVERIFY(QDir(tree.resource_dir()).removeRecursively());
    }
    QTemporaryDir working_dir;
    // The relative path is joined unchanged; whether the file exists plays no part.
    QCOMPARE(resource_path_for(u"images/icon.ico"_s, tree.bin_dir(), working_dir.path()),
             working_dir.path() + u"/images/icon.ico"_s);
}

// A test executable is no installed program: resource_path() serves from the
// process's current working directory, made absolute.
void TestResourcePath::follows_the_current_directory()
{
    QTemporaryDir working_dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working_dir.path()));
    const QString path = resource_path(u"images/icon.ico"_s);
    // The current directory belongs to the whole process. It is put back before the comparisons,
    // because a failing one leaves the function at once.
    QVERIFY(QDir::setCurrent(previous));
    // The system reports the current directory with symbolic links resolved, and the temporary
    // path may contain some, so the expected side is resolved too.
    QCOMPARE(QDir::cleanPath(path),
             QDir::cleanPath(QDir(working_dir.path()).canonicalPath() + u"/images/icon.ico"_s));
    QVERIFY(QDir::isAbsolutePath(path));
}

QTEST_GUILESS_MAIN(TestResourcePath)
#include "test_resource_path.moc"
