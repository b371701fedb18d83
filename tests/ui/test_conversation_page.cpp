/*
 * Drives a real web view with synthetic clicks and page scripts to check which navigations a
 * conversation page hands to its openers, which it refuses, and that skipping off-screen layout
 * leaves the picture unchanged. Each test starts from a fresh view, page and presenter, loads HTML
 * through the presenter, acts on the page, then compares the recorded addresses. Refusals leave no
 * event to wait for, so those tests click a second, accepted link afterwards and expect it to be
 * the sole entry. The layout test instead compares the view with a plain one showing the same
 * HTML.
 */
#include "ConversationPage.h"
#include "ConversationPagePresenter.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <memory>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace Qt::Literals::StringLiterals;
using namespace WebViewTesting;

namespace {

// Must be an address the page accepts and must differ from the links under test, or a hand-over of
// the tested link could pass for this one.
const QUrl SENTINEL_LINK(u"https://example.org/sentinel"_s);

// A conversation-like page with a marker paragraph, the link under test and a
// sentinel link whose hand-over shows that earlier requests were decided.
QString page_with_link(const QString& href)
{
    // The two-argument arg() fills both places in one pass, so a percent sequence inside href is
    // not substituted again. The attribute is single-quoted, so href must not contain a single
    // quote. The form is there for the script that submits it.
    return u"<body style='margin:0'><p id='marker'>conversation</p>"
           "<a id='link' href='%1' style='display:block;font-size:40px'>link under test</a>"
           "<a id='sentinel' href='%2' style='display:block;font-size:40px'>sentinel</a>"
           "<form id='form' action='https://example.org/form' method='post'>"
           "<input name='q' value='x'></form></body>"_s.arg(href, SENTINEL_LINK.toString());
}

// A long conversation page laid out like the renderer's, with content wider
// than the view in a block far down and in the last block, and a script that
// notes which blocks the engine was allowed to skip while the page parsed.
QString long_conversation_page()
{
    QString html = u"<body><style>body { font-family: 'Inter'; font-size: 11pt; } pre { "
                   "white-space: pre-wrap; }</style>\n"_s;
    const QString wide = QString(400, u'W');
    for (int i = 0; i < 400; ++i) {
        // Even blocks are the user's and odd ones the assistant's, so of the wide blocks 150 is a
        // user message while 3 and 399 are assistant messages.
        const bool user = i % 2 == 0;
        const QString text =
            i == 3 || i == 150 || i == 399
                ? u"<p>"_s + wide + u"</p>"_s
                : u"<p>Message %1 with some text</p><pre><code>code %1</code></pre>"
                  "<ul><li>item</li></ul>"_s.arg(i);
        html += u"<div class=\"%1\"><div class=\"message-header\" style=\"background-color: "
                "#FFF157;\"><span class=\"sender\">%2</span> <span class=\"timestamp\">t</span>"
                "</div><div class=\"message-content\">%3</div></div>\n"_s.arg(
                    user ? u"user-message"_s : u"assistant-message"_s,
                    user ? u"You"_s : u"ChatGPT"_s, text);
    }
    // The values are taken at DOMContentLoaded, before the load finishes, because the view may
    // lift the skipping later. Blocks 10, 200 and 399 stand for near the top, the middle and the
    // very end, joined into one string such as "visible,auto,auto".
    return html + u"<script>document.addEventListener('DOMContentLoaded', () => { "
                  "const blocks = document.querySelectorAll('.user-message, .assistant-message'); "
                  "window.skippable = [10, 200, 399].map(i => "
                  "getComputedStyle(blocks[i]).contentVisibility).join(); });</script></body>"_s;
}

// Where every block of the page lies, and how far the page reaches.
const auto LAYOUT = uR"js(JSON.stringify([document.documentElement.scrollWidth,
    document.documentElement.scrollHeight,
    [...document.querySelectorAll('.user-message, .assistant-message')].map(block => {
        const r = block.getBoundingClientRect();
        return [r.left, r.top + scrollY, r.width, r.height];
    })]))js"_s;

} // namespace

