#include "ConversationPage.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <memory>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace Qt::Literals::StringLiterals;
using namespace WebViewTesting;

namespace {

const QUrl SENTINEL_LINK(u"https://example.org/sentinel"_s);

// A conversation-like page with a marker paragraph, the link under test and a
// sentinel link whose hand-over shows that earlier requests were decided.
QString page_with_link(const QString& href)
{
    return u"<body style='margin:0'><p id='marker'>conversation</p>"
           "<a id='link' href='%1' style='display:block;font-size:40px'>link under test</a>"
           "<a id='sentinel' href='%2' style='display:block;font-size:40px'>sentinel</a>"
           "<form id='form' action='https://example.org/form' method='post'>"
           "<input name='q' value='x'></form></body>"_s.arg(href, SENTINEL_LINK.toString());
}

} // namespace

class TestConversationPage final : public QObject
{
    Q_OBJECT

public:
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void init();
    void cleanup();

    void link_click_hands_link_to_opener_data();
    void link_click_hands_link_to_opener();
    void link_click_with_other_scheme_is_refused_data();
    void link_click_with_other_scheme_is_refused();
    void page_script_cannot_navigate_away_data();
    void page_script_cannot_navigate_away();
    void new_windows_are_refused();

private:
    void show_page(const QString& html);
    bool still_shows_conversation();

    std::unique_ptr<QWebEngineView> m_view;
    ConversationPage* m_page = nullptr;
    QList<QUrl> m_opened;
};

void TestConversationPage::init()
{
    m_opened.clear();
    m_view = std::make_unique<QWebEngineView>();
    m_page = new ConversationPage(m_view.get());
    m_page->set_url_opener([this](const QUrl& url) { m_opened.append(url); });
    m_view->setPage(m_page);
    m_view->resize(800, 600);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestConversationPage::cleanup()
{
    m_view.reset();
    m_page = nullptr;
}

void TestConversationPage::show_page(const QString& html)
{
    QSignalSpy finished(m_page, &QWebEnginePage::loadFinished);
    m_view->setHtml(html);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(has_element(m_page, u"#marker"_s));
}

bool TestConversationPage::still_shows_conversation()
{
    return has_element(m_page, u"#marker"_s) && has_element(m_page, u"#sentinel"_s);
}

void TestConversationPage::link_click_hands_link_to_opener_data()
{
    QTest::addColumn<QUrl>("link");
    QTest::newRow("https") << QUrl(u"https://example.org/path?query=1#part"_s);
    QTest::newRow("http") << QUrl(u"http://example.com/"_s);
    QTest::newRow("mailto") << QUrl(u"mailto:someone@example.org"_s);
}

void TestConversationPage::link_click_hands_link_to_opener()
{
    QFETCH(QUrl, link);
    show_page(page_with_link(link.toString()));
    const QUrl shown = m_view->url();

    QVERIFY(click_element(m_view.get(), u"link"_s));

    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{link}, 20000);
    QVERIFY(still_shows_conversation());
    QCOMPARE(m_view->url(), shown);
}

void TestConversationPage::link_click_with_other_scheme_is_refused_data()
{
    QTest::addColumn<QString>("href");
    QTest::newRow("ftp") << u"ftp://example.org/file.txt"_s;
    QTest::newRow("file") << u"file:///etc/hostname"_s;
    QTest::newRow("page scheme") << u"vellumine://page/1"_s;
    QTest::newRow("relative") << u"other.html"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("about:blank") << u"about:blank"_s;
    QTest::newRow("data") << u"data:text/html,<p>away</p>"_s;
    QTest::newRow("unknown scheme") << u"sandbox:/mnt/data/result.csv"_s;
    QTest::newRow("javascript") << u"javascript:void(0)"_s;
    QTest::newRow("place in the same page") << u"#marker"_s;
}

void TestConversationPage::link_click_with_other_scheme_is_refused()
{
    QFETCH(QString, href);
    show_page(page_with_link(href));

    QVERIFY(click_element(m_view.get(), u"link"_s));
    QVERIFY(click_element(m_view.get(), u"sentinel"_s));

    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{SENTINEL_LINK}, 20000);
    QVERIFY(still_shows_conversation());
}

void TestConversationPage::page_script_cannot_navigate_away_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("location to data") << u"location.href = 'data:text/html,<p>away</p>'"_s;
    QTest::newRow("form submission") << u"document.getElementById('form').submit()"_s;
    QTest::newRow("reload") << u"location.reload()"_s;
}

void TestConversationPage::page_script_cannot_navigate_away()
{
    QFETCH(QString, script);
    show_page(page_with_link(u"https://example.org/unused"_s));

    run_js(m_page, script + u"; true"_s);
    QVERIFY(click_element(m_view.get(), u"sentinel"_s));

    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{SENTINEL_LINK}, 20000);
    QVERIFY(still_shows_conversation());
}

void TestConversationPage::new_windows_are_refused()
{
    show_page(page_with_link(u"https://example.org/unused"_s));

    run_js(m_page, u"window.open('https://example.org/popup'); true"_s);
    QVERIFY(click_element(m_view.get(), u"sentinel"_s));

    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{SENTINEL_LINK}, 20000);
    QVERIFY(still_shows_conversation());
}

QTEST_MAIN(TestConversationPage)
#include "test_conversation_page.moc"
