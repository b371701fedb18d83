// A message's Markdown in a note: a notes app, which reads raw HTML and sees
// the messages as one document, must show it as the page shows it, and the
// message must leave the note's next heading a heading.

#include <MarkdownConverter.h>
#include <MarkdownOutline.h>
#include <NoteMarkdown.h>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using markdown_outline::NOTE_FLAGS;
using markdown_outline::PAGE_FLAGS;

namespace {

// Starts with a blank line so that it ends the message's last paragraph. A fence that the message
// leaves open would still swallow it as code, which is how the test notices one.
constexpr std::string_view NEXT_HEADING = "\n\n## Next message\n\nafter";

} // namespace

// Checks the results by reading them back with markdown_outline, under NOTE_FLAGS for the note and
// PAGE_FLAGS for the original, so most rows need no exact output; exact_forms() pins the few forms
// that matter byte by byte.
class TestNoteMarkdown final : public QObject
{
    Q_OBJECT

private slots:
    void message_reads_in_a_note_as_on_the_page_data();
    void message_reads_in_a_note_as_on_the_page();
    void exact_forms_data();
    void exact_forms();
    void inline_text_is_literal_data();
    void inline_text_is_literal();
    void destination_is_the_address_data();
    void destination_is_the_address();
};

void TestNoteMarkdown::message_reads_in_a_note_as_on_the_page_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<bool>("page_unchanged"); // the page's HTML of the result is the original's

    QTest::newRow("plain text") << "Just *text* and `code`."_ba << true;
    QTest::newRow("inline tags") << "Use <b>bold</b> and <script>alert(1)</script> here."_ba
                                 << true;
    QTest::newRow("an HTML block") << "<div class=\"x\">\ninside\n</div>\n\nafter"_ba << true;
    QTest::newRow("an HTML comment over lines")
        << "a <!-- hidden\n\n## not a heading -->"_ba << true;
    QTest::newRow("a processing instruction and a declaration")
        << "<?php x ?> <!DOCTYPE y>"_ba << true;
    // The message reads \<b> and \\<i>: one backslash already escapes the tag, while two are an
    // escaped backslash with a live tag behind it.
    QTest::newRow("an escaped tag stays one escape")
        << "\\<b> is shown as typed, \\\\<i>x</i> too"_ba << true;
    QTest::newRow("tags in code stay") << "`<b>` and\n\n```html\n<p>x</p>\n```\n"_ba << true;
    QTest::newRow("an autolink stays")
        << "see <https://example.com/a?b=1> and <me@example.com>"_ba << true;
    QTest::newRow("a fence left open") << "Here:\n\n```python\nprint(1)\n"_ba << true;
    // The closing fence has to be longer than the opening one if the code holds a longer run of
    // the same character, here six tildes against four.
    QTest::newRow("a tilde fence left open, longer runs inside") << "~~~~\nx ~~~~~~ y\n"_ba << true;
    // Here and in the quote below, the fence ends with its container. A closing fence written at
    // the margin would not belong to the item; it would open a new fence and swallow the next
    // heading.
    QTest::newRow("a fence left open in a list item") << "- item\n\n  ```\n  code\n"_ba << true;
    QTest::newRow("a fence left open in a quote") << "> ```\n> code"_ba << true;
    QTest::newRow("formulas") << "$a < b$ and $$\\frac{1}{2} <x>$$"_ba << true;
    // Only the first destination may go; the page's HTML changes with it, hence false.
    QTest::newRow("unsafe link") << "[click](javascript:alert(1)) and [ok](https://x.org)"_ba
                                 << false;
    QTest::newRow("unsafe image") << "![x](javascript:alert(1))"_ba << false;
    QTest::newRow("unsafe autolink") << "<javascript:alert(1)>"_ba << false;
    // The reference &#58; is read as a colon, so a search of the source for "javascript:" would
    // miss this destination.
    QTest::newRow("unsafe destination written with a reference")
        << "[click](javascript&#58;alert(1)) <b>"_ba << false;
    QTest::newRow("unsafe destination with an escape")
        << "[click](javascript:alert\\(1\\))"_ba << false;
}

// Checks a note in two ways: converted for the page, it must give the original's HTML, and read
// with the next heading behind it, it must hold no raw HTML and leave that heading intact.
void TestNoteMarkdown::message_reads_in_a_note_as_on_the_page()
{
    QFETCH(QByteArray, markdown);
    QFETCH(bool, page_unchanged);
    const std::string_view original(markdown.constData(), markdown.size());
    const std::string note = NoteMarkdown::of_message(original);

    if (page_unchanged) {
        const MarkdownConverter md;
        QCOMPARE(QByteArray::fromStdString(md.convert(note)),
                 QByteArray::fromStdString(md.convert(original)));
    }
    // Read together with what follows, as a notes app sees the messages as one document; read
    // alone, an open fence would go unnoticed.
    const markdown_outline::Outline read =
        markdown_outline::read(note + std::string(NEXT_HEADING), NOTE_FLAGS);
    QVERIFY(read.parsed);
    QCOMPARE(read.raw_html, 0);
    // The message's text is what the page shows, and the next heading follows it.
    QCOMPARE(read.sections.back().heading, std::string("Next message"));
    QCOMPARE(read.sections.back().text, std::string("after"));
    // The front section is the text before the first heading. The two sides are read under
    // different flags, so equal text means that the note's reader sees what the page's reader
    // sees.
    if (page_unchanged) {
        const markdown_outline::Outline page = markdown_outline::read(original, PAGE_FLAGS);
        QCOMPARE(QByteArray::fromStdString(read.sections.front().text),
                 QByteArray::fromStdString(page.sections.front().text));
    }
    // Destinations are checked as the parser gives them, with references and escapes resolved, and
    // for all rows, not just those with unsafe links.
    for (const std::string& destination : read.destinations)
        QVERIFY2(destination.find("javascript") == std::string::npos, destination.c_str());
}

