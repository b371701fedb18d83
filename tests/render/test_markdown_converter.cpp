/*
 * Runs Markdown through one shared converter and compares the HTML byte for byte with what is
 * expected. The expectations come from two places: the example file of CommonMark, parsed here and
 * adjusted for line breaks, and rows written by hand. An example with an entry in the settings
 * table is held to that entry, the others to the adjusted reference. The slots ending in _data
 * fill the rows that Qt Test then feeds one by one to the slot of the same name. The last test
 * checks appending to a buffer that already holds text.
 */
#include "CommonMarkSettingsExpectations.h"
#include "MarkdownConverter.h"

#include <map>
#include <QFile>
#include <QTest>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Example
{
    int number;
    std::string markdown;
    std::string html;
};

// Copies the stretches between the matches and puts the replacement in place of each match, so
// replaced text is not searched again. The search text must not be empty: the position would never
// move on and the loop would not end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos;
         found = text.find(from, at)) {
        out.append(text.substr(at, found - at));
        out.append(to);
        at = found + from.size();
    }
    // After the last match the position may equal the length; substr accepts that and yields an
    // empty tail.
    out.append(text.substr(at));
    return out;
}

// The examples of CommonMark's spec.txt as the package's own index.js extracts them: a
// fence line of 32 backticks and " example", the Markdown, a line ".", the
// HTML, a closing fence; "→" stands for a tab in both.
std::vector<Example> read_examples(const QString& path)
{
    // A file that can't be opened gives an empty list, which the caller takes as a reason to skip
    // the test, not as a failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::string fence(32, '`');
    std::vector<Example> examples;
    // Which part of an example the current line belongs to. The states follow each other in a
    // circle, and a line is compared only with the marker that ends its own state, so a marker of
    // another part counts as content.
    enum class Within
    {
        TEXT,
        MARKDOWN,
        HTML
    } within = Within::TEXT;
    Example current;
    while (!file.atEnd()) {
        std::string line = file.readLine().toStdString();
        // readLine keeps the line end, which would spoil the comparisons with the markers. Content
        // lines get it back when they are appended, so a last line without one gains it too.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (within == Within::TEXT && line.starts_with("<!-- END TESTS -->"))
            break;
        switch (within) {
        case Within::TEXT:
            if (line == fence + " example") {
                // Examples are numbered by their position, starting at 1, and the settings table
                // is looked up by this number. Assigning the whole struct also clears the text of
                // the example before.
                current = {static_cast<int>(examples.size()) + 1, {}, {}};
                within = Within::MARKDOWN;
            }
            break;
        case Within::MARKDOWN:
            if (line == ".")
                within = Within::HTML;
            else
                current.markdown += line + '\n';
            break;
        case Within::HTML:
            // An example is stored only at its closing fence; one that the file ends in the middle
            // of is dropped.
            if (line == fence) {
                current.markdown = replace_all(current.markdown, "\u2192", "\t");
                current.html = replace_all(current.html, "\u2192", "\t");
                examples.push_back(current);
                within = Within::TEXT;
            } else {
                current.html += line + '\n';
            }
            break;
        }
    }
    return examples;
}

// Takes the name as the letters and digits after the opening bracket, so "</em>" gives em and
// "<img src=..." gives img. The tag must not be empty, since substr would throw. A br is not in
// the list, so a line end that follows a hard break gets no second one.
bool is_inline_tag(std::string_view tag)
{
    std::size_t from = tag.starts_with("</") ? 2 : 1;
    std::size_t to = from;
    while (to < tag.size() && std::isalnum(static_cast<unsigned char>(tag[to])))
        ++to;
    const std::string_view name = tag.substr(from, to - from);
    return name == "a" || name == "em" || name == "strong" || name == "code" || name == "img";
}

