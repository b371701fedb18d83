/*
 * Shows pages from a few kilobytes to several megabytes through ConversationPagePresenter in a
 * real web view, then asks the loaded page by JavaScript what arrived. init() gives each test row
 * a fresh view and presenter, and the tests load their pages through present(), which waits for
 * the load to end. They check that the whole text is there, that the view starts at the top, that
 * the scheme handler keeps no outdated pages, and that MathJax typesets a formula whatever the
 * page's size.
 */
#include "ConversationPage.h"
#include "ConversationPagePresenter.h"
#include "ConversationPageSchemeHandler.h"
#include "ConversationRenderer.h"
#include "LocalMathJax.h"
#include "LoopbackMathJaxServer.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <memory>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::Literals::StringLiterals;
using namespace WebViewTesting;

namespace {

// Mixes characters of one, two and three bytes in UTF-8, so a page read in a wrong encoding does
// not compare equal.
const QString LAST_TEXT = u"Grüße — ∑ 日本語 ✓ end"_s;
// The longest data: URL that the web engine navigates to; setHtml could not
// show pages whose URL passes it.
constexpr qsizetype DATA_URL_LIMIT = 2 * 1024 * 1024;

// A tall page of at least `size` bytes of UTF-8 with a first and a last
// paragraph. `head` goes right after the body start tag.
QString page_of_size(qsizetype size, const QString& head = QString())
{
    // size() counts UTF-16 units, and no text takes fewer bytes in UTF-8 than it has such units,
    // so the page never falls short of `size`. With 4000 and no head, the start has 28 characters
    // and each filler 64: the loop stops after 63 fillers at 4060, and the last paragraph comes on
    // top.
    QString html = u"<body>"_s + head + u"<p id='first'>top</p>\n"_s;
    const QString filler = u"<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n"_s;
    while (html.size() < size)
        html += filler;
    return html + u"<p id='last'>"_s + LAST_TEXT + u"</p></body>"_s;
}

// A page with at least `paragraphs` lines of text, tall enough to scroll.
QString tall_page(const QString& id, int paragraphs)
{
    // arg() replaces both places of %1, so the id also appears in the text.
    QString html = u"<body><p id='%1'>page %1</p>\n"_s.arg(id);
    for (int i = 0; i < paragraphs; ++i)
        html += u"<p>line %1 of a long conversation</p>\n"_s.arg(i);
    return html + u"</body>"_s;
}

} // namespace

class TestPagePresenter final : public QObject
{
    Q_OBJECT

public:
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void init();
    void cleanup();

    void pages_of_any_size_are_displayed_data();
    void pages_of_any_size_are_displayed();
    void view_starts_at_the_top_of_each_page_data();
    void view_starts_at_the_top_of_each_page();
    void published_pages_are_withdrawn();
    void formulas_are_typeset_in_pages_of_any_size_data();
    void formulas_are_typeset_in_pages_of_any_size();

private:
    bool present(const QString& html);

    std::unique_ptr<QWebEngineView> m_view;
    std::unique_ptr<ConversationPagePresenter> m_presenter;
};

void TestPagePresenter::init()
{
    m_view = WebViewTesting::shown_conversation_view();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
}

// The presenter was given a plain pointer to the view, so it goes first. A test may have reset it
// already; a second reset does nothing.
void TestPagePresenter::cleanup()
{
    m_presenter.reset();
    m_view.reset();
}

bool TestPagePresenter::present(const QString& html)
{
    // Listens before show_page(), so that the signal of a quick load is not lost.
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_presenter->show_page(html);
    // Without a signal in time the list may be empty; the && keeps first() from being called on
    // it. A load that reports failure gives false as well.
    return finished.wait(60000) && finished.first().first().toBool();
}

void TestPagePresenter::pages_of_any_size_are_displayed_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("small") << qsizetype(4000);
    // The HTML alone is at least 2,097,153 bytes, past the limit even before a URL would encode
    // it.
    QTest::newRow("over setHtml's limit") << DATA_URL_LIMIT + 1;
    QTest::newRow("6 MB") << qsizetype(6 * 1024 * 1024);
}

void TestPagePresenter::pages_of_any_size_are_displayed()
{
    QFETCH(qsizetype, size);

    QVERIFY(present(page_of_size(size)));

    // Holds for the small page too: pages of every size here take the way through the scheme
    // handler.
    QCOMPARE(m_view->url().scheme(), QLatin1StringView(ConversationPageSchemeHandler::SCHEME));
    // The last paragraph is the one that a page cut short would lack.
    QCOMPARE(run_js(m_view->page(), u"document.getElementById('last').textContent"_s).toString(),
             LAST_TEXT);
    QCOMPARE(run_js(m_view->page(), u"document.getElementById('first').textContent"_s).toString(),
             u"top"_s);
}

