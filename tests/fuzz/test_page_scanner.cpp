// The page safety checks are only as good as the scanner behind them: it must
// see what a browser would run, however it is written, and pass clean pages.

#include "PageScanner.h"

#include <QTest>

namespace {

// The opening that the scanner accepts: a loader script with an address, one inline script, then
// two style elements, before any message. The page head rows add to it or leave parts out to find
// where acceptance ends.
constexpr std::string_view HEAD =
    "<body><script type=\"text/javascript\" async src=\"https://cdn.example/tex-mml-chtml.js\" "
    "integrity=\"sha384-x\" crossorigin=\"anonymous\"></script><script>window.MathJax = {tex: "
    "{inlineMath: [['$', '$']], displayMath: [['$$', '$$']]}};</script>\n"
    "<style>.highlight { background-color: #F8D879; }</style>\n<style>body { font-size: 11pt; "
    "}</style>\n";

// Puts a fragment into the content of one message block behind the valid head, so a finding in the
// result can come from the fragment alone.
std::string page(std::string_view message_html)
{
    return std::string(HEAD) +
           "<div class=\"user-message\"><div class=\"message-header\" style=\"background-color: "
           "#FFF157;\"><span class=\"sender\">You</span> <span class=\"timestamp\"></span></div>"
           "<div class=\"message-content\">" +
           std::string(message_html) + "</div></div></body>";
}

} // namespace

class TestPageScanner final : public QObject
{
    Q_OBJECT

private slots:
    void message_html_data();
    void message_html();
    void page_head_data();
    void page_head();
    void notice_pages();
    void attribute_values();
};

void TestPageScanner::message_html_data()
{
    QTest::addColumn<QByteArray>("html");
    // The expected verdict. It has to hold for the fragment by itself and for the same fragment
    // inside a page.
    QTest::addColumn<bool>("clean");

    QTest::newRow("paragraph") << QByteArray(
                                      "<p>Hi &lt;script&gt; <a href=\"https://x.y\">x</a></p>")
                               << true;
    // Escaped markup is text, so the handler name in it must not be reported.
    QTest::newRow("escaped tags") << QByteArray("<p>&lt;img src=x onerror=alert(1)&gt;</p>")
                                  << true;
    QTest::newRow("highlight") << QByteArray("<p><span class=\"highlight\">on</span>error</p>")
                               << true;
    // An embedded PNG is accepted, while the data addresses further down, with HTML or SVG
    // content, are expected to be reported: the media type decides, not the scheme alone.
    QTest::newRow("data png") << QByteArray("<img src=\"data:image/png;base64,AAAA\" alt=\"\">")
                              << true;
    QTest::newRow("words on in text") << QByteArray("<p>onclick=&quot;x&quot;</p>") << true;
    // A tag name has to begin with a letter. A space or a digit after the less-than sign leaves it
    // as text.
    QTest::newRow("lone less-than") << QByteArray("<p>a < b and 1<2</p>") << true;

    QTest::newRow("script") << QByteArray("<p><script>alert(1)</script></p>") << false;
    QTest::newRow("script upper case") << QByteArray("<SCRIPT>alert(1)</SCRIPT>") << false;
    QTest::newRow("onerror") << QByteArray("<img src=x onerror=alert(1)>") << false;
    QTest::newRow("onerror upper case") << QByteArray("<img src=x OnError='a'>") << false;
    // A slash separates attributes as a space does, so src and onerror are two attributes of img
    // here.
    QTest::newRow("attribute after slash") << QByteArray("<img/src=\"x\"/onerror=a>") << false;
    // Browsers ignore attributes on an end tag, but the scanner is expected to report them all the
    // same.
    QTest::newRow("handler on end tag") << QByteArray("<p>x</p onclick=a>") << false;
    QTest::newRow("javascript href")
        << QByteArray("<a href=\"javascript:alert(1)\">x</a>") << false;
    QTest::newRow("javascript mixed case") << QByteArray("<a href='JaVaScRiPt:a'>x</a>") << false;
    // Browsers strip leading spaces and control characters from an address. The hex escape ends at
    // the j, which is no hex digit.
    QTest::newRow("javascript leading space")
        << QByteArray("<a href=\" \x01javascript:a\">x</a>") << false;
    // Tabs and line breaks are removed from an address before its scheme is read, so this is
    // javascript:a.
    QTest::newRow("javascript with tab") << QByteArray("<a href=\"java\tscript:a\">x</a>") << false;
    QTest::newRow("javascript as references")
        << QByteArray("<a href=\"&#106;avascript&colon;a\">x</a>") << false;
    // Numeric references work without their semicolon. The first ends at the next ampersand and
    // gives j, the second ends at the v and gives a, which makes javascript:a.
    QTest::newRow("javascript as hex reference")
        << QByteArray("<a href=\"&#x6A&#x61vascript:a\">x</a>") << false;
    QTest::newRow("javascript bare value") << QByteArray("<a href=javascript:a>x</a>") << false;
    QTest::newRow("vbscript src") << QByteArray("<img src=\"vbscript:msgbox\">") << false;
    QTest::newRow("data text") << QByteArray("<a href=\"data:text/html,<script>a</script>\">x</a>")
                               << false;
    QTest::newRow("data svg") << QByteArray("<img src=\"data:image/svg+xml,<svg onload=a>\">")
                              << false;
    // The attribute lists several addresses separated by commas, and the one that matters is the
    // second.
    QTest::newRow("srcset") << QByteArray("<img srcset=\"a.png 1x, javascript:a 2x\">") << false;
    QTest::newRow("iframe") << QByteArray("<iframe src=\"https://x\"></iframe>") << false;
    QTest::newRow("svg") << QByteArray("<svg><desc>x</desc></svg>") << false;
    QTest::newRow("base") << QByteArray("<base href=\"https://evil\">") << false;
    // Style elements are accepted in the head but not within a message, even when they load
    // nothing.
    QTest::newRow("style element") << QByteArray("<style>*{}</style>") << false;
    QTest::newRow("style url") << QByteArray("<p style=\"background:url(x)\">x</p>") << false;
    QTest::newRow("after comment") << QByteArray("<!-- x --><img src=x onerror=a>") << false;
    // A comment that opens with <!--> is closed at once, so the img is a real element. A scanner
    // that looked for the later --> would miss it.
    QTest::newRow("after abrupt comment") << QByteArray("<!--><img src=x onerror=a>-->") << false;
    // Markup that starts with <! and is no proper comment ends at the first >, so the tag after it
    // counts.
    QTest::newRow("after bogus comment") << QByteArray("<!x><img src=x onerror=a>") << false;
    // Neither the last value nor the tag is closed. The scanner must report the handler instead of
    // dropping the unfinished tag.
    QTest::newRow("unclosed quote") << QByteArray("<a title=\"x\" onclick=\"a") << false;
}

