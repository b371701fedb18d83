#include "X11Windows.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString FULL_TITLE = u"Vellumine 0.5.0 by Brackenfold"_s;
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

} // namespace

// The real program, started as a user starts it and closed as a window manager
// closes a window: once from the build tree and once installed with
// `cmake --install`.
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
    QTemporaryDir empty_working_dir;
    X11Windows x11;
};

void TestStartup::initTestCase()
{
    QVERIFY(x11.is_connected());
    QVERIFY(prefix.isValid());
    QVERIFY(empty_working_dir.isValid());

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(
        QStringLiteral(VELLUMINE_CMAKE_COMMAND),
        {u"--install"_s, QStringLiteral(VELLUMINE_BINARY_DIR), u"--prefix"_s, prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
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
    for (const QString& line : {u"Type=Application"_s, u"Name=Vellumine"_s, u"Exec=vellumine"_s,
                                u"Icon=vellumine"_s, u"Terminal=false"_s}) {
        QVERIFY2(lines.contains(line), qPrintable(line));
    }
    QImage png(root.filePath(u"share/icons/hicolor/256x256/apps/vellumine.png"_s));
    QCOMPARE(png.size(), QSize(256, 256));
    QVERIFY(QFileInfo::exists(root.filePath(u"share/icons/hicolor/scalable/apps/vellumine.svg"_s)));
}

void TestStartup::start_and_close_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("from_source_dir");
    QTest::addColumn<bool>("with_icon");

    QTest::newRow("installed, from a directory without images") << true << false << true;
    QTest::newRow("build tree, from the source directory") << false << true << true;
    QTest::newRow("build tree, from a directory without images") << false << false << false;
}

void TestStartup::start_and_close()
{
    QFETCH(bool, installed);
    QFETCH(bool, from_source_dir);
    QFETCH(bool, with_icon);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setWorkingDirectory(from_source_dir ? QStringLiteral(VELLUMINE_SOURCE_DIR)
                                                : empty_working_dir.path());
    program.start(installed ? QDir(prefix.path()).filePath(u"bin/vellumine"_s)
                            : QStringLiteral(VELLUMINE_APP_BINARY),
                  QStringList{});
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();

    QStringList shown_titles;
    X11Windows::Window main_window = 0;
    const auto find_main_window = [&] {
        for (const auto& top_level : x11.windows_of(pid)) {
            if (!top_level.viewable) {
                continue;
            }
            if (!shown_titles.contains(top_level.title)) {
                shown_titles << top_level.title;
            }
            if (top_level.title == FULL_TITLE) {
                main_window = top_level.window;
            }
        }
        return main_window != 0 || program.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(find_main_window(), START_TIMEOUT_MS);
    QVERIFY2(main_window != 0, "the program ended before it showed its window");
    // The one window on screen, and never under the title it was built with.
    QCOMPARE(shown_titles, QStringList{FULL_TITLE});

    // The icon may reach the window's properties a moment after the window is
    // mapped; once there it holds every picture of the .ico.
    QList<QSize> icon_sizes;
    const auto icon_complete = [&] {
        icon_sizes = x11.icon_sizes(main_window);
        return icon_sizes.contains(QSize(16, 16)) && icon_sizes.contains(QSize(256, 256));
    };
    if (with_icon) {
        QTRY_VERIFY2_WITH_TIMEOUT(icon_complete(),
                                  qPrintable(u"%1 icon pictures"_s.arg(icon_sizes.size())),
                                  START_TIMEOUT_MS);
    } else {
        QVERIFY(x11.icon_sizes(main_window).isEmpty());
    }

    QVERIFY(x11.request_close(main_window));
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, CLOSE_TIMEOUT_MS);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
