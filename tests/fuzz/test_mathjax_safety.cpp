// MathJax turns formula text into elements of the page after it has loaded,
// beyond what the page's HTML shows: a formula must not become a link or an
// attribute that runs script (\href{javascript:...}, \class, \cssId, \style,
// \unicode). The page is shown in a real web view, as the window shows it,
// with MathJax served, extensions included, either like its CDN from the
// loopback address or from the program's own copy through its scheme; then
// the DOM is searched.

#include <boost/json/value.hpp>
#include <ConversationPagePresenter.h>
#include <ConversationRenderer.h>
#include <LocalMathJax.h>
#include <LoopbackMathJaxServer.h>
#include <MarkdownConverter.h>
#include <memory>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <RecordFixtures.h>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;

namespace {

const QString MATHJAX_DIR = QStringLiteral(VELLUMINE_TEST_DATA_DIR "/mathjax");

// Builds a conversation of one user message under a root without one. Boost.JSON turns a braced
// list of pairs that begin with strings into an object, so the lists of one element name the array
// type outright.
boost::json::value conversation(const std::string& text)
{
    const boost::json::object message{
        {"author", {{"role", "user"}}},
        {"content", {{"content_type", "text"}, {"parts", boost::json::array{text}}}}};
    return {{"mapping",
             {{"r", {{"children", boost::json::array{"m"}}}},
              {"m", {{"message", message}, {"parent", "r"}}}}}};
}

// What in the typeset page could run script: one line per finding, or "ok";
// "pending" while MathJax has not finished.
constexpr QLatin1StringView DOM_CHECK{R"js((() => {
    if (!window.MathJax || !MathJax.startup || !MathJax.startup.promise) return 'pending';
    if (window.__vellumine_check === undefined) {
        window.__vellumine_check = 'pending';
        MathJax.startup.promise.then(() => {
            const found = [];
            // The page's two, and the extensions MathJax loads from its own folder.
            const own = [document.body.children[0], document.body.children[1]];
            for (const script of document.querySelectorAll('script'))
                if (!own.includes(script) &&
                    !script.src.startsWith(MathJax.config.loader.paths.mathjax + '/'))
                    found.push('script ' + (script.src || script.textContent));
            for (const element of document.querySelectorAll('.message-content *')) {
                for (const attribute of element.attributes) {
                    const name = attribute.name.toLowerCase();
                    const value = attribute.value.replace(/[\t\n\r]/g, '').replace(/^[\x00-\x20]+/, '').toLowerCase();
                    if (name.startsWith('on'))
                        found.push(element.localName + ' has ' + name);
                    if (['href', 'src', 'xlink:href', 'action', 'formaction'].includes(name) &&
                        /^(javascript|vbscript|data):/.test(value))
                        found.push(element.localName + ' ' + name + '=' + value);
                }
            }
            const formulas = document.querySelectorAll('mjx-container').length;
            window.__vellumine_check = (formulas ? '' : 'no formula typeset; ') +
                (found.length ? found.join('; ') : 'ok');
        }, (error) => { window.__vellumine_check = 'MathJax failed: ' + error; });
    }
    return window.__vellumine_check;
})())js"};

} // namespace

class TestMathJaxSafety final : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application object; in initTestCase the application
    // would already exist.
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void initTestCase();
    void formulas_run_no_script_data();
    void formulas_run_no_script();

private:
    QString m_integrity;
    MarkdownConverter m_converter;
};

// A skip here skips the whole test class. The integrity value is computed from the fetched file,
// so it follows the copy in MATHJAX_DIR and needs no constant here.
void TestMathJaxSafety::initTestCase()
{
    QFile file(MATHJAX_DIR + u"/es5/tex-mml-chtml.js"_s);
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("No MathJax copy: run scripts/fetch-test-data.sh <build>/test-data first");
    m_integrity = LoopbackMathJaxServer::integrity_of(file.readAll());
}