// The fragment check and the page check are separate entry points and have to agree on each row.
void TestPageScanner::message_html()
{
    QFETCH(QByteArray, html);
    QFETCH(bool, clean);
    const std::vector<std::string> fragment = PageScanner::fragment_problems(html.toStdString());
    QCOMPARE(fragment.empty(), clean);
    const std::vector<std::string> whole = PageScanner::page_problems(page(html.toStdString()));
    QCOMPARE(whole.empty(), clean);
}

void TestPageScanner::page_head_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("clean");
    // Built with an explicit size, as a string view does not promise a terminating zero.
    const QByteArray head(HEAD.data(), HEAD.size());
    // The temporary page lives until the end of the statement, long enough for the byte array to
    // copy it.
    QTest::newRow("head and one block") << QByteArray(page("<p>x</p>").c_str()) << true;
    QTest::newRow("head alone") << head + "</body>" << true;
    QTest::newRow("a third script") << head + "<div><script>a</script></div></body>" << false;
    QTest::newRow("one script only")
        << QByteArray("<body><script src=\"https://x\"></script><style></style></body>") << false;
    // The number of scripts is right here, but the first one has no address, so counting them is
    // not enough.
    QTest::newRow("loader without src")
        << QByteArray("<body><script></script><script></script></body>") << false;
    // Position matters as well as number: a style element that follows message markup is reported.
    QTest::newRow("style after the messages")
        << head + "<div></div><style>*{}</style></body>" << false;
    QTest::newRow("a third style block for folds")
        << head + "<style>details { margin: 4px 0; }</style>\n<details><summary>x</summary>"
                  "</details></body>"
        << true;
    // URL is in upper case because CSS ignores case there, and the scanner has to do the same.
    QTest::newRow("a third style block that loads")
        << head + "<style>details { background: URL(https://x/y.png); }</style></body>" << false;
    QTest::newRow("a third style block that imports")
        << head + "<style>@import 'https://x/y.css';</style></body>" << false;
    // Three style elements are accepted and the fourth is not: the head brings two, and this row
    // adds two more.
    QTest::newRow("a fourth style block")
        << head + "<style>a{}</style><style>b{}</style></body>" << false;
    // The text area is closed before the script begins, so the script is a real third one and must
    // not be taken for the area's text.
    QTest::newRow("script hidden in raw text end")
        << head + "<textarea></textarea><script>a</script></body>" << false;
}

void TestPageScanner::page_head()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, clean);
    const std::vector<std::string> problems = PageScanner::page_problems(page.toStdString());
    QCOMPARE(problems.empty(), clean);
}

// A notice has neither body nor scripts and still passes the page check, which therefore cannot
// insist on the head. A handler in such a page is reported nonetheless.
void TestPageScanner::notice_pages()
{
    QVERIFY(PageScanner::page_problems("<h3>No messages found in this conversation</h3>").empty());
    QVERIFY(!PageScanner::page_problems("<h3 onclick=a>x</h3>").empty());
}

// Tests the tag reader directly, with one start tag that mixes the spellings: upper case, spaces
// around the equals sign, both kinds of quotes, a bare value and no value.
void TestPageScanner::attribute_values()
{
    const std::vector<PageScanner::Tag> tags =
        PageScanner::tags("<A HREF = 'x&amp;y' title=\"&quot;q&#34;\" data-x=v checked>t</a>");
    // One start and one end tag. A failed comparison leaves the function, so the indexing below
    // cannot run past the end of the list.
    QCOMPARE(tags.size(), std::size_t{2});
    QCOMPARE(tags[0].name, std::string("a"));
    QCOMPARE(tags[0].attributes.size(), std::size_t{4});
    QCOMPARE(tags[0].attributes[0].name, std::string("href"));
    // Values are returned decoded: x&amp;y becomes x&y, and in the next line a named and a numeric
    // reference both become a quote.
    QCOMPARE(tags[0].attributes[0].value, std::string("x&y"));
    QCOMPARE(tags[0].attributes[1].value, std::string("\"q\""));
    QCOMPARE(tags[0].attributes[2].value, std::string("v"));
    QCOMPARE(tags[0].attributes[3].name, std::string("checked"));
    QVERIFY(tags[1].closing);
}

QTEST_GUILESS_MAIN(TestPageScanner)
#include "test_page_scanner.moc"