void TestPagePresenter::view_starts_at_the_top_of_each_page_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString small_a = tall_page(u"a"_s, 300);
    const QString small_b = tall_page(u"b"_s, 300);
    // 60000 lines of about 41 characters make some 2.4 million, more than DATA_URL_LIMIT; the 300
    // lines of the small pages stay near 12,000.
    const QString large_a = tall_page(u"a"_s, 60000);
    const QString large_b = tall_page(u"b"_s, 60000);
    QTest::newRow("small, then small") << small_a << small_b;
    // The same HTML twice, where a browser that took it for a reload could restore the old
    // position.
    QTest::newRow("small page again") << small_a << small_a;
    QTest::newRow("large, then large") << large_a << large_b;
    QTest::newRow("large page again") << large_a << large_a;
    QTest::newRow("small, then large") << small_a << large_b;
    QTest::newRow("large, then small") << large_a << small_b;
}

void TestPagePresenter::view_starts_at_the_top_of_each_page()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QWebEnginePage* page = m_view->page();

    QVERIFY(present(first));
    run_js(page, u"window.scrollTo(0, document.body.scrollHeight); true"_s);
    // The second page proves something only if the first was really scrolled away from the top.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(page, u"window.scrollY"_s).toDouble() > 1000, 20000);
    // A mark on the window object lives as long as its document. Finding it gone below shows that
    // the second page is a new document, even when its HTML is the same.
    run_js(page, u"window.shown_before = true"_s);

    QVERIFY(present(second));

    QCOMPARE(run_js(page, u"window.shown_before === undefined"_s).toBool(), true);
    QCOMPARE(run_js(page, u"window.scrollY"_s).toDouble(), 0.0);
    // The view's own copy of the position follows the renderer's report of
    // it, which may arrive after loadFinished (under load, it has).
    QTRY_COMPARE_WITH_TIMEOUT(m_view->page()->scrollPosition(), QPointF(0, 0), 20000);
}

void TestPagePresenter::published_pages_are_withdrawn()
{
    auto* handler = ConversationPageSchemeHandler::for_profile(m_view->page()->profile());
    const QString large = page_of_size(DATA_URL_LIMIT + 1);
    // The counts below are relative to this one, so pages that the handler may already hold do not
    // matter.
    const qsizetype before = handler->page_count();

    QVERIFY(present(large));
    QCOMPARE(handler->page_count(), before + 1);
    // Showing another page adds one and must withdraw the one before, so the count stays at one
    // more than at the start, for large and small pages alike.
    QVERIFY(present(large));
    QCOMPARE(handler->page_count(), before + 1);
    QVERIFY(present(page_of_size(1000)));
    QCOMPARE(handler->page_count(), before + 1);
    QVERIFY(present(large));
    // The presenter ends while the view still exists, and has to take its last page with it.
    m_presenter.reset();
    QCOMPARE(handler->page_count(), before);
}

void TestPagePresenter::formulas_are_typeset_in_pages_of_any_size_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("local_copy");
    // No CDN is contacted: a server on the loopback interface stands in for it, with MathJax from
    // the test data.
    QTest::newRow("small page, MathJax from a CDN") << qsizetype(10000) << false;
    QTest::newRow("large page, MathJax from a CDN") << DATA_URL_LIMIT + 100000 << false;
    QTest::newRow("small page, local MathJax") << qsizetype(10000) << true;
    QTest::newRow("large page, local MathJax") << DATA_URL_LIMIT + 100000 << true;
}

void TestPagePresenter::formulas_are_typeset_in_pages_of_any_size()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, local_copy);
    LoopbackMathJaxServer server(QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/mathjax"_s);
    QString script = server.script_url().toString();
    QString integrity = server.integrity();
    if (local_copy) {
        if (LocalMathJax::directory().isEmpty())
            QSKIP("This build has no local MathJax (no npm when it was configured)");
        script = LocalMathJax::script_location();
        integrity = ConversationRenderer::DEFAULT_INTEGRITY;
    } else {
        // Only the rows that load from the server need the test data, so the others can run
        // without it.
        QVERIFY2(server.is_ready(), "MathJax test data missing: run scripts/fetch-test-data.sh");
    }
    // page_of_size() puts this right after the body start tag, so in the large pages the formula
    // is followed by megabytes of text. The script runs only if its bytes match the integrity
    // value.
    const QString mathjax =
        u"<script type=\"text/javascript\" async src=\"%1\" integrity=\"%2\" "
        "crossorigin=\"anonymous\"></script><script>MathJax = {tex: {inlineMath: [['$', '$']], "
        "displayMath: [['$$', '$$']]}};</script><p id='formula'>$$x^2 + y^2$$</p>"_s.arg(script,
                                                                                         integrity);

    QVERIFY(present(page_of_size(size, mathjax)));

    // The end of the load does not mean that the formula is typeset, hence the polling for the
    // element that MathJax puts in its place.
    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_view->page(), u"#formula mjx-container"_s), 60000);
}

QTEST_MAIN(TestPagePresenter)
#include "test_page_presenter.moc"
