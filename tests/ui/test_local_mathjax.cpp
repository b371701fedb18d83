// The copy of MathJax that the build installs with the program: where the
// program finds it, what of it the scheme serves, and that a conversation's
// formulas typeset from it in the real window while no request can leave the
// machine.

#include "ConversationListItem.h"
#include "ConversationRenderer.h"
#include "InstallTree.h"
#include "LocalMathJax.h"
#include "LoopbackMathJaxServer.h"
#include "MathJaxFiles.h"
#include "Vellumine.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <boost/json/value.hpp>
#include <memory>
#include <QFile>
#include <QListWidget>
#include <QMutex>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <RecordFixtures.h>

using namespace Qt::StringLiterals;
using namespace WebViewTesting;

namespace {

// The build has to define VELLUMINE_BINARY_DIR as a string literal, because the compiler joins it
// to the suffix inside QStringLiteral.
const QString BUILD_COPY = QStringLiteral(VELLUMINE_BINARY_DIR "/mathjax");

// Judges the copy by its main script alone. A copy that has the script but lacks its extensions
// therefore counts as present, and copy_matches_the_integrity_value() fails on it instead of
// skipping.
bool build_has_copy()
{
    return QFileInfo(QDir(BUILD_COPY).filePath(LocalMathJax::SCRIPT_FILE)).isFile();
}

// Stands for a machine without a network: every web request is blocked and
// kept, so a test can also tell that none was made.
class NetworkCut final : public QWebEngineUrlRequestInterceptor
{
public:
    // Requests of other schemes pass untouched, among them vellumine:, which the page needs for
    // the local copy.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == u"http"_s || scheme == u"https"_s || scheme == u"ws"_s ||
            scheme == u"wss"_s) {
            // Blocking concerns only this request and needs no lock; the list is shared with the
            // thread that calls blocked().
            info.block(true);
            const QMutexLocker lock(&m_mutex);
            m_blocked << info.requestUrl().toString();
        }
    }

    // Returns a copy taken under the lock, so the caller can compare it while the engine may still
    // be adding to the list.
    QStringList blocked()
    {
        const QMutexLocker lock(&m_mutex);
        return m_blocked;
    }

private:
    // The engine may call the interceptor on its IO thread.
    QMutex m_mutex;
    QStringList m_blocked;
};

// One assistant message below an empty root. It holds three formulas, one for each kind of
// delimiter: \(...\) inline, \[...\] displayed, and $...$ around \ce. The typesetting test expects
// exactly three containers, so a formula added here changes its expected string.
ConversationRecord conversation_with_formulas()
{
    const boost::json::object message{
        {"author", {{"role", "assistant"}}},
        {"create_time", 1700000000},
        {"content",
         {{"content_type", "text"},
          // \ce is no part of tex-mml-chtml.js: MathJax autoloads mhchem for it.
          {"parts", boost::json::array{"Einstein: \\(E = mc^2\\)\n\n\\[\\int_0^1 x\\,dx\\]\n\n"
                                       "Water: $\\ce{H2O}$"}}}}};
    // The root carries no message and only leads to "m"; the two nodes name each other through
    // "children" and "parent".
    return record_fixtures::record(boost::json::value(
        boost::json::object{{"title", "Formulas"},
                            {"mapping",
                             {{"root", {{"id", "root"}, {"message", nullptr}, {"children", {"m"}}}},
                              {"m",
                               {{"id", "m"},
                                {"parent", "root"},
                                {"message", message},
                                {"children", boost::json::array{}}}}}}}));
}

} // namespace

class TestLocalMathJax final : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain() before it creates the application object, which is the last moment
    // for settings that the web engine needs by then.
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void build_tree_uses_its_own_copy();
    void installed_program_uses_its_resource_directory_data();
    void installed_program_uses_its_resource_directory();
    void copy_matches_the_integrity_value();
    void only_files_of_the_copy_are_served_data();
    void only_files_of_the_copy_are_served();
    void formulas_typeset_with_the_network_unreachable();
};