void TestMathJaxSafety::formulas_run_no_script_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("local_copy");
    // Adds each formula twice, once for each source of MathJax, so the twelve calls below make 24
    // runs.
    const auto row = [](const char* name, const char* text) {
        QTest::addRow("%s, from a CDN", name) << QString::fromUtf8(text) << false;
        QTest::addRow("%s, local copy", name) << QString::fromUtf8(text) << true;
    };
    row("href javascript inline", "$\\href{javascript:document.title='x'}{click}$");
    row("href javascript display", "$$\\href{JavaScript:alert(1)}{x^2}$$");
    // DOM_CHECK drops leading spaces and lower-cases the value before it compares the scheme, as a
    // browser does with a URL, so this row and the mixed-case one above are judged like the plain
    // form.
    row("href javascript with spaces", "$\\href{ javascript:alert(1)}{x}$");
    row("href data text", "$\\href{data:text/html,<script>alert(1)</script>}{x}$");
    row("href vbscript", "$\\href{vbscript:msgbox(1)}{x}$");
    row("href after require", "$\\require{html}\\href{javascript:alert(1)}{x}$");
    // If the class name were pasted into HTML text, the quote would end the attribute and onclick
    // would become one of its own. The next row tries the same with an id.
    row("class with quotes", "$\\class{a\" onclick=\"alert(1)}{x}$");
    row("css id", "$\\cssId{x\" onmouseover=\"alert(1)}{y}$");
    row("style", "$\\style{background: url(javascript:alert(1))}{x}$");
    row("unicode", "$\\unicode{<img src=x onerror=alert(1)>}$");
    row("mathml in tex", "$\\mmlToken{mi}[href=\"javascript:alert(1)\"]{x}$");
    row("converted delimiters",
        "\\(\\href{javascript:alert(1)}{x}\\) \\[\\href{javascript:alert(2)}{y}\\]");
}

void TestMathJaxSafety::formulas_run_no_script()
{
    QFETCH(QString, text);
    QFETCH(bool, local_copy);
    // Declared before the view, so it is destroyed after it and can answer requests for as long as
    // the page exists.
    LoopbackMathJaxServer server(MATHJAX_DIR);
    QVERIFY(server.is_ready());
    if (local_copy && LocalMathJax::directory().isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    const ConversationRenderer renderer(
        m_converter, local_copy ? LocalMathJax::script_location() : server.script_url().toString(),
        m_integrity);

    QWebEngineView view;
    ConversationPagePresenter presenter(&view);
    // Has to listen before show_page starts the load, or the signal could pass unseen.
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    // The added $x$ is a plain formula that gives MathJax something to typeset even if it rejects
    // the row's own. Without any formula DOM_CHECK reports that none was typeset, and a page where
    // MathJax did nothing cannot pass.
    presenter.show_page(renderer.render_conversation(
        record_fixtures::record(conversation(text.toStdString() + " and $x$")).value()));
    view.show();
    QVERIFY(loaded.wait(30000));

    // Shared with the callback, which may still be called after a failed check has left this
    // function.
    auto verdict = std::make_shared<QString>(u"pending"_s);
    // The answer arrives through the event loop, so a call usually returns what an earlier one
    // fetched. The first DOM_CHECK that finds MathJax started attaches the search to its promise
    // and keeps the state in the window; later ones only read it. An empty answer counts as not
    // ready.
    const auto poll = [&] {
        view.page()->runJavaScript(
            DOM_CHECK, [verdict](const QVariant& value) { *verdict = value.toString(); });
        return *verdict != u"pending" && !verdict->isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(poll(), 30000);
    // Only the bare "ok" passes: "no formula typeset; ok" fails too. The requested paths show
    // whether MathJax and its extensions were fetched from the server at all.
    QVERIFY2(*verdict == u"ok",
             qPrintable(*verdict + u"\nrequested: "_s + server.requested_paths().join(u", ")));
}

// The view is a widget, so this test needs the full application object.
QTEST_MAIN(TestMathJaxSafety)
#include "test_mathjax_safety.moc"
