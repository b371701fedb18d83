/*
 * Shows a rendered conversation in a real web view and checks that MathJax runs when its bytes
 * match the page's integrity value and stays out when they do not. initTestCase() reads the test
 * copy of the script, from which the expected and the deliberately wrong integrity values are
 * computed. Both page tests run once against a loopback server and once against the program's own
 * copy, and then poll the page with JavaScript, because the answers arrive asynchronously.
 */
#include "ConversationPagePresenter.h"
#include "ConversationRenderer.h"
#include "LocalMathJax.h"
#include "LoopbackMathJaxServer.h"
#include "MarkdownConverter.h"
#include "RecordFixtures.h"

#include <boost/json/value.hpp>
#include <memory>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;

namespace {

const QString MATHJAX_DIR = QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/mathjax"_s;
// Must stay below MATHJAX_DIR: both are initialised at run time, in the order they are defined in
// this file.
const QString MATHJAX_FILE = MATHJAX_DIR + u"/es5/tex-mml-chtml.js"_s;

// Keeps the page's console output, which QWebEnginePage hands only to this protected virtual
// method. The mismatch test finds the browser's integrity message there.
class ConsoleRecordingPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList messages;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        messages << message;
    }
};

// One assistant message with an inline and a display formula, hence the two containers the
// matching test waits for. Markdown takes the backslash of "\," as an escape, so the page's text
// holds "x,dx", while "\int" keeps its backslash because a letter follows.
ConversationRecord conversation_with_formulas()
{
    const boost::json::object message{
        {"author", {{"role", "assistant"}}},
        {"create_time", 1700000000},
        {"content",
         {{"content_type", "text"},
          {"parts", boost::json::array{"Einstein: \\(E = mc^2\\)\n\n\\[\\int_0^1 x\\,dx\\]"}}}}};
    return record_fixtures::record(
        boost::json::value{{"mapping",
                            {{"root", {{"id", "root"}, {"message", nullptr}, {"children", {"m"}}}},
                             {"m",
                              {{"id", "m"},
                               {"parent", "root"},
                               {"message", message},
                               {"children", boost::json::array{}}}}}}});
}

// Evaluates `script` in `page` whenever polled; the result arrives later.
struct Evaluation
{
    // Shared with the callbacks, so that an answer arriving after the Evaluation is gone still has
    // somewhere to be written.
    std::shared_ptr<QVariant> result = std::make_shared<QVariant>();
    bool poll(QWebEnginePage& page, const QString& script) const
    {
        page.runJavaScript(script, [result = result](const QVariant& value) { *result = value; });
        // True whatever the script gives, so that a polling condition can start the script and
        // then test the result in one expression. That test sees the answer to an earlier poll;
        // before the first answer the QVariant is invalid and reads as 0 or as an empty string.
        return true;
    }
};

} // namespace

class TestMathJaxPage final : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain() before it creates the application object, which is the moment
    // this preparation needs.
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void initTestCase();
    void default_integrity_is_that_of_mathjax_3_2_2();
    void matching_script_typesets_the_formulas_data();
    void matching_script_typesets_the_formulas();
    void script_that_does_not_match_is_not_run_data();
    void script_that_does_not_match_is_not_run();

private:
    static void add_sources();
    // Where the page loads MathJax from, per the row's "local_copy": the
    // loopback stand-in for the CDN, or the program's own copy through its
    // scheme. Skips the row when the build has no copy.
    static QString script_location(bool local_copy, const LoopbackMathJaxServer& server);

    QByteArray m_script;
    MarkdownConverter m_converter;
};

void TestMathJaxPage::initTestCase()
{
    QFile file(MATHJAX_FILE);
    // A skip in initTestCase() skips every test of the class, so the tests below can rely on
    // m_script being filled.
    if (!file.open(QIODevice::ReadOnly))
        QSKIP(qPrintable(u"No MathJax copy at %1: run scripts/fetch-test-data.sh "
                         u"<build>/test-data first"_s.arg(MATHJAX_FILE)));
    m_script = file.readAll();
}

void TestMathJaxPage::default_integrity_is_that_of_mathjax_3_2_2()
{
    // Ties the built-in integrity value to the bytes of the test copy: changing either one alone
    // fails here.
    QCOMPARE(QString(ConversationRenderer::DEFAULT_INTEGRITY),
             LoopbackMathJaxServer::integrity_of(m_script));
}