// The reference HTML writes a soft line break as a bare line end; this
// converter writes "<br />" before it. A line end is a soft break when it
// stands in text (outside tags and <pre>) between inline content on both sides;
// the other line ends of the reference layout sit next to block tags.
std::string with_soft_breaks_as_line_breaks(const std::string& html)
{
    std::string out;
    bool in_pre = false;
    // A view into the argument, which outlives it; it counts only while after_tag is set.
    std::string_view previous_tag;
    // True only directly after a tag: any character of text, a line end included, clears it.
    bool after_tag = false;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            std::size_t end = html.find('>', i);
            // A tag without a closing bracket runs to the end of the text, so the position moves
            // forward in either case.
            end = end == std::string::npos ? html.size() : end + 1;
            const std::string_view tag = std::string_view(html).substr(i, end - i);
            if (tag.starts_with("<pre"))
                in_pre = true;
            else if (tag.starts_with("</pre"))
                in_pre = false;
            out.append(tag);
            previous_tag = tag;
            after_tag = true;
            i = end;
            continue;
        }
        // Two line ends in a row are text (from "&#10;"): a blank line would
        // have ended the paragraph.
        if (html[i] == '\n' && !in_pre && i + 1 < html.size() && html[i + 1] != '\n' &&
            (i == 0 || html[i - 1] != '\n')) {
            // Text before the line end makes it inline. Directly after a tag the tag decides:
            // after a closing em the break counts, after a closing p it is mere layout.
            const bool inline_before =
                !after_tag || (is_inline_tag(previous_tag) && !previous_tag.starts_with("<br"));
            // Text after the line end is inline; otherwise the next tag decides. So a line end
            // between "one" and "two" gets a break, while one between two li elements does not. If
            // that tag has no closing bracket, the oversized length is cut to what is left of the
            // text.
            bool inline_after = true;
            if (html[i + 1] == '<') {
                const std::size_t end = html.find('>', i + 1);
                inline_after = is_inline_tag(std::string_view(html).substr(i + 1, end - i));
            }
            if (inline_before && inline_after)
                out.append("<br />");
        }
        // The line end itself is kept, after the break if one was written.
        out += html[i];
        after_tag = false;
        ++i;
    }
    return out;
}

QString describe(const Example& example, const std::string& expected, const std::string& actual)
{
    // The number is filled in first and the three texts in a single call. That call replaces its
    // markers in one pass, so a "%1" inside the Markdown or HTML is printed as it is and not taken
    // for a marker.
    return u"example %1\n--- Markdown\n%2--- expected\n%3--- converted\n%4"_s.arg(example.number)
        .arg(QString::fromStdString(example.markdown), QString::fromStdString(expected),
             QString::fromStdString(actual));
}

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration and pairs each with
// its _data slot by name, so a test and its rows must be renamed together.
class TestMarkdownConverter final : public QObject
{
    Q_OBJECT

private slots:
    void commonmark_examples();

    void chat_settings_data();
    void chat_settings();

    void unsafe_destinations_data();
    void unsafe_destinations();

    void attributes_are_escaped_data();
    void attributes_are_escaped();

    void appends_to_existing_html();

private:
    // Shared by all tests and rows, so a conversion must not depend on the ones before it.
    MarkdownConverter m_converter;
};

void TestMarkdownConverter::commonmark_examples()
{
    const QString path = QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/commonmark-spec/spec.txt"_s;
    const std::vector<Example> examples = read_examples(path);
    if (examples.empty())
        QSKIP(qPrintable(u"No CommonMark examples at %1: run scripts/fetch-test-data.sh "
                         u"<build>/test-data first"_s.arg(path)));
    // Guards the parser as well as the file: with examples lost, the rest could still pass, and
    // every number after the gap would point to the wrong settings entry.
    QCOMPARE(examples.size(), 652u);

    // Holds addresses, so the loop below binds each entry by reference; the address of a loop copy
    // would dangle. Of two entries with the same number the first one wins.
    std::map<int, const SettingsExpectation*> settings;
    for (const SettingsExpectation& expectation : SETTINGS_EXPECTATIONS)
        settings.emplace(expectation.example, &expectation);

    int as_reference = 0;
    int as_settings = 0;
    // Collected rather than checked at once, so that one run reports every example that differs.
    QStringList failures;
    for (const Example& example : examples) {
        const std::string actual = m_converter.convert(example.markdown);
        const std::string reference = with_soft_breaks_as_line_breaks(example.html);
        if (const auto found = settings.find(example.number); found != settings.end()) {
            // An entry is only there because the reference differs for these settings.
            if (reference == found->second->html)
                failures << u"example %1 needs no entry of its own"_s.arg(example.number);
            // Independent of the check above: an entry that is not needed still counts as a pass
            // if the conversion matches it, yet the test fails because of the recorded message.
            if (actual == found->second->html)
                ++as_settings;
            else
                failures << describe(example, std::string(found->second->html), actual) +
                                u"(%1)"_s.arg(QLatin1StringView(found->second->reason.data(),
                                                                found->second->reason.size()));
        } else if (actual == reference) {
            ++as_reference;
        } else {
            failures << describe(example, reference, actual);
        }
    }
    qInfo("CommonMark 0.30: %d of %zu examples pass (%d as the reference renders them, %d with "
          "raw HTML escaped or bare addresses linked)",
          as_reference + as_settings, examples.size(), as_reference, as_settings);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"\n"_s)));
}