class TestConversationPage final : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain() before it constructs the application object, which is the last
    // chance for setup that has to precede it.
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void init();
    void cleanup();

    void link_click_hands_link_to_opener_data();
    void link_click_hands_link_to_opener();
    void link_click_with_other_scheme_is_refused_data();
    void link_click_with_other_scheme_is_refused();
    void attachment_click_hands_its_address_to_the_attachment_opener();
    void page_script_cannot_navigate_away_data();
    void page_script_cannot_navigate_away();
    void new_windows_are_refused();
    void off_screen_layout_leaves_the_painting_as_it_was();

private:
    void show_page(const QString& html);
    bool still_shows_conversation();

    // Owns the view. The presenter is declared later and so is destroyed earlier, which keeps the
    // view alive for as long as the presenter holds its pointer.
    std::unique_ptr<QWebEngineView> m_view;
    // Borrowed from m_view and valid only while that view lives; cleanup() sets it back to null.
    ConversationPage* m_page = nullptr;
    std::unique_ptr<ConversationPagePresenter> m_presenter;
    // Addresses passed to the link opener, in order of arrival. Tests compare the whole list, so
    // an extra or repeated hand-over fails as well as a missing one.
    QList<QUrl> m_opened;
};

// Runs before each test function and again for each data row, so no row sees another's page or
// addresses. No attachment opener is set here, which one of the refusal rows relies on. If a check
// fails here, Qt Test skips the test function.
void TestConversationPage::init()
{
    m_opened.clear();
    m_view =
        WebViewTesting::shown_conversation_view([this](const QUrl& url) { m_opened.append(url); });
    m_page = qobject_cast<ConversationPage*>(m_view->page());
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
}

void TestConversationPage::cleanup()
{
    // The presenter was built on the raw view pointer, so it goes before the view.
    m_presenter.reset();
    m_view.reset();
    m_page = nullptr;
}

void TestConversationPage::show_page(const QString& html)
{
    // As the window shows its pages.
    QSignalSpy finished(m_page, &QWebEnginePage::loadFinished);
    // The spy has to exist before this call, or a load that finishes early would go unnoticed and
    // the wait would time out.
    m_presenter->show_page(html);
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

    // The click reaches the opener asynchronously through the engine, so the comparison is retried
    // until it holds or 20 seconds pass.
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
    QTest::newRow("MathJax on the page scheme") << u"vellumine://mathjax/es5/tex-mml-chtml.js"_s;
    QTest::newRow("relative") << u"other.html"_s;
    // An empty href resolves to the page's own address, so this click asks to load the same page
    // again.
    QTest::newRow("empty") << QString();
    QTest::newRow("about:blank") << u"about:blank"_s;
    QTest::newRow("data") << u"data:text/html,<p>away</p>"_s;
    QTest::newRow("unknown scheme") << u"sandbox:/mnt/data/result.csv"_s;
    QTest::newRow("javascript") << u"javascript:void(0)"_s;
    QTest::newRow("place in the same page") << u"#marker"_s;
    QTest::newRow("attachment, with no attachment opener")
        << u"vellumine://attachment/file-Abc123"_s;
    QTest::newRow("image on the page scheme") << u"vellumine://image/file-Abc123"_s;
}

void TestConversationPage::link_click_with_other_scheme_is_refused()
{
    QFETCH(QString, href);
    show_page(page_with_link(href));

    QVERIFY(click_element(m_view.get(), u"link"_s));
    QVERIFY(click_element(m_view.get(), u"sentinel"_s));

    // Had the first click been handed over, the list would hold its address too and could not
    // equal the sentinel alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{SENTINEL_LINK}, 20000);
    QVERIFY(still_shows_conversation());
}