void TestLocalMathJax::build_tree_uses_its_own_copy()
{
    if (!build_has_copy()) {
        // A build without npm: the page goes on loading MathJax from the CDN.
        QCOMPARE(LocalMathJax::directory(), QString());
        // An empty directory() goes together with the default location, so both are checked in
        // this branch.
        QCOMPARE(LocalMathJax::script_location(),
                 QString(ConversationRenderer::DEFAULT_SCRIPT_LOCATION));
        return;
    }
    // QCOMPARE compares text and not places on the disk, so the expected path is brought into its
    // cleaned form first.
    QCOMPARE(LocalMathJax::directory(), QDir::cleanPath(BUILD_COPY));
    QCOMPARE(LocalMathJax::script_location(), u"vellumine://mathjax/es5/tex-mml-chtml.js"_s);
}

void TestLocalMathJax::installed_program_uses_its_resource_directory_data()
{
    QTest::addColumn<bool>("installed_copy");
    QTest::newRow("installed with a copy") << true;
    // Even when the build tree it came from has one.
    QTest::newRow("installed without a copy") << false;
}

void TestLocalMathJax::installed_program_uses_its_resource_directory()
{
    QFETCH(bool, installed_copy);
    const InstallTree tree(true);
    // The main script is the only file of MathJax added to the tree, so it alone must be enough
    // for the folder to be accepted.
    if (installed_copy)
        tree.add_file(u"mathjax/es5/tex-mml-chtml.js"_s);
    // directory_for() takes the program's folder as an argument, so the test can point it at a
    // made-up installation instead of the folder that the test itself runs from.
    QCOMPARE(LocalMathJax::directory_for(tree.bin_dir()),
             installed_copy ? tree.resource_dir() + u"/mathjax"_s : QString());
}

void TestLocalMathJax::copy_matches_the_integrity_value()
{
    if (!build_has_copy())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    QFile script(QDir(BUILD_COPY).filePath(LocalMathJax::SCRIPT_FILE));
    QVERIFY(script.open(QIODevice::ReadOnly));
    // A browser refuses a script whose hash differs from its integrity attribute. If the installed
    // MathJax and DEFAULT_INTEGRITY drift apart, formulas would stay untypeset, and this
    // comparison shows it without opening a page.
    QCOMPARE(LoopbackMathJaxServer::integrity_of(script.readAll()),
             QString(ConversationRenderer::DEFAULT_INTEGRITY));
    // The extensions that the page's configuration loads from beside it.
    for (const QString& extension : {u"es5/ui/safe.js"_s, u"es5/ui/lazy.js"_s})
        QVERIFY2(QFileInfo(QDir(BUILD_COPY).filePath(extension)).isFile(), qPrintable(extension));
}

// An empty "file" means that nothing may be served for the URL; the content type of such a row is
// not looked at.
void TestLocalMathJax::only_files_of_the_copy_are_served_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content_type");
    QTest::newRow("the component") << u"vellumine://mathjax/es5/tex-mml-chtml.js"_s
                                   << u"es5/tex-mml-chtml.js"_s << QByteArray("text/javascript");
    QTest::newRow("a font") << u"vellumine://mathjax/es5/output/chtml/fonts/woff-v2/x.woff"_s
                            << u"es5/output/chtml/fonts/woff-v2/x.woff"_s
                            << QByteArray("font/woff");
    QTest::newRow("a missing file")
        << u"vellumine://mathjax/es5/none.js"_s << QString() << QByteArray();
    QTest::newRow("a folder") << u"vellumine://mathjax/es5"_s << QString() << QByteArray();
    QTest::newRow("the folder itself") << u"vellumine://mathjax/"_s << QString() << QByteArray();
    QTest::newRow("a file beside the copy")
        << u"vellumine://mathjax/../secret.txt"_s << QString() << QByteArray();
    // QUrl::path() decodes %2E to a dot, so file_for() receives /es5/../../secret.txt. From
    // mathjax/es5 the two steps up lead to the folder that holds mathjax, where secret.txt does
    // exist.
    QTest::newRow("escaped dots") << u"vellumine://mathjax/es5/%2E%2E/%2E%2E/secret.txt"_s
                                  << QString() << QByteArray();
    // The path of mathjax-other begins with the same characters as that of mathjax, so comparing
    // the beginnings without a closing slash would let this file through.
    QTest::newRow("a folder whose name starts like the copy's")
        << u"vellumine://mathjax/../mathjax-other/x.js"_s << QString() << QByteArray();
}