void TestMathJaxPage::add_sources()
{
    QTest::addColumn<bool>("local_copy");
    QTest::newRow("from a CDN") << false;
    QTest::newRow("local copy") << true;
}

QString TestMathJaxPage::script_location(bool local_copy, const LoopbackMathJaxServer& server)
{
    if (!local_copy)
        return server.script_url().toString();
    // An empty location tells the caller that there is no local copy. The caller does the
    // skipping, since QSKIP only returns from the function it stands in.
    return LocalMathJax::directory().isEmpty() ? QString() : LocalMathJax::script_location();
}

void TestMathJaxPage::matching_script_typesets_the_formulas_data()
{
    add_sources();
}

// The page is shown as the window shows it, through the presenter.
void TestMathJaxPage::matching_script_typesets_the_formulas()
{
    QFETCH(bool, local_copy);
    LoopbackMathJaxServer server(MATHJAX_DIR);
    QVERIFY(server.is_ready());
    const QString location = script_location(local_copy, server);
    if (location.isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    // Both serve the same file, which the default integrity value names.
    const ConversationRenderer renderer(m_converter, location,
                                        ConversationRenderer::DEFAULT_INTEGRITY);

    QWebEngineView view;
    // The view is the page's parent and deletes it, so the raw pointer stays valid as long as the
    // view does.
    auto* page = new ConsoleRecordingPage(&view);
    view.setPage(page);
    ConversationPagePresenter presenter(&view);
    // Has to exist before show_page(), or a load that finishes early would go unrecorded.
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    presenter.show_page(renderer.render_conversation(conversation_with_formulas().value()));
    view.show();
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());

    const Evaluation typeset;
    QTRY_VERIFY_WITH_TIMEOUT(
        typeset.poll(*page, u"document.querySelectorAll('mjx-container').length"_s) &&
            typeset.result->toInt() == 2,
        30000);
    const Evaluation version;
    QTRY_COMPARE_WITH_TIMEOUT(
        (version.poll(*page, u"window.MathJax.version"_s), version.result->toString()), u"3.2.2"_s,
        10000);
    // The local copy must not touch the server at all; the other row must fetch the script exactly
    // once.
    QCOMPARE(server.script_requests(), local_copy ? 0 : 1);
}

void TestMathJaxPage::script_that_does_not_match_is_not_run_data()
{
    add_sources();
}

void TestMathJaxPage::script_that_does_not_match_is_not_run()
{
    QFETCH(bool, local_copy);
    LoopbackMathJaxServer server(MATHJAX_DIR);
    QVERIFY(server.is_ready());
    const QString location = script_location(local_copy, server);
    if (location.isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    // One added newline gives the integrity value of different bytes, while the script that is
    // served stays the real one.
    const ConversationRenderer renderer(m_converter, location,
                                        LoopbackMathJaxServer::integrity_of(m_script + "\n"));

    QWebEngineView view;
    auto* page = new ConsoleRecordingPage(&view);
    view.setPage(page);
    ConversationPagePresenter presenter(&view);
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    presenter.show_page(renderer.render_conversation(conversation_with_formulas().value()));
    view.show();
    // An async script holds the load event back until it has run or failed,
    // so once the page has loaded the verdict on the script is in.
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    // The script is still requested once from the server: the browser can compare the integrity
    // value only after it has the bytes.
    QCOMPARE(server.script_requests(), local_copy ? 0 : 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(page->messages.cbegin(), page->messages.cend(),
                    [](const QString& message) { return message.contains(u"integrity"_s); }),
        10000);

    const Evaluation state;
    // Joined into one string so that a single comparison covers all four facts: MathJax has no
    // version, nothing is typeset, and both formulas still stand as TeX. window.MathJax itself
    // must exist, as otherwise reading its version throws and no result comes. In the script
    // "\\int" is a JavaScript escape for "\int".
    QTRY_COMPARE_WITH_TIMEOUT((state.poll(*page, QStringLiteral(R"js(
            [typeof window.MathJax.version,
             document.querySelectorAll('mjx-container').length,
             document.querySelector('.message-content').textContent.includes('$E = mc^2$'),
             document.querySelector('.message-content').textContent.includes('$$\\int_0^1 x,dx$$')
            ].join('|'))js")),
                               state.result->toString()),
                              u"undefined|0|true|true"_s, 10000);
}

QTEST_MAIN(TestMathJaxPage)
#include "test_mathjax_page.moc"