// Rows for the options that differ from plain CommonMark, and for input at its edges. The expected
// HTML includes the line ends between blocks.
void TestMarkdownConverter::chat_settings_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<QByteArray>("html");

    QTest::newRow("soft break becomes a line break") << "one\ntwo"_ba
                                                     << "<p>one<br />\ntwo</p>\n"_ba;
    // Two spaces before the line end already make a hard break; the result must equal that of the
    // row before, with one break and not two.
    QTest::newRow("hard break stays one line break") << "one  \ntwo"_ba
                                                     << "<p>one<br />\ntwo</p>\n"_ba;
    QTest::newRow("line end in a code block stays") << "```\na\nb\n```"_ba
                                                    << "<pre><code>a\nb\n</code></pre>\n"_ba;
    // Tables, strikethrough and task lists are extensions to CommonMark; this row and the next two
    // pin that their marks stay in the text.
    QTest::newRow("pipe table is text")
        << "| a | b |\n|---|---|\n| 1 | 2 |"_ba
        << "<p>| a | b |<br />\n|---|---|<br />\n| 1 | 2 |</p>\n"_ba;
    QTest::newRow("strikethrough is text") << "~~gone~~"_ba
                                           << "<p>~~gone~~</p>\n"_ba;
    QTest::newRow("task list is text") << "- [x] done"_ba
                                       << "<ul>\n<li>[x] done</li>\n</ul>\n"_ba;
    // CommonMark would pass this line through as an HTML block without a paragraph. Here it has to
    // come out as escaped text inside one.
    QTest::newRow("script tag shows as typed")
        << "<script>alert(1)</script>"_ba
        << "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"_ba;
    QTest::newRow("inline tag shows as typed")
        << "a <img src=x onerror=alert(1)> b"_ba
        << "<p>a &lt;img src=x onerror=alert(1)&gt; b</p>\n"_ba;
    // The full stop ends the sentence and stays outside the link, while the ampersand is escaped
    // in both the address and the text.
    QTest::newRow("bare http address") << "see http://example.com/a?b=1&c=2."_ba
                                       << "<p>see <a href=\"http://example.com/a?b=1&amp;c=2\">"
                                          "http://example.com/a?b=1&amp;c=2</a>.</p>\n"_ba;
    // Only the address gains a scheme; the visible text stays as typed.
    QTest::newRow("bare www address") << "www.example.com"_ba
                                      << "<p><a href=\"http://www.example.com\">www.example.com</a>"
                                         "</p>\n"_ba;
    QTest::newRow("bare e-mail address")
        << "mail me@example.com"_ba
        << "<p>mail <a href=\"mailto:me@example.com\">me@example.com</a></p>\n"_ba;
    // md4c takes time quadratic in the bare addresses of one line; past a
    // thousand of them the line keeps its text without those links.
    const QByteArray crowded = "www.example.com "_ba.repeated(1001).chopped(1);
    // The 1001 copies are one more than the limit; chopping one character removes the space after
    // the last.
    QTest::newRow("line crowded with bare addresses") << crowded << "<p>" + crowded + "</p>\n";
    // A link in angle brackets is no bare address, so it must survive on the same crowded line.
    QTest::newRow("crowded line does not affect pointy links")
        << "<http://a.example> "_ba + crowded
        << "<p><a href=\"http://a.example\">http://a.example</a> " + crowded + "</p>\n";
    // As many addresses as above, but one to a line, so each becomes a link. Seven characters are
    // chopped from the expected text because the last link has no break after it: six for the tag
    // and one for the line end.
    QTest::newRow("thousand bare addresses on separate lines")
        << "www.example.com\n"_ba.repeated(1001).chopped(1)
        << "<p>"_ba +
               "<a href=\"http://www.example.com\">www.example.com</a><br />\n"_ba.repeated(1001)
                   .chopped(7) +
               "</p>\n";
    // Each byte of the UTF-8 form is encoded: ö gives C3 B6, ß gives C3 9F and the space 20. The
    // angle brackets are what allows a space in the destination.
    QTest::newRow("non-ASCII pointy destination is percent-encoded")
        << "[x](</größe b>)"_ba
        << "<p><a href=\"/gr%C3%B6%C3%9Fe%20b\">x</a></p>\n"_ba;
    QTest::newRow("image description is plain text")
        << "![a *b* `c`](/i.png \"t\")"_ba
        << "<p><img src=\"/i.png\" alt=\"a b c\" title=\"t\" /></p>\n"_ba;
    QTest::newRow("dollar formula passes as text") << "$a_1 + b_2$"_ba
                                                   << "<p>$a_1 + b_2$</p>\n"_ba;
    // The _ba literal takes its length from the compiler, so the null does not cut it short. The
    // expected bytes are U+FFFD in UTF-8; the literal is split after them because the b would
    // otherwise be read as another hex digit.
    QTest::newRow("null character") << "a\0b"_ba
                                    << "<p>a\xEF\xBF\xBD"
                                       "b</p>\n"_ba;
    QTest::newRow("empty text") << ""_ba
                                << ""_ba;
}

