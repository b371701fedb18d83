/*
 * Checks what PageItemWriter appends to a page, comparing exact text. Records made by small
 * helpers are wrapped in page items and written into a string, and both that string and the result
 * of write are checked. The static helpers that describe attachments and fence code are driven
 * from tables of input and expected output. The expected timestamp depends on the time zone being
 * set to UTC before the first test runs.
 */
#include "ImageLinker.h"
#include "MarkdownConverter.h"
#include "MediaLinker.h"
#include "PageItemWriter.h"
#include "RecordFixtures.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <ctime>
#include <optional>
#include <QTest>
#include <string>

using namespace Qt::StringLiterals;

// Lets QTest hold a whole PageItem in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(PageItem)

namespace {

// Made on first use, not among the statics made at start-up, whose order
// across files is unknown.
RecordView user_message()
{
    // The record is static because the view returned here is stored in blocks and steps that are
    // used after this call ends. In UTC its time is 14/11/2023 22:13:20, which the recap test
    // expects on the page.
    static const ConversationRecord message = record_fixtures::record(
        boost::json::value{{"author", {{"role", "user"}}}, {"create_time", 1700000000}});
    return message.value();
}

MessageBlock block_of(std::string_view text)
{
    MessageBlock block;
    block.message = user_message();
    block.text.extracted = text;
    return block;
}

// An export that holds none of the files a page asks for.
class NoFiles final : public ImageLinker, public MediaLinker
{
public:
    // An empty address is the answer for every id, so an item made only of images or recordings
    // has nothing to show.
    std::string image_address(std::string_view) override { return {}; }
    std::string audio_address(std::string_view) override { return {}; }
    std::string attachment_address(std::string_view, std::string_view) override { return {}; }
};

} // namespace

class TestPageItemWriter final : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this slot before all the others. A slot whose name ends in _data fills the table
    // for the slot of the same name without that ending, which then runs once per row.
    void initTestCase();
    void an_item_that_shows_nothing_leaves_no_trace_data();
    void an_item_that_shows_nothing_leaves_no_trace();
    void items_after_the_first_follow_a_newline();
    void attachment_details_data();
    void attachment_details();
    void append_fenced_data();
    void append_fenced();

private:
    MarkdownConverter m_converter;
};

void TestPageItemWriter::initTestCase()
{
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again; setting the variable alone need not change a zone it has
    // already loaded.
    tzset();
}

void TestPageItemWriter::an_item_that_shows_nothing_leaves_no_trace_data()
{
    QTest::addColumn<PageItem>("item");

    QTest::newRow("a message of white space") << PageItem{block_of(" \n\t"), {}};
    MessageBlock images = block_of({});
    images.image_ids = {"file-Gone1", "file-Gone2"};
    QTest::newRow("images the export lacks") << PageItem{images, {}};
    MessageBlock recording = block_of({});
    recording.audio_ids = {"file_00aa11"};
    QTest::newRow("a recording the export lacks") << PageItem{recording, {}};
    MessageBlock attachment = block_of({});
    // Only the id is set: no name, type or size, and NoFiles gives no address either.
    attachment.attachments.emplace_back().file_id = "file-Abc1";
    QTest::newRow("an attachment nothing names") << PageItem{attachment, {}};
    // Being version 2 of 3 does not make an empty block worth showing.
    QTest::newRow("a branch's mark over nothing")
        << PageItem{block_of({}), BranchMark{.version = 2, .count = 3, .shown_last = true}};
    QTest::newRow("an error note of white space")
        << PageItem{ErrorNote{.message = user_message(), .text = "  "}, {}};
    // The summary is set, yet both entries are empty, so a summary alone must not bring the fold
    // onto the page.
    ToolFold fold;
    fold.summary = "Searched the web";
    fold.entries.emplace_back(block_of({}));
    fold.entries.emplace_back(ErrorNote{.message = user_message(), .text = {}});
    QTest::newRow("a fold of empty entries") << PageItem{fold, {}};
    ReasoningFold reasoning;
    ThoughtsStep no_thoughts;
    no_thoughts.message = user_message();
    reasoning.steps.emplace_back(no_thoughts);
    QTest::newRow("reasoning with no thoughts and no recap") << PageItem{reasoning, {}};
}

// Not even the newline that would have separated it from the item before.
void TestPageItemWriter::an_item_that_shows_nothing_leaves_no_trace()
{
    QFETCH(PageItem, item);
    NoFiles files;
    // Runs with and without a search query, since neither case may let an empty item through.
    for (const QString& query : {QString(), u"a"_s}) {
        PageItemWriter writer(m_converter, query, &files, &files);
        for (const bool first : {true, false}) {
            // The page starts with some text, so that anything added to it or taken from it shows
            // up in the comparison.
            std::string page = "<body>";
            QVERIFY(!writer.write(page, item, first));
            QCOMPARE(page, std::string("<body>"));
        }
    }
}

void TestPageItemWriter::items_after_the_first_follow_a_newline()
{
    ReasoningFold recap_alone;
    recap_alone.recap = user_message();
    // No linkers are given; the items written here hold no files.
    PageItemWriter writer(m_converter, {}, nullptr, nullptr);
    std::string page;
    QVERIFY(writer.write(page, PageItem{recap_alone, {}}, true));
    // The empty item between the two recaps must not add a newline of its own, so the page ends up
    // with exactly one between the lines.
    QVERIFY(!writer.write(page, PageItem{block_of({}), {}}, false));
    QVERIFY(writer.write(page, PageItem{recap_alone, {}}, false));
    const std::string line = "<div class=\"reasoning-line\">Thinking <span class=\"timestamp "
                             "timestamp-inline\">14/11/2023 @ 22:13:20</span></div>";
    QCOMPARE(page, line + '\n' + line);
}