void TestConversationPage::attachment_click_hands_its_address_to_the_attachment_opener()
{
    QList<QUrl> attachments;
    // The opener writes to a local list by reference, so it must not be called once this function
    // has returned.
    m_page->set_attachment_opener([&attachments](const QUrl& url) { attachments.append(url); });
    const QUrl chip(u"vellumine://attachment/file-Abc123"_s);
    show_page(page_with_link(chip.toString()));
    const QUrl shown = m_view->url();

    QVERIFY(click_element(m_view.get(), u"link"_s));
    QTRY_COMPARE_WITH_TIMEOUT(attachments, QList<QUrl>{chip}, 20000);
    // The click leaves the page in view and reaches no browser.
    QVERIFY(click_element(m_view.get(), u"sentinel"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{SENTINEL_LINK}, 20000);
    // Checked again after the sentinel arrives, so a late second hand-over of the chip would show.
    QCOMPARE(attachments, QList<QUrl>{chip});
    QVERIFY(still_shows_conversation());
    QCOMPARE(m_view->url(), shown);
}

void TestConversationPage::page_script_cannot_navigate_away_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("location to data") << u"location.href = 'data:text/html,<p>away</p>'"_s;
    // Swaps the digits at the end of the current address for 1, so an address ending in /12 would
    // become one ending in /1.
    QTest::newRow("location to another page")
        << u"location.href = location.href.replace(/[0-9]+$/, '1')"_s;
    QTest::newRow("location to MathJax")
        << u"location.href = 'vellumine://mathjax/es5/tex-mml-chtml.js'"_s;
    QTest::newRow("form submission") << u"document.getElementById('form').submit()"_s;
    QTest::newRow("location to an attachment")
        << u"location.href = 'vellumine://attachment/file-Abc123'"_s;
    QTest::newRow("reload") << u"location.reload()"_s;
}

void TestConversationPage::page_script_cannot_navigate_away()
{
    QFETCH(QString, script);
    show_page(page_with_link(u"https://example.org/unused"_s));

    // The trailing "true" makes the script evaluate to a plain value instead of whatever the
    // navigation expression returns.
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

    // The popup's address is https, yet it must not reach the link opener either: the list may
    // hold the sentinel alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{SENTINEL_LINK}, 20000);
    QVERIFY(still_shows_conversation());
}

// The view skips the layout of message blocks far from the screen while a
// page loads; what is painted must stay as without it: the first screen at
// once, and the whole page once the view has laid out the rest.
void TestConversationPage::off_screen_layout_leaves_the_painting_as_it_was()
{
    // The reference view has the same size, since block positions depend on the width, but keeps
    // its default page instead of a ConversationPage.
    QWebEngineView plain;
    plain.resize(m_view->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    ConversationPagePresenter plain_presenter(&plain);
    const QString html = long_conversation_page();

    QSignalSpy plain_finished(&plain, &QWebEngineView::loadFinished);
    plain_presenter.show_page(html);
    QVERIFY(plain_finished.wait(20000));
    QSignalSpy finished(m_page, &QWebEnginePage::loadFinished);
    m_presenter->show_page(html);
    QVERIFY(finished.wait(20000));

    // While the page parsed, blocks past the first ones could be skipped.
    QCOMPARE(run_js(m_page, u"window.skippable"_s).toString(), u"visible,auto,auto"_s);
    // The same HTML reports no skipping here, so the "auto" values above come from the
    // conversation view and not from the markup.
    QCOMPARE(run_js(plain.page(), u"window.skippable"_s).toString(), u"visible,visible,visible"_s);

    // The first screen: the same blocks in the same places.
    const QString first_screen = uR"js(JSON.stringify([...document.querySelectorAll(
        '.user-message, .assistant-message')].slice(0, 12).map(block => {
            const r = block.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }))
        )js"_s;
    QCOMPARE(run_js(m_page, first_screen).toString(),
             run_js(plain.page(), first_screen).toString());
    const QImage shown = m_view->grab().toImage();
    QCOMPARE(shown, plain.grab().toImage());
    // Two blank pictures would also compare equal; two differing pixels show that something was
    // painted.
    QVERIFY(shown.pixel(5, 5) != shown.pixel(shown.width() / 2, 20));

    // Then the whole page, its wide blocks and its end included.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(m_page, u"document.adoptedStyleSheets.length === 0"_s).toBool(),
                             20000);
    const QString laid_out = run_js(plain.page(), LAYOUT).toString();
    // A script that failed in both views would give two equal empty strings, so the result must
    // first look like a JSON array.
    QVERIFY(laid_out.startsWith(u"["_s));
    QCOMPARE(run_js(m_page, LAYOUT).toString(), laid_out);
    // Confirms that the wide blocks really overflow the window, without which equal scroll widths
    // would prove little.
    QVERIFY(run_js(m_page, u"document.documentElement.scrollWidth > innerWidth"_s).toBool());
}

QTEST_MAIN(TestConversationPage)
#include "test_conversation_page.moc"
