#include "PrivateXServer.h"
#include "X11MapRecorder.h"
#include "X11Windows.h"

#ifdef VELLUMINE_PACKAGE_BUILD_DIR
#include <DebianPackage.h>
#endif
#include <ExportGenerator.h>
#include <memory>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString FULL_TITLE = u"Vellumine 0.5.0 by Brackenfold"_s;
const QString ERROR_BOX_TITLE = u"Loading Error"_s;
// The style sheet's background of the selected list entry, which row 0 gets
// once a load has ended with conversations.
constexpr std::uint32_t SELECTED_ENTRY = 0xFAD691;
// A column of the window through the conversation list, whatever the
// splitter's share of the width.
constexpr int LIST_COLUMN_X = 150;
constexpr int WINDOW_HEIGHT = 800;
// A point of the chat area below the middle, where the error box, centred on
// the window, leaves it in view: the server gives nothing for a part of a
// window that another one covers.
constexpr int CHAT_AREA_X = 800;
constexpr int CHAT_AREA_Y = 650;
constexpr int START_TIMEOUT_MS = 90000;
constexpr int CLOSE_TIMEOUT_MS = 60000;

QString read_text(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Polls `done` until it holds or `timeout_ms` of real time have passed.
// QTRY_* counts its polls instead of reading a clock; here the waits that
// another process answers ran out after a second of real time under load.
template <typename Predicate> bool wait_until(Predicate done, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

} // namespace

// The real program, started as a user starts it and closed as a window manager
// closes a window: from the build tree, installed with `cmake --install` and,
// when the suite has one, unpacked from the Debian package. It runs on an X
// server of the test's own, where no other test's window covers its window.
class TestStartup final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installed_files();
    void start_and_close_data();
    void start_and_close();

private:
    QTemporaryDir prefix;
    QTemporaryDir package_root;
    QTemporaryDir empty_working_dir;
    QTemporaryDir exports;
    PrivateXServer x_server;
    std::unique_ptr<X11Windows> x11;
};

void TestStartup::initTestCase()
{
    QVERIFY2(!x_server.display().isEmpty(), qPrintable(x_server.error()));
    x11 = std::make_unique<X11Windows>(x_server.display().toLatin1());
    QVERIFY(x11->is_connected());
    QVERIFY(prefix.isValid());
    QVERIFY(empty_working_dir.isValid());
    QVERIFY(exports.isValid());
    QVERIFY(ExportGenerator::write(exports.filePath(u"export.zip"_s),
                                   {u"--conversations"_s, u"5"_s, u"--seed"_s, u"3"_s}));
    QVERIFY(ExportGenerator::write(exports.filePath(u"older.json"_s),
                                   {u"--conversations"_s, u"4"_s, u"--seed"_s, u"5"_s}));

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(
        QStringLiteral(VELLUMINE_CMAKE_COMMAND),
        {u"--install"_s, QStringLiteral(VELLUMINE_BINARY_DIR), u"--prefix"_s, prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());

#ifdef VELLUMINE_PACKAGE_BUILD_DIR
    QVERIFY(package_root.isValid());
    const QString unpack_error = DebianPackage::unpack(package_root.path());
    QVERIFY2(unpack_error.isEmpty(), qPrintable(unpack_error));
#endif
}

void TestStartup::installed_files()
{
    const QDir root(prefix.path());
    QVERIFY(QFileInfo(root.filePath(u"bin/vellumine"_s)).isExecutable());

    // The icon under the resource directory, identical to the one of the sources.
    const QString icon = root.filePath(u"share/vellumine/images/icon.ico"_s);
    QVERIFY(QFileInfo::exists(icon));
    QFile installed(icon);
    QFile source(QStringLiteral(VELLUMINE_SOURCE_DIR "/images/icon.ico"));
    QVERIFY(installed.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), source.readAll());

    // The menu entry, and an icon of its name where desktops look for one.
    const QString entry = read_text(root.filePath(u"share/applications/vellumine.desktop"_s));
    const QStringList lines = entry.split(u'\n');
    QCOMPARE(lines.value(0), u"[Desktop Entry]"_s);
    // A file manager hands the exports it opens with Vellumine to %F.
    for (const QString& line :
         {u"Type=Application"_s, u"Name=Vellumine"_s, u"Exec=vellumine %F"_s, u"Icon=vellumine"_s,
          u"Terminal=false"_s, u"MimeType=application/zip;application/json;"_s}) {
        QVERIFY2(lines.contains(line), qPrintable(line));
    }
    // The copy of MathJax, when the build has one (npm fetched it), with the
    // extensions and fonts that the page loads from beside it.
    const QDir build_copy(QStringLiteral(VELLUMINE_BINARY_DIR "/mathjax"));
    if (build_copy.exists(u"es5/tex-mml-chtml.js"_s)) {
        for (const QString& file :
             {u"LICENSE"_s, u"es5/tex-mml-chtml.js"_s, u"es5/ui/safe.js"_s, u"es5/ui/lazy.js"_s,
              u"es5/input/tex/extensions/mhchem.js"_s,
              u"es5/output/chtml/fonts/woff-v2/MathJax_Main-Regular.woff"_s}) {
            QFile built(build_copy.filePath(file));
            QFile copied(root.filePath(u"share/vellumine/mathjax/"_s + file));
            QVERIFY2(built.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly),
                     qPrintable(file));
            QCOMPARE(copied.readAll(), built.readAll());
        }
    }

    QImage png(root.filePath(u"share/icons/hicolor/256x256/apps/vellumine.png"_s));
    QCOMPARE(png.size(), QSize(256, 256));
    QVERIFY(QFileInfo::exists(root.filePath(u"share/icons/hicolor/scalable/apps/vellumine.svg"_s)));
}

