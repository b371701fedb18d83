/*
 * Checks that a highlighter wraps each case-insensitive occurrence of a query in a highlight span
 * and leaves the rest of the HTML byte for byte as it was. Table rows go through the static call,
 * which takes one fragment and returns the result. The other tests build a highlighter object,
 * which appends its output to a caller's string and can then be asked whether that output holds an
 * occurrence.
 */
#include "HtmlHighlighter.h"

#include <QTest>
#include <string>

using namespace Qt::StringLiterals;

class TestHtmlHighlighter final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row, so
    // the two must be renamed together.
    void highlighting_data();
    void highlighting();
    void empty_query_changes_nothing();
    void one_highlighter_serves_every_fragment();
    void found_in_data();
    void found_in();
};

void TestHtmlHighlighter::highlighting_data()
{
    // Column names and types must match the QFETCH calls in highlighting(), which are resolved
    // only at run time.
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("highlighted");

    QTest::newRow("both cases kept") << "<p>Foo and FOO</p>"_ba << u"foo"_s
                                     << "<p><span class=\"highlight\">Foo</span> and "
                                        "<span class=\"highlight\">FOO</span></p>"_ba;
    // Occurrences don't overlap and are taken from the left: the first two letters match, and the
    // search resumes after them with a single "a" left.
    QTest::newRow("aa on aaa") << "aaa"_ba << u"aa"_s << "<span class=\"highlight\">aa</span>a"_ba;
    QTest::newRow("aa on aaaa") << "aaaa"_ba << u"aa"_s
                                << "<span class=\"highlight\">aa</span>"
                                   "<span class=\"highlight\">aa</span>"_ba;
    // The second "a" fails against "b" but must itself be tried as a start, or the match at offset
    // 1 would be lost.
    QTest::newRow("partial prefix then match")
        << "aab"_ba << u"ab"_s << "a<span class=\"highlight\">ab</span>"_ba;
    QTest::newRow("dot is literal")
        << "axb a.b"_ba << u"a.b"_s << "axb <span class=\"highlight\">a.b</span>"_ba;
    QTest::newRow("link text but not address")
        << "<a href=\"http://foo.example\">foo</a>"_ba << u"foo"_s
        << "<a href=\"http://foo.example\"><span class=\"highlight\">foo</span></a>"_ba;
    QTest::newRow("element names untouched")
        << "<em>em</em>"_ba << u"em"_s << "<em><span class=\"highlight\">em</span></em>"_ba;
    QTest::newRow("occurrence cut by a tag") << "<p><strong>foo</strong> bar</p>"_ba << u"foo bar"_s
                                             << "<p><strong>foo</strong> bar</p>"_ba;
    // The text reads as "a&b", so after "a&" the query's "a" meets "b" and the reference is never
    // split by a span.
    QTest::newRow("query ending inside a reference")
        << "<p>a&amp;b</p>"_ba << u"a&am"_s << "<p>a&amp;b</p>"_ba;
    QTest::newRow("reference as its character")
        << "<p>a&amp;b</p>"_ba << u"a&b"_s << "<p><span class=\"highlight\">a&amp;b</span></p>"_ba;
    QTest::newRow("reference name is not text")
        << "<p>&amp;</p>"_ba << u"amp"_s << "<p>&amp;</p>"_ba;
    QTest::newRow("less-than reference")
        << "1 &lt; 2"_ba << u"<"_s << "1 <span class=\"highlight\">&lt;</span> 2"_ba;
    // 228 is the code point of "ä", so the reference is decoded before case folding, yet copied
    // out as written.
    QTest::newRow("numeric reference")
        << "x&#228;y"_ba << u"Ä"_s << "x<span class=\"highlight\">&#228;</span>y"_ba;
    QTest::newRow("non-ASCII case") << "Äpfel und äpfel"_ba << u"äPFEL"_s
                                    << "<span class=\"highlight\">Äpfel</span> und "
                                       "<span class=\"highlight\">äpfel</span>"_ba;
    // Simple folding maps one character to one; full folding would turn "ß" into "ss" and mark the
    // second word too.
    QTest::newRow("simple folding keeps sharp s alone")
        << "Straße STRASSE"_ba << u"straße"_s
        << "<span class=\"highlight\">Straße</span> STRASSE"_ba;
    QTest::newRow("final sigma folds to sigma") << "ΟΔΟΣ οδος"_ba << u"οδοσ"_s
                                                << "<span class=\"highlight\">ΟΔΟΣ</span> "
                                                   "<span class=\"highlight\">οδος</span>"_ba;
    // Each letter is a surrogate pair in the QString and four bytes in UTF-8, so folding has to
    // work on whole code points.
    QTest::newRow("outside the basic plane")
        << "a 𐐀𐐨 b"_ba << u"𐐨𐐨"_s << "a <span class=\"highlight\">𐐀𐐨</span> b"_ba;
    QTest::newRow("emoji") << "x😀y"_ba << u"😀"_s << "x<span class=\"highlight\">😀</span>y"_ba;
    QTest::newRow("inside a formula")
        << "<p>$x+y$</p>"_ba << u"x+y"_s << "<p>$<span class=\"highlight\">x+y</span>$</p>"_ba;
    // With no closing ">", everything from "<" to the end counts as tag, so its "c" isn't marked.
    QTest::newRow("unclosed tag copied") << "a<b c"_ba << u"c"_s << "a<b c"_ba;
    // White space is matched exactly: two spaces don't satisfy the query's one.
    QTest::newRow("white space in query")
        << "a  b a b"_ba << u"a b"_s << "a  b <span class=\"highlight\">a b</span>"_ba;
}

