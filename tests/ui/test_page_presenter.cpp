#include "ConversationPage.h"
#include "ConversationPagePresenter.h"
#include "ConversationPageSchemeHandler.h"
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

const QString LAST_TEXT = u"Grüße — ∑ 日本語 ✓ end"_s;
constexpr qsizetype LIMIT = ConversationPagePresenter::DATA_URL_LIMIT;

qsizetype encoded(const QString& html)
{
    return ConversationPagePresenter::data_url_length(html.toUtf8());
}

// A tall page whose data: URL is exactly `data_url_length` long (when that is
// at least the length of its skeleton), with a first and a last paragraph.
// `head` goes right after the body start tag.
QString page_of_length(qsizetype data_url_length, const QString& head = QString())
{
    const QString start = u"<body>"_s + head + u"<p id='first'>top</p>\n"_s;
    const QString filler = u"<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n"_s;
    const QString tail = u"<p id='last'>"_s + LAST_TEXT + u"</p></body>"_s;
    const qsizetype filler_length = encoded(filler) - encoded(QString());
    qsizetype length = encoded(start + u"<p></p>"_s + tail);
    QString html = start;
    while (length + filler_length <= data_url_length) {
        html += filler;
        length += filler_length;
    }
    html += u"<p>"_s + QString(data_url_length - length, u'a') + u"</p>"_s + tail;
    return html;
}

// A page with at least `paragraphs` lines of text, tall enough to scroll.
QString tall_page(const QString& id, int paragraphs)
{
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

    void data_url_length_counts_percent_encoding_data();
    void data_url_length_counts_percent_encoding();
    void set_html_refuses_exactly_what_is_over_the_limit_data();
    void set_html_refuses_exactly_what_is_over_the_limit();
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
    m_view = std::make_unique<QWebEngineView>();
    auto* page = new ConversationPage(m_view.get());
    page->set_url_opener([](const QUrl&) {});
    m_view->setPage(page);
    m_view->resize(800, 600);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
}

void TestPagePresenter::cleanup()
{
    m_presenter.reset();
    m_view.reset();
}

bool TestPagePresenter::present(const QString& html)
{
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_presenter->show_page(html);
    return finished.wait(60000) && finished.first().first().toBool();
}

void TestPagePresenter::data_url_length_counts_percent_encoding_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("empty") << QString();
    QTest::newRow("unreserved only") << u"abcXYZ019-._~"_s;
    QTest::newRow("markup and spaces") << u"<p class=\"x\">a b&amp;c</p>\n"_s;
    QTest::newRow("multi-byte characters") << u"Grüße ∑ 日本語 😀"_s;
}

void TestPagePresenter::data_url_length_counts_percent_encoding()
{
    QFETCH(QString, html);
    const QByteArray url = "data:text/html;charset=UTF-8," + html.toUtf8().toPercentEncoding();
    QCOMPARE(ConversationPagePresenter::data_url_length(html.toUtf8()), url.size());
}

void TestPagePresenter::set_html_refuses_exactly_what_is_over_the_limit_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("displayed");
    QTest::newRow("at the limit") << LIMIT << true;
    QTest::newRow("one over the limit") << LIMIT + 1 << false;
}

// The presenter's threshold must be the web engine's own: a plain setHtml of
// a page one character over it shows nothing.
void TestPagePresenter::set_html_refuses_exactly_what_is_over_the_limit()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, displayed);
    const QString html = page_of_length(length);
    QCOMPARE(encoded(html), length);
    QCOMPARE(ConversationPagePresenter::fits_set_html(html.toUtf8()), displayed);

    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_view->setHtml(html);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), displayed);
    QCOMPARE(has_element(m_view->page(), u"#last"_s), displayed);
}

void TestPagePresenter::pages_of_any_size_are_displayed_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("through_scheme");
    QTest::newRow("small") << qsizetype(4000) << false;
    QTest::newRow("at the limit") << LIMIT << false;
    QTest::newRow("one over the limit") << LIMIT + 1 << true;
    QTest::newRow("6 MB") << qsizetype(6 * 1024 * 1024) << true;
}

void TestPagePresenter::pages_of_any_size_are_displayed()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, through_scheme);

    QVERIFY(present(page_of_length(length)));

    QCOMPARE(m_view->url().scheme() == QLatin1StringView(ConversationPageSchemeHandler::SCHEME),
             through_scheme);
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
    const QString large_a = tall_page(u"a"_s, 60000);
    const QString large_b = tall_page(u"b"_s, 60000);
    QTest::newRow("small, then small") << small_a << small_b;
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
    QTRY_VERIFY_WITH_TIMEOUT(run_js(page, u"window.scrollY"_s).toDouble() > 1000, 20000);
    run_js(page, u"window.shown_before = true"_s);

    QVERIFY(present(second));

    QCOMPARE(run_js(page, u"window.shown_before === undefined"_s).toBool(), true);
    QCOMPARE(run_js(page, u"window.scrollY"_s).toDouble(), 0.0);
    QCOMPARE(m_view->page()->scrollPosition(), QPointF(0, 0));
}

void TestPagePresenter::published_pages_are_withdrawn()
{
    auto* handler = ConversationPageSchemeHandler::for_profile(m_view->page()->profile());
    const QString large = page_of_length(LIMIT + 1);
    const qsizetype before = handler->page_count();

    QVERIFY(present(large));
    QCOMPARE(handler->page_count(), before + 1);
    QVERIFY(present(large));
    QCOMPARE(handler->page_count(), before + 1);
    QVERIFY(present(page_of_length(1000)));
    QCOMPARE(handler->page_count(), before);
    QVERIFY(present(large));
    m_presenter.reset();
    QCOMPARE(handler->page_count(), before);
}

void TestPagePresenter::formulas_are_typeset_in_pages_of_any_size_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("through setHtml") << qsizetype(10000);
    QTest::newRow("through the page scheme") << LIMIT + 100000;
}

void TestPagePresenter::formulas_are_typeset_in_pages_of_any_size()
{
    QFETCH(qsizetype, length);
    LoopbackMathJaxServer server(QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/mathjax"_s);
    QVERIFY2(server.is_ready(), "MathJax test data missing: run scripts/fetch-test-data.sh");
    const QString mathjax =
        u"<script type=\"text/javascript\" async src=\"%1\" integrity=\"%2\" "
        "crossorigin=\"anonymous\"></script><script>MathJax = {tex: {inlineMath: [['$', '$']], "
        "displayMath: [['$$', '$$']]}};</script><p id='formula'>$$x^2 + y^2$$</p>"_s.arg(
            server.script_url().toString(), server.integrity());

    QVERIFY(present(page_of_length(length, mathjax)));

    QTRY_VERIFY_WITH_TIMEOUT(has_element(m_view->page(), u"#formula mjx-container"_s), 60000);
}

QTEST_MAIN(TestPagePresenter)
#include "test_page_presenter.moc"