void TestStartup::start_and_close_data()
{
    QTest::addColumn<QString>("program_path");
    QTest::addColumn<bool>("from_source_dir");
    QTest::addColumn<bool>("with_icon");
    QTest::addColumn<QStringList>("arguments");
    // Every title the program's windows show, in the order they appear.
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("shows_conversations");

    const QString built = QStringLiteral(VELLUMINE_APP_BINARY);
    const QStringList main_window{FULL_TITLE};
    QTest::newRow("installed, from a directory without images")
        << QDir(prefix.path()).filePath(u"bin/vellumine"_s) << false << true << QStringList()
        << main_window << false;
    QTest::newRow("build tree, from the source directory")
        << built << true << true << QStringList() << main_window << false;
    QTest::newRow("build tree, from a directory without images")
        << built << false << false << QStringList() << main_window << false;
#ifdef VELLUMINE_PACKAGE_BUILD_DIR
    QTest::newRow("unpacked Debian package, from a directory without images")
        << QDir(package_root.path()).filePath(u"usr/bin/vellumine"_s) << false << true
        << QStringList() << main_window << false;
#endif
    // Qt takes its own option; read as a file, it would fail the load.
    QTest::newRow("installed, given two exports and an option of Qt's")
        << QDir(prefix.path()).filePath(u"bin/vellumine"_s) << false << true
        << QStringList{u"-platform"_s, u"xcb"_s, exports.filePath(u"export.zip"_s),
                       exports.filePath(u"older.json"_s)}
        << main_window << true;
    // Loaded like any other, it fails the way an unreadable export chosen in
    // the dialog does: the error box says so over the window.
    QTest::newRow("build tree, given a file that does not exist")
        << built << false << false << QStringList{exports.filePath(u"missing.zip"_s)}
        << QStringList{FULL_TITLE, ERROR_BOX_TITLE} << false;
}