void TestHtmlHighlighter::highlighting()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, query);
    QFETCH(QByteArray, highlighted);
    QCOMPARE(QByteArray::fromStdString(HtmlHighlighter::highlighted(html.toStdString(), query)),
             highlighted);
}

void TestHtmlHighlighter::empty_query_changes_nothing()
{
    const std::string html = "<p>a &amp; b</p>\n";
    QCOMPARE(HtmlHighlighter::highlighted(html, {}), html);

    // The braces matter: with parentheses this line would declare a function.
    HtmlHighlighter highlighter{QString()};
    QVERIFY(highlighter.is_empty());
    // Starts non-empty to show that output is appended, not assigned.
    std::string out = "<div>";
    highlighter.highlight_into(html, out);
    QCOMPARE(out, "<div>" + html);
}

// A page highlights all its fragments with one highlighter: an occurrence
// never runs from one fragment into the next, and a long fragment before a
// short one leaves nothing behind.
void TestHtmlHighlighter::one_highlighter_serves_every_fragment()
{
    HtmlHighlighter highlighter(u"foo"_s);
    std::string out;
    // The trailing "fo" is a partial match that must be dropped at the end of the call, or the
    // next fragment's "o" would complete it.
    highlighter.highlight_into("<p>a long run of text that ends in fo", out);
    highlighter.highlight_into("o</p>", out);
    highlighter.highlight_into("<p>Foo</p>", out);
    highlighter.highlight_into("xfoo", out);
    QCOMPARE(QByteArray::fromStdString(out), "<p>a long run of text that ends in foo</p>"
                                             "<p><span class=\"highlight\">Foo</span></p>"
                                             "x<span class=\"highlight\">foo</span>"_ba);
}

void TestHtmlHighlighter::found_in_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");

    QTest::newRow("an occurrence") << u"tide"_s << "<p>High tide</p>"_ba << true;
    QTest::newRow("none") << u"tide"_s << "<p>Low water</p>"_ba << false;
    QTest::newRow("in a tag only") << u"tide"_s << "<a href=\"/tide\">x</a>"_ba << false;
    // Without a query nothing the page holds counts as a highlight.
    QTest::newRow("no query") << QString() << "<p>High tide</p>"_ba << false;
}

// Whether what the highlighter wrote holds an occurrence, as a fold asks to
// know whether it opens.
void TestHtmlHighlighter::found_in()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    HtmlHighlighter highlighter(query);
    std::string html;
    // found_in() is given the highlighter's output, not the source text, so this call has to come
    // first.
    highlighter.highlight_into(text.toStdString(), html);
    QCOMPARE(highlighter.found_in(html), found);
}

// The tests need no application object, so this main creates none. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestHtmlHighlighter)
#include "test_html_highlighter.moc"