void TestPageItemWriter::attachment_details_data()
{
    QTest::addColumn<QByteArray>("media_type");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("size"); // -1: not known
    QTest::addColumn<QByteArray>("details");

    QTest::newRow("a known type") << "application/pdf"_ba
                                  << "cv"_ba << qint64(-1) << "PDF"_ba;
    QTest::newRow("a family of types") << "image/webp"_ba
                                       << "a.png"_ba << qint64(-1) << "Image"_ba;
    // The type's family wins over the name's extension: this gives "Text", not "PY".
    QTest::newRow("an unknown text type") << "text/x-python"_ba
                                          << "a.py"_ba << qint64(-1) << "Text"_ba;
    // Only the part after the last dot counts, in capitals: "data.tar.gz" gives "GZ".
    QTest::newRow("no type: the extension")
        << QByteArray() << "data.tar.gz"_ba << qint64(-1) << "GZ"_ba;
    QTest::newRow("an unknown type: the extension") << "application/x-thing"_ba
                                                    << "a.Rs"_ba << qint64(-1) << "RS"_ba;
    QTest::newRow("an extension too long")
        << QByteArray() << "a.abcdef"_ba << qint64(-1) << "File"_ba;
    QTest::newRow("an extension not of letters")
        << QByteArray() << "a.b-c"_ba << qint64(-1) << "File"_ba;
    QTest::newRow("a name that ends in its dot")
        << QByteArray() << "notes."_ba << qint64(-1) << "File"_ba;
    QTest::newRow("no extension") << QByteArray() << "README"_ba << qint64(-1) << "File"_ba;
    QTest::newRow("one byte") << "text/plain"_ba
                              << "a"_ba << qint64(1) << "Text · 1 byte"_ba;
    QTest::newRow("bytes") << "text/plain"_ba
                           << "a"_ba << qint64(1023) << "Text · 1023 bytes"_ba;
    // Units change at 1024: the row above, with 1023, still counts in bytes.
    QTest::newRow("a kilobyte") << "text/plain"_ba
                                << "a"_ba << qint64(1024) << "Text · 1.0 KB"_ba;
    // 83649 / 1024 is 81.688, shown as 81.7.
    QTest::newRow("rounded to a tenth") << "application/pdf"_ba
                                        << "a"_ba << qint64(83649) << "PDF · 81.7 KB"_ba;
    QTest::newRow("megabytes") << "text/csv"_ba
                               << "a"_ba << qint64(3145728) << "CSV · 3.0 MB"_ba;
    // Five times 1024 to the fifth power would be 5 of the next unit, but stays 5 * 1024 = 5120
    // TB. The first factor is a qint64 so that the product does not overflow an int.
    QTest::newRow("terabytes are the last unit")
        << "application/zip"_ba
        << "a"_ba << qint64(5) * 1024 * 1024 * 1024 * 1024 * 1024 << "ZIP archive · 5120.0 TB"_ba;
}

void TestPageItemWriter::attachment_details()
{
    QFETCH(QByteArray, media_type);
    QFETCH(QByteArray, name);
    QFETCH(qint64, size);
    QFETCH(QByteArray, details);
    // The views point into the fetched arrays, which live until the end of this function. A size
    // of -1 becomes no size at all, while 0 would be a known size.
    PageAttachment attachment{.file_id = "file-1",
                              .name = std::string_view(name.constData(), name.size()),
                              .size = size < 0 ? std::nullopt : std::optional<std::uint64_t>(size),
                              .mime_type =
                                  std::string_view(media_type.constData(), media_type.size())};
    QCOMPARE(QByteArray::fromStdString(PageItemWriter::attachment_details(attachment)), details);
}

void TestPageItemWriter::append_fenced_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("markdown");

    QTest::newRow("plain") << "print(1)"_ba
                           << "python"_ba
                           << "```python\nprint(1)\n```\n"_ba;
    // A newline is added only where the code lacks one, so no blank line appears before the
    // closing fence.
    QTest::newRow("its own line end kept") << "x\n"_ba << QByteArray() << "```\nx\n```\n"_ba;
    QTest::newRow("empty") << QByteArray() << QByteArray() << "```\n```\n"_ba;
    // The fence is one backtick longer than the longest run inside: the code holds runs of three
    // and four, so it takes five.
    QTest::newRow("backticks inside need a longer fence")
        << "a ``` b ```` c"_ba << QByteArray() << "`````\na ``` b ```` c\n`````\n"_ba;
    // The language is cut at the first character outside the allowed set, here the backtick, so
    // the quote and the attribute after it never reach the fence line.
    QTest::newRow("a language that would end the info string") << "x"_ba
                                                               << "js`\" onclick=1"_ba
                                                               << "```js\nx\n```\n"_ba;
    QTest::newRow("the characters of language names") << "x"_ba
                                                      << "c++_#-.1 more"_ba
                                                      << "```c++_#-.1\nx\n```\n"_ba;
    QTest::newRow("a language cut at 32 characters")
        << "x"_ba << QByteArray(40, 'a') << "```" + QByteArray(32, 'a') + "\nx\n```\n"_ba;
}

void TestPageItemWriter::append_fenced()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, markdown);
    // Starts with text already in place, to show that the block is appended and what came before
    // is kept.
    std::string out = "before\n";
    PageItemWriter::append_fenced(out, std::string_view(code.constData(), code.size()),
                                  std::string_view(language.constData(), language.size()));
    QCOMPARE(QByteArray::fromStdString(out), "before\n" + markdown);
}

QTEST_GUILESS_MAIN(TestPageItemWriter)
#include "test_page_item_writer.moc"