void TestLocalMathJax::only_files_of_the_copy_are_served()
{
    QFETCH(QString, url);
    QFETCH(QString, file);
    QFETCH(QByteArray, content_type);
    QTemporaryDir root;
    const QString copy = root.filePath(u"mathjax"_s);
    // The two files outside the copy are really created. An empty answer for them then comes from
    // where they lie and not from their absence.
    for (const QString& relative :
         {u"mathjax/es5/tex-mml-chtml.js"_s, u"mathjax/es5/output/chtml/fonts/woff-v2/x.woff"_s,
          u"secret.txt"_s, u"mathjax-other/x.js"_s}) {
        // Opening a QFile for writing creates the file but not its folders.
        QDir().mkpath(QFileInfo(root.filePath(relative)).path());
        QFile created(root.filePath(relative));
        QVERIFY(created.open(QIODevice::WriteOnly));
    }

    const MathJaxFiles files(copy);
    // The path arrives with its leading slash, such as /es5/tex-mml-chtml.js, and has to be
    // resolved below the copy, not from the root of the file system.
    const QString served = files.file_for(QUrl(url).path());
    QCOMPARE(served, file.isEmpty() ? QString() : QDir(copy).filePath(file));
    if (!file.isEmpty())
        QCOMPARE(MathJaxFiles::content_type(served), content_type);
}

void TestLocalMathJax::formulas_typeset_with_the_network_unreachable()
{
    if (!build_has_copy())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    Vellumine window;
    NetworkCut network;
    // Set before any conversation is selected, so that the requests of the conversation's page
    // pass through it from the first one on.
    window.chat_text->page()->profile()->setUrlRequestInterceptor(&network);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.add_conversation(conversation_with_formulas());
    // The spy exists before the selection starts the load, so the end of a quick load is not
    // missed.
    QSignalSpy loaded(window.chat_text, &QWebEngineView::loadFinished);
    window.on_conversation_selected(window.conversation_list->item(0));
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());

    QWebEnginePage* page = window.chat_text->page();
    // Joins six facts into one string, so that a failed comparison shows all of them at once:
    // version, typeset formulas, formulas with errors, the safe extension, mhchem, and whether a
    // MathJax font has loaded.
    const auto typeset = [page] {
        return run_js(page, uR"js([
            window.MathJax && MathJax.version,
            document.querySelectorAll('.message-content mjx-container').length,
            document.querySelectorAll('mjx-merror').length,
            !!(MathJax._ && MathJax._.ui && MathJax._.ui.safe),
            !!MathJax._.input.tex.mhchem,
            [...document.fonts].some(f => f.family.startsWith('MJXTEX') && f.status === 'loaded')
        ].join('|'))js"_s)
            .toString();
    };
    // Polled, because MathJax goes on working after loadFinished: it fetches mhchem and fonts only
    // when a formula needs them. The string reads as version 3.2.2, three formulas, no errors, and
    // the last three facts true. Another MathJax version needs a new string here.
    QTRY_COMPARE_WITH_TIMEOUT(typeset(), u"3.2.2|3|0|true|true|true"_s, 30000);
    // Asked only now, when the autoloaded extension and a font are in, so that an attempt to get
    // them from the web would already be in the list.
    QCOMPARE(network.blocked(), QStringList());
    // The profile does not own the interceptor, and `network`, declared after `window`, is
    // destroyed before it. The profile must let go of it first.
    window.chat_text->page()->profile()->setUrlRequestInterceptor(nullptr);
}

QTEST_MAIN(TestLocalMathJax)
#include "test_local_mathjax.moc"