void TestStartup::start_and_close()
{
    QFETCH(QString, program_path);
    QFETCH(bool, from_source_dir);
    QFETCH(bool, with_icon);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, titles);
    QFETCH(bool, shows_conversations);

    // From before the start: every time the program's window is mapped.
    const X11MapRecorder maps(x_server.display().toLatin1());
    QVERIFY(maps.is_recording());

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, x_server.display());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(from_source_dir ? QStringLiteral(VELLUMINE_SOURCE_DIR)
                                                : empty_working_dir.path());
    program.start(program_path, arguments);
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();

    QStringList shown_titles;
    const auto viewable_windows = [&] {
        QList<X11Windows::TopLevel> found;
        for (const auto& top_level : x11->windows_of(pid)) {
            if (!top_level.viewable) {
                continue;
            }
            if (!shown_titles.contains(top_level.title)) {
                shown_titles << top_level.title;
            }
            found << top_level;
        }
        return found;
    };
    const auto main_windows = [&] {
        QList<X11Windows::Window> found;
        for (const auto& top_level : viewable_windows()) {
            if (top_level.title == FULL_TITLE) {
                found << top_level.window;
            }
        }
        return found;
    };
    QVERIFY(wait_until(
        [&] { return !main_windows().isEmpty() || program.state() == QProcess::NotRunning; },
        START_TIMEOUT_MS));
    QVERIFY2(program.state() == QProcess::Running, "the program ended before it showed its window");
    // The main window comes first, and never under the title it was built with.
    QCOMPARE(shown_titles, titles.mid(0, shown_titles.size()));

    // The icon may reach the window's properties a moment after the window is
    // mapped; once there it holds every picture of the .ico.
    QList<QSize> icon_sizes;
    const auto icon_complete = [&] {
        const QList<X11Windows::Window> windows = main_windows();
        icon_sizes = windows.isEmpty() ? QList<QSize>() : x11->icon_sizes(windows.last());
        return icon_sizes.contains(QSize(16, 16)) && icon_sizes.contains(QSize(256, 256));
    };
    if (with_icon) {
        QVERIFY2(wait_until(icon_complete, START_TIMEOUT_MS),
                 qPrintable(u"%1 icon pictures"_s.arg(icon_sizes.size())));
    } else {
        QList<X11Windows::Window> windows;
        QVERIFY(
            wait_until([&] { return !(windows = main_windows()).isEmpty(); }, START_TIMEOUT_MS));
        QVERIFY(x11->icon_sizes(windows.last()).isEmpty());
    }

    // Once the window shows its first frame (the chat area is no longer the
    // black of a window nothing has drawn into), the web view's surface has
    // joined it, and a window that Qt had to re-create for it has been mapped
    // a second time. The window that first appeared is the one that stays:
    // mapped once, never taken off the screen.
    const auto main_window_maps = [&] {
        QList<X11MapRecorder::Change> changes;
        for (const X11MapRecorder::Event& event : maps.events()) {
            // The error box is a window of its own, over the main one.
            if (event.pid == pid && event.title != ERROR_BOX_TITLE) {
                changes << event.change;
            }
        }
        return changes;
    };
    QVERIFY(wait_until(
        [&] {
            const QList<X11Windows::Window> windows = main_windows();
            return !windows.isEmpty() &&
                   x11->pixel(windows.last(), CHAT_AREA_X, CHAT_AREA_Y).value_or(0) != 0;
        },
        START_TIMEOUT_MS));
    QCOMPARE(main_window_maps(), QList<X11MapRecorder::Change>{X11MapRecorder::Change::MAPPED});

    // The exports named on the command line load into the shown window; a
    // file that cannot be loaded brings up the error box over it.
    if (shows_conversations) {
        QVERIFY(wait_until(
            [&] {
                const QList<X11Windows::Window> windows = main_windows();
                return !windows.isEmpty() &&
                       x11->column(windows.last(), LIST_COLUMN_X, 0, WINDOW_HEIGHT)
                           .contains(SELECTED_ENTRY);
            },
            START_TIMEOUT_MS));
    }
    QVERIFY(wait_until(
        [&] {
            viewable_windows();
            return shown_titles.size() >= titles.size();
        },
        START_TIMEOUT_MS));
    QCOMPARE(shown_titles, titles);

    // Closed as a window manager closes a window, until the program has ended:
    // a box first, as the window under it takes no close request while the
    // box is open.
    const auto closed = [&] {
        if (program.state() == QProcess::NotRunning) {
            return true;
        }
        for (const X11Windows::TopLevel& window : viewable_windows()) {
            x11->request_close(window.window);
        }
        return false;
    };
    QVERIFY(wait_until(closed, CLOSE_TIMEOUT_MS));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(shown_titles, titles);
    // A start and an end that go well say nothing on the terminal about the
    // web engine's set-up.
    const QString said = QString::fromUtf8(program.readAll());
    QVERIFY2(!said.contains(u"qt.webenginecontext"_s), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