void TestNoteMarkdown::exact_forms_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<QByteArray>("note");
    QTest::newRow("a tag") << "a <b>x</b>"_ba
                           << "a \\<b>x\\</b>"_ba;
    QTest::newRow("no double escape") << "\\<b>"_ba
                                      << "\\<b>"_ba;
    // Two backslashes become three: the first pair stays a literal backslash and the third escapes
    // the tag.
    QTest::newRow("after an escaped backslash") << "\\\\<b>"_ba
                                                << "\\\\\\<b>"_ba;
    // The code holds a run of six backticks, so the fence opened with three is closed with seven,
    // on a line of its own.
    QTest::newRow("fence closed") << "```\ncode ``````"_ba
                                  << "```\ncode ``````\n```````"_ba;
    QTest::newRow("unsafe destination dropped") << "[a](javascript:x)"_ba
                                                << "[a]()"_ba;
    // The parser reports "javascript:x", which does not occur in the source as written, so it
    // cannot be cut out there. The whole message then becomes literal text, the harmless *b*
    // included.
    QTest::newRow("literal when not found") << "[a](javascript&#58;x) *b*"_ba
                                            << "\\[a\\]\\(javascript\\&\\#58\\;x\\) \\*b\\*"_ba;
}

void TestNoteMarkdown::exact_forms()
{
    QFETCH(QByteArray, markdown);
    QFETCH(QByteArray, note);
    QCOMPARE(QByteArray::fromStdString(
                 NoteMarkdown::of_message(std::string_view(markdown.constData(), markdown.size()))),
             note);
}

void TestNoteMarkdown::inline_text_is_literal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // what a reader shows of it

    QTest::newRow("plain") << u"Trip planning @ 14/11/2023 @ 22:13:20"_s
                           << u"Trip planning @ 14/11/2023 @ 22:13:20"_s;
    QTest::newRow("markup") << u"*a* _b_ `c` [d](e) <b>f</b> ![g](h) ~~i~~ $x$ ==j== #k |l|"_s
                            << u"*a* _b_ `c` [d](e) <b>f</b> ![g](h) ~~i~~ $x$ ==j== #k |l|"_s;
    // A heading drops a closing run of hashes, so these would vanish if they were not escaped.
    QTest::newRow("a heading's closing hashes") << u"Title ##"_s << u"Title ##"_s;
    // The carriage return and the line feed each become a space, hence two spaces before "here"; a
    // line break left in would end the heading.
    QTest::newRow("line breaks") << u"two\nlines\r\nhere"_s << u"two lines  here"_s;
    QTest::newRow("a reference") << u"&amp; &#35;"_s << u"&amp; &#35;"_s;
    QTest::newRow("backslashes") << u"a\\b\\\\"_s << u"a\\b\\\\"_s;
}

void TestNoteMarkdown::inline_text_is_literal()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // Tested inside a heading because that is a strict place: it ends at the line break and has
    // rules of its own for hashes.
    const std::string heading = "## " + NoteMarkdown::inline_text(text) + "\n\nafter";
    const markdown_outline::Outline read = markdown_outline::read(heading, NOTE_FLAGS);
    // The empty part before the heading counts as a section, so one heading makes two; more would
    // mean that the text had started another.
    QCOMPARE(read.sections.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(read.sections.back().heading), shown);
    QCOMPARE(read.sections.back().text, std::string("after"));
    QCOMPARE(read.raw_html, 0);
    QVERIFY(read.destinations.empty());
}

void TestNoteMarkdown::destination_is_the_address_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("a copy's path, unchanged") << "attachments/file-Ab_1-Resume.v2.pdf"_ba;
    // Holds a space, a closing parenthesis, angle brackets, a line break and a backslash, which
    // would end or alter a destination if written as they are.
    QTest::newRow("what would end a destination") << "a b)c>d<e\nf\\g"_ba;
    // The colon must be encoded, or the address would be read as having a scheme instead of as a
    // relative path.
    QTest::newRow("a scheme's colon") << "javascript:alert(1)"_ba;
    // The percent sign has to be encoded itself: left alone, "%41" would come back as "A" and the
    // address would differ.
    QTest::newRow("references and UTF-8") << "&amp;%41 café"_ba;
}

// A link to the address reads as one link to that very address, a relative
// one, whatever the address holds.
void TestNoteMarkdown::destination_is_the_address()
{
    QFETCH(QByteArray, address);
    const std::string destination =
        NoteMarkdown::destination(std::string_view(address.constData(), address.size()));
    // Paths like those of the attachment copies must not change at all, so that they still match
    // the names on disk.
    if (address.startsWith("attachments/"))
        QCOMPARE(QByteArray::fromStdString(destination), address);
    const markdown_outline::Outline read =
        markdown_outline::read("[x](" + destination + ") after", NOTE_FLAGS);
    QCOMPARE(read.destinations.size(), std::size_t(1));
    // The parser must hand back the very text that was written, so nothing in it may look like an
    // escape or a reference.
    QCOMPARE(read.destinations.front(), destination);
    // Had the destination ended too early, its remainder would show up between "x" and "after".
    QCOMPARE(read.sections.back().text, std::string("x after"));
    const QByteArray decoded =
        QByteArray::fromPercentEncoding(QByteArray::fromStdString(read.destinations.front()));
    // Decoding once must restore the address byte for byte, UTF-8 included.
    QCOMPARE(decoded, address);
    QVERIFY(QUrl(QString::fromStdString(destination)).scheme().isEmpty());
}

QTEST_GUILESS_MAIN(TestNoteMarkdown)
#include "test_note_markdown.moc"