void TestMarkdownConverter::chat_settings()
{
    // Both conversions between the string types go by length, so the row with the null character
    // arrives whole.
    QFETCH(QByteArray, markdown);
    QFETCH(QByteArray, html);
    QCOMPARE(QByteArray::fromStdString(m_converter.convert(markdown.toStdString())), html);
}

// A refused destination loses its href or src attribute, while the element, its text and its title
// remain. The rows up to the reference link expect that; the last four look similar but must keep
// their address.
void TestMarkdownConverter::unsafe_destinations_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<QByteArray>("html");

    QTest::newRow("javascript link") << "[a](javascript:alert(1))"_ba
                                     << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("mixed-case scheme") << "[a](JaVaScRiPt:alert(1))"_ba
                                       << "<p><a>a</a></p>\n"_ba;
    // The references stand for j and the colon, so the scheme shows only once they are decoded; a
    // check of the raw Markdown would miss it.
    QTest::newRow("scheme as character references") << "[a](&#106;avascript&#58;alert(1))"_ba
                                                    << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("leading control character") << "[a](&#1;javascript:x)"_ba
                                               << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("leading space in pointy destination") << "[a](< javascript:x>)"_ba
                                                         << "<p><a>a</a></p>\n"_ba;
    // Browsers drop tabs inside an address, so this one would still be read as a javascript
    // address.
    QTest::newRow("tab inside the scheme") << "[a](java&#9;script:x)"_ba
                                           << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("vbscript") << "[a](vbscript:msgbox)"_ba
                              << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("file") << "[a](file:///etc/passwd)"_ba
                          << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("data html") << "[a](data:text/html,<script>x</script>)"_ba
                               << "<p><a>a</a></p>\n"_ba;
    QTest::newRow("data html pointy") << "[a](<data:text/html,x>)"_ba
                                      << "<p><a>a</a></p>\n"_ba;
    // Data addresses are told apart by their type: this image type is refused, while the PNG and
    // JPEG rows below are kept.
    QTest::newRow("data svg image") << "![a](data:image/svg+xml;base64,PHN2Zz4=)"_ba
                                    << "<p><img alt=\"a\" /></p>\n"_ba;
    QTest::newRow("javascript image") << "![a](javascript:x)"_ba
                                      << "<p><img alt=\"a\" /></p>\n"_ba;
    QTest::newRow("javascript autolink") << "<javascript:alert(1)>"_ba
                                         << "<p><a>javascript:alert(1)</a></p>\n"_ba;
    QTest::newRow("javascript reference") << "[a]\n\n[a]: javascript:x \"t\""_ba
                                          << "<p><a title=\"t\">a</a></p>\n"_ba;
    QTest::newRow("png data image kept")
        << "![a](data:image/png;base64,iVBO)"_ba
        << "<p><img src=\"data:image/png;base64,iVBO\" alt=\"a\" /></p>\n"_ba;
    // The type is compared without regard to case, but the address is written out as it was typed.
    QTest::newRow("upper-case jpeg data image kept")
        << "![a](DATA:IMAGE/JPEG;base64,x)"_ba
        << "<p><img src=\"DATA:IMAGE/JPEG;base64,x\" alt=\"a\" /></p>\n"_ba;
    // No colon follows the word, so this is a relative file name and not a scheme.
    QTest::newRow("relative javascript file kept")
        << "[a](javascript.html)"_ba
        << "<p><a href=\"javascript.html\">a</a></p>\n"_ba;
    QTest::newRow("scheme later in the address kept")
        << "[a](http://x/?javascript:y)"_ba
        << "<p><a href=\"http://x/?javascript:y\">a</a></p>\n"_ba;
}

void TestMarkdownConverter::unsafe_destinations()
{
    QFETCH(QByteArray, markdown);
    QFETCH(QByteArray, html);
    QCOMPARE(QByteArray::fromStdString(m_converter.convert(markdown.toStdString())), html);
}

// Each row puts a double quote where it would end the attribute and start a new one. In titles,
// descriptions and class names it must become an entity, in destinations a percent code.
void TestMarkdownConverter::attributes_are_escaped_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<QByteArray>("html");

    // Without the escapes of C++ the title reads x\" onclick=\"y in double quotes; the Markdown
    // backslashes keep the inner quotes part of the title.
    QTest::newRow("double quote in title")
        << "[a](/u \"x\\\" onclick=\\\"y\")"_ba
        << "<p><a href=\"/u\" title=\"x&quot; onclick=&quot;y\">a</a></p>\n"_ba;
    QTest::newRow("single-quoted title with double quotes")
        << "[a](/u 'x\" onmouseover=\"y')"_ba
        << "<p><a href=\"/u\" title=\"x&quot; onmouseover=&quot;y\">a</a></p>\n"_ba;
    QTest::newRow("quote in destination") << "[a](</u\" onclick=\"y>)"_ba
                                          << "<p><a href=\"/u%22%20onclick=%22y\">a</a></p>\n"_ba;
    QTest::newRow("quote in image description")
        << "![a\" onerror=\"x](/i.png)"_ba
        << "<p><img src=\"/i.png\" alt=\"a&quot; onerror=&quot;x\" /></p>\n"_ba;
    // The language is the first word after the fence. This one has no space, so all of it, quotes
    // included, ends up in the class name.
    QTest::newRow("quote in code language")
        << "```c\"onclick=\"x\ny\n```"_ba
        << "<pre><code class=\"language-c&quot;onclick=&quot;x\">y\n</code></pre>\n"_ba;
}

void TestMarkdownConverter::attributes_are_escaped()
{
    QFETCH(QByteArray, markdown);
    QFETCH(QByteArray, html);
    QCOMPARE(QByteArray::fromStdString(m_converter.convert(markdown.toStdString())), html);
}

void TestMarkdownConverter::appends_to_existing_html()
{
    // The layout's line ends depend on what was written before; text already
    // in the buffer must not count.
    std::string html = "<div>";
    // The heading must follow the div directly. A line end between them would mean that the
    // converter had looked at the text already in the buffer.
    m_converter.convert_into("# a\n\nb", html);
    QCOMPARE(html, std::string("<div><h1>a</h1>\n<p>b</p>\n"));
}

// Only strings are compared, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestMarkdownConverter)
#include "test_markdown_converter.moc"
