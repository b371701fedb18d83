// One conversation as a note: its front matter, and its blocks, which must be
// the page's blocks: the same headers, the same Markdown that the page's
// converter gets, the same images.

#include <boost/json.hpp>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ctime>
#include <ExportGenerator.h>
#include <ExportImageFiles.h>
#include <ExportReader.h>
#include <ImageLinker.h>
#include <MarkdownConverter.h>
#include <MarkdownNote.h>
#include <MarkdownOutline.h>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <ReferenceData.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each image the export holds an address of the copy's form.
class CopyAddresses final : public ImageLinker
{
public:
    // ExportImageFiles is opened on the same export the tests read, so whether an image gets an
    // address depends on the files that export really holds.
    explicit CopyAddresses(const QString& export_path) : m_files(export_path) {}

    // Gives an address made from the file ID when the export has that image, and an empty string
    // otherwise. Nothing is copied, so the ".png" ending is fixed whatever the image's real type.
    // The page and the note are both given this linker, which is what lets their image lists be
    // compared as plain strings.
    std::string image_address(std::string_view file_id) override
    {
        return m_files.find(file_id) ? "images/" + std::string(file_id) + ".png" : std::string();
    }

private:
    ExportImageFiles m_files;
};

// One message as read back out of the page's HTML. Its fields are held against the heading, the
// converted Markdown and the images of the note's item at the same position.
struct PageBlock
{
    QString header;       // sender and time as the header reads
    QString content_html; // of the message-content division
    QStringList images;
};

// The message blocks of a page the renderer made. Blocks are separated by
// one line end, and no message's HTML can hold a block's start: a tag typed
// in a message is escaped.
QList<PageBlock> page_blocks(const QString& page)
{
    // Matches only the opening tag of a message division, for either sender. The positions of
    // these tags are what cuts the page into blocks.
    static const QRegularExpression start(u"<div class=\"(user|assistant)-message\">"_s);
    // Captures the sender and the time. The match runs on through the opening tag of the content
    // division, so its end is exactly where the message's HTML begins.
    static const QRegularExpression header(
        u"<span class=\"sender\">([^<]*)</span> <span class=\"timestamp\">([^<]*)</span></div>"
        u"<div class=\"message-content\">"_s);
    static const QRegularExpression image(u"<img src=\"([^\"]*)\""_s);
    // The starts are gathered first, because a block's end is worked out from the start of the
    // next one.
    QList<qsizetype> starts;
    for (const QRegularExpressionMatch& match : start.globalMatch(page))
        starts << match.capturedStart();
    QList<PageBlock> blocks;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // A block ends one character before the next start, which leaves out the line end between
        // them. The last block has no successor and ends at the page's closing body tag. With
        // starts at 10 and 250, the first block covers 10 up to, but not including, 249.
        const qsizetype end =
            i + 1 < starts.size() ? starts.at(i + 1) - 1 : page.lastIndexOf(u"</body>"_s);
        const QString block = page.mid(starts.at(i), end - starts.at(i));
        const QRegularExpressionMatch named = header.match(block);
        // A block whose header has another form empties the whole result. The caller's comparison
        // of counts then fails, so a changed header layout cannot pass as a shorter list.
        if (!named.hasMatch())
            return {};
        PageBlock parsed;
        // A message without a time leaves a space after the sender, which trimming takes off so
        // that the text can equal the item's heading.
        parsed.header = (named.captured(1) + u' ' + named.captured(2)).trimmed();
        const qsizetype images_at = block.indexOf(u"<div class=\"message-images\">"_s);
        // Each closing div tag is 6 characters long. Without images the block ends in two of them,
        // the content's and the message's, so a block of 200 characters has its content end at
        // 188. With an images division at 150, only the content's own closing tag stands before
        // it, and the content ends at 144.
        const qsizetype content_end =
            (images_at >= 0 ? images_at : block.size() - qsizetype(6)) - qsizetype(6);
        parsed.content_html = block.mid(named.capturedEnd(), content_end - named.capturedEnd());
        if (images_at >= 0) {
            // The search starts at the images division, so an img tag within the message's own
            // HTML stays part of content_html and is not counted as an attached image.
            for (const QRegularExpressionMatch& src : image.globalMatch(block.mid(images_at)))
                parsed.images << src.captured(1);
        }
        blocks << parsed;
    }
    return blocks;
}

// The texts of sections [from, to), the headings of all but the first
// included when `first_heading` is false, one line end between them.
std::string flat_text(const markdown_outline::Outline& outline, std::size_t from, std::size_t to,
                      bool first_heading)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        const markdown_outline::Section& section = outline.sections.at(i);
        // A null pointer stands for the first heading when it is to be left out. Sections "A" with
        // text "x" and "B" with no text give "x\nB" without the first heading and "A\nx\nB" with
        // it.
        for (const std::string* part :
             {(i > from || first_heading) ? &section.heading : nullptr, &section.text}) {
            if (part == nullptr || part->empty())
                continue;
            // The line end goes in front of every part but the first one written, so skipped empty
            // parts leave no blank lines behind.
            if (!text.empty())
                text += '\n';
            text += *part;
        }
    }
    return text;
}

// Boost.JSON throws on malformed text, so a mistyped row ends its test with an exception and does
// not yield a null value.
boost::json::value parse(const char* json)
{
    return boost::json::parse(json);
}

} // namespace

class TestMarkdownNote final : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it creates the application object. Setting the zone this early
    // means that times without an offset, and the times in message headers, come out in UTC on any
    // machine.
    static void initMain()
    {
        qputenv("TZ", "UTC");
        // The C library may have read TZ already; tzset makes it take the new value.
        tzset();
    }

private slots:
    void initTestCase();

    void items_are_the_page_s_blocks_data();
    void items_are_the_page_s_blocks();
    void document_reads_as_its_items_data();
    void document_reads_as_its_items();
    void front_matter_data();
    void front_matter();
    void yaml_quoted_data();
    void yaml_quoted();
    void iso_time_data();
    void iso_time();

private:
    // Holds the generated archive and removes it when the test object is destroyed, so its path is
    // valid for the whole run.
    QTemporaryDir m_dir;
    // Filled once by initTestCase and read by the data functions. The generated archive comes
    // first, and items_are_the_page_s_blocks relies on that position.
    QStringList m_exports;
};

// Runs once before any data function, which is why the rows can be built from m_exports. The
// generated archive is required; the real exports are added when the reference data is there.
void TestMarkdownNote::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString generated = m_dir.filePath(u"generated.zip"_s);
    QVERIFY(ExportGenerator::write(generated, {u"--conversations"_s, u"40"_s, u"--seed"_s, u"9"_s,
                                               u"--citations"_s, u"--image-files"_s}));
    m_exports << generated;
    // An empty path means that the reference data is absent. The tests then run on the generated
    // archive alone, and a warning says so.
    const QString folder = reference_data::path(u"real-exports"_s);
    if (!folder.isEmpty()) {
        for (const QString& name : QDir(folder).entryList({u"*.json"_s}, QDir::Files))
            m_exports << QDir(folder).filePath(name);
    } else {
        qWarning("%s", reference_data::MISSING);
    }
}

void TestMarkdownNote::items_are_the_page_s_blocks_data()
{
    QTest::addColumn<QString>("export_file");
    for (const QString& file : std::as_const(m_exports))
        QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
}

// Renders each conversation as a page and as note items with the same image linker, then compares
// the two message by message. The item's Markdown is run through the page's converter, so equal
// HTML shows that both sides started from equivalent Markdown.
void TestMarkdownNote::items_are_the_page_s_blocks()
{
    QFETCH(QString, export_file);
    const ExportReadResult loaded = ExportReader::read_file(export_file);
    QVERIFY(loaded.error.isEmpty());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    CopyAddresses images(export_file);
    qsizetype messages = 0;
    for (const ConversationRecord& record : loaded.conversations) {
        const QString page = renderer.render_conversation(record.value(), {}, &images);
        const std::vector<NoteItem> items = MarkdownNote::items_of(record.value(), &images);
        // A conversation with no messages to show is rendered as a bare h3 notice with no body
        // tag. The note must then hold a single NOTICE item with the same words.
        if (!page.startsWith(u"<body>"_s)) {
            QCOMPARE(items.size(), std::size_t(1));
            QCOMPARE(items.front().kind, NoteItem::Kind::NOTICE);
            QCOMPARE(u"<h3>"_s + QString::fromStdString(items.front().markdown) + u"</h3>"_s, page);
            continue;
        }
        const QList<PageBlock> blocks = page_blocks(page);
        // The counts are compared before the loop, because the loop indexes items by the position
        // of the page's block.
        QCOMPARE(static_cast<qsizetype>(items.size()), blocks.size());
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const NoteItem& item = items[static_cast<std::size_t>(i)];
            QCOMPARE(item.kind, NoteItem::Kind::MESSAGE);
            QCOMPARE(item.heading, blocks.at(i).header);
            QCOMPARE(QString::fromStdString(md.convert(item.markdown)), blocks.at(i).content_html);
            QStringList item_images;
            for (const std::string& image : item.images)
                item_images << QString::fromStdString(image);
            QCOMPARE(item_images, blocks.at(i).images);
            ++messages;
        }
    }
    // A real export may hold nothing but notices, so the demand for at least one compared message
    // is made of the generated archive alone. It keeps the test from passing with an empty loop.
    if (export_file == m_exports.first())
        QVERIFY(messages > 0); // the generator's conversations all show messages
}

void TestMarkdownNote::document_reads_as_its_items_data()
{
    // The same exports serve both tests, so the column and the rows are taken over from the other
    // data function.
    items_are_the_page_s_blocks_data();
}

// What a notes app reads: the front matter, which it takes off, the title as
// the first heading, then a heading per message with the message's text
// under it as the page shows it.
void TestMarkdownNote::document_reads_as_its_items()
{
    QFETCH(QString, export_file);
    const ExportReadResult loaded = ExportReader::read_file(export_file);
    QVERIFY(loaded.error.isEmpty());
    CopyAddresses images(export_file);
    for (const ConversationRecord& record : loaded.conversations) {
        const std::vector<NoteItem> items = MarkdownNote::items_of(record.value(), &images);
        const std::string note = MarkdownNote::document(record.value(), items);
        QVERIFY(note.starts_with(MarkdownNote::front_matter(record.value())));
        // The document ends in exactly one line end.
        QVERIFY(note.ends_with('\n') && !note.ends_with("\n\n"));
        // The front matter is cut off by its length, which is valid because the check above has
        // shown that the note begins with it.
        const markdown_outline::Outline read = markdown_outline::read(
            std::string_view(note).substr(MarkdownNote::front_matter(record.value()).size()),
            markdown_outline::NOTE_FLAGS);
        QVERIFY(read.parsed);
        QCOMPARE(read.raw_html, 0);
        // Section 0 is what stands before the first heading, so the title is section 1 and the
        // messages start at section 2.
        QVERIFY(read.sections.size() >= 2);
        QCOMPARE(read.sections.at(1).level, 1);
        // Both sides are simplified because a title may hold line breaks or runs of spaces, which
        // a heading cannot keep.
        QCOMPARE(QString::fromStdString(read.sections.at(1).heading).simplified(),
                 ConversationProcessor::title_text(record.value()).simplified());
        // A notice has no message headings, so its text stands directly under the title and no
        // further section follows.
        if (items.front().kind == NoteItem::Kind::NOTICE) {
            QCOMPARE(read.sections.size(), std::size_t(2));
            QCOMPARE(read.sections.at(1).text, items.front().markdown);
            continue;
        }
        // The note's headings for the messages, in order; a message's own
        // headings stand between them.
        std::size_t section = 2;
        for (std::size_t i = 0; i < items.size(); ++i) {
            QVERIFY(section < read.sections.size());
            QCOMPARE(read.sections.at(section).level, 2);
            QCOMPARE(QString::fromStdString(read.sections.at(section).heading), items[i].heading);
            // The end moves past the message's own headings until the next item's heading is
            // reached, or to the last section for the last item. With "You" at 2, a heading typed
            // in that message at 3 and "ChatGPT" at 4, the first message covers sections 2 and 3.
            std::size_t end = section + 1;
            while (end < read.sections.size() &&
                   (i + 1 == items.size() ||
                    QString::fromStdString(read.sections.at(end).heading) != items[i + 1].heading))
                ++end;
            // The item's Markdown is parsed alone with the page's flags and flattened with all its
            // headings. On the note's side the first heading is left out, since that is the
            // message header compared above and no part of the message.
            const markdown_outline::Outline page =
                markdown_outline::read(items[i].markdown, markdown_outline::PAGE_FLAGS);
            QCOMPARE(QString::fromStdString(flat_text(read, section, end, false)),
                     QString::fromStdString(flat_text(page, 0, page.sections.size(), true)));
            section = end;
        }
        QCOMPARE(section, read.sections.size());
        // No link or image in the note may carry a javascript: address, whatever the
        // conversation's text held.
        for (const std::string& destination : read.destinations)
            QVERIFY2(destination.find("javascript:") == std::string::npos, destination.c_str());
    }
}

void TestMarkdownNote::front_matter_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("front_matter");

    // The answer's model "gpt-4o" wins over the conversation's default "auto", and the slug on the
    // later user message is ignored. The fraction .75 of the creation time is dropped.
    QTest::newRow("everything")
        << R"({"title": "Trip \"planning\"", "create_time": 1700000000.75,
               "update_time": 1700003600, "id": "abc-123", "default_model_slug": "auto",
               "mapping": {"r": {"children": ["a"]},
                 "a": {"message": {"author": {"role": "assistant"}, "text": "x",
                                   "metadata": {"model_slug": "gpt-4o"}}, "children": ["b"]},
                 "b": {"message": {"author": {"role": "user"}, "text": "y",
                                   "metadata": {"model_slug": "not an answer"}}}}})"_ba
        << "---\ntitle: \"Trip \\\"planning\\\"\"\ncreated: 2023-11-14T22:13:20+00:00\n"
           "updated: 2023-11-14T23:13:20+00:00\nid: \"abc-123\"\nmodel: \"gpt-4o\"\n---\n"_ba;
    // With no "id" member the ID is taken from "conversation_id", and a missing time leaves out
    // its whole line.
    QTest::newRow("model of the conversation when no answer names one")
        << R"({"title": "T", "conversation_id": "c-1", "default_model_slug": "gpt-5",
               "mapping": {"r": {"children": ["a"]},
                 "a": {"message": {"author": {"role": "assistant"}, "text": "x"}}}})"_ba
        << "---\ntitle: \"T\"\nid: \"c-1\"\nmodel: \"gpt-5\"\n---\n"_ba;
    // A creation time of 0 counts as none, so "inserted_at" is used. Its offset +02:00 is kept,
    // its fraction is dropped, and the Z of the other time is written as +00:00.
    QTest::newRow("times as text, the time from inserted_at")
        << R"({"title": "T", "create_time": 0, "inserted_at": "2024-03-05T14:07:09.123456+02:00",
               "update_time": "2024-03-06T01:02:03Z"})"_ba
        << "---\ntitle: \"T\"\ncreated: 2024-03-05T14:07:09+02:00\n"
           "updated: 2024-03-06T01:02:03+00:00\n---\n"_ba;
    // The title falls back to the first user message, whose line break is written as an escape so
    // that the value stays on one line.
    QTest::newRow("untitled, no time, no id") << R"({"mapping": {"r": {"children": ["u"]},
               "u": {"message": {"author": {"role": "user"}, "text": "Hello\nthere"}}}})"_ba
                                              << "---\ntitle: \"Hello\\nthere\"\n---\n"_ba;
    // Each member has a type or value that cannot be used, and each is treated as absent. With no
    // message either, the title is the fixed text for untitled conversations.
    QTest::newRow("members that are no text or no time")
        << R"({"title": 7, "create_time": "yesterday", "update_time": true, "id": 12,
               "default_model_slug": null})"_ba
        << "---\ntitle: \"Untitled Conversation\"\n---\n"_ba;
}

void TestMarkdownNote::front_matter()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, front_matter);
    QCOMPARE(QByteArray::fromStdString(MarkdownNote::front_matter(parse(json.constData()))),
             front_matter);
}

void TestMarkdownNote::yaml_quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("yaml");

    QTest::newRow("plain") << u"Trip planning"_s << "\"Trip planning\""_ba;
    // The indicators need no escape of their own; the double quotes alone make YAML read them as
    // text.
    QTest::newRow("what YAML would read as more than text")
        << u"- a: b # c, [d] {e} &f *g !h |i >j 'k' %l @m `n"_s
        << "\"- a: b # c, [d] {e} &f *g !h |i >j 'k' %l @m `n\""_ba;
    QTest::newRow("words YAML would read as other values") << u"yes"_s << "\"yes\""_ba;
    QTest::newRow("quote and backslash") << u"a \"b\" \\c"_s << "\"a \\\"b\\\" \\\\c\""_ba;
    QTest::newRow("line breaks and tab") << u"a\nb\r\nc\td"_s << "\"a\\nb\\r\\nc\\td\""_ba;
    QTest::newRow("controls and DEL") << u"\u0001\u001F\u007F"_s << "\"\\x01\\x1F\\x7F\""_ba;
    // U+0085 has the short YAML escape \N, while its neighbours are written as \x with two
    // upper-case hex digits.
    QTest::newRow("C1 controls, next line") << u"\u0080\u0085\u009F"_s << "\"\\x80\\N\\x9F\""_ba;
    QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s << "\"a\\Lb\\Pc\""_ba;
    QTest::newRow("byte-order mark and noncharacters")
        << u"\uFEFFa\uFFFE\uFFFF"_s << "\"\\uFEFFa\\uFFFE\\uFFFF\""_ba;
    // The no-break space U+00A0 lies just past the C1 range and is written as it is.
    QTest::newRow("other scripts and emoji stay")
        << u"Ελλάδα 東京 🚀 \u00A0"_s << "\"Ελλάδα 東京 🚀 \u00A0\""_ba;
}

void TestMarkdownNote::yaml_quoted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, yaml);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(QByteArray::fromStdString(
                 MarkdownNote::yaml_quoted(std::string_view(utf8.constData(), utf8.size()))),
             yaml);
}

// An empty text in the second column means that the value yields no time.
void TestMarkdownNote::iso_time_data()
{
    QTest::addColumn<QByteArray>("json"); // the member's value
    QTest::addColumn<QString>("iso");

    QTest::newRow("seconds") << "1700000000"_ba << u"2023-11-14T22:13:20+00:00"_s;
    QTest::newRow("a fraction is not shown")
        << "1700000000.999"_ba << u"2023-11-14T22:13:20+00:00"_s;
    QTest::newRow("before the epoch") << "-86400"_ba << u"1969-12-31T00:00:00+00:00"_s;
    QTest::newRow("text with Z") << "\"2024-03-05T14:07:09Z\""_ba << u"2024-03-05T14:07:09+00:00"_s;
    QTest::newRow("text with an offset kept")
        << "\"2024-03-05T14:07:09-05:30\""_ba << u"2024-03-05T14:07:09-05:30"_s;
    // Text without an offset is read in the local zone, so +00:00 here depends on initMain having
    // set UTC.
    QTest::newRow("text without offset: local")
        << "\"2024-03-05 14:07\""_ba << u"2024-03-05T14:07:00+00:00"_s;
    QTest::newRow("a date alone") << "\"2024-03-05\""_ba << u"2024-03-05T00:00:00+00:00"_s;
    QTest::newRow("zero") << "0"_ba << QString();
    // Read as seconds, 1700000000000 lies far beyond the year 9999, and the result is empty.
    QTest::newRow("milliseconds, past the year 9999") << "1700000000000"_ba << QString();
    QTest::newRow("a number written as text") << "\"1700000000\""_ba << QString();
    QTest::newRow("an impossible date") << "\"2023-02-30\""_ba << QString();
    QTest::newRow("null") << "null"_ba << QString();
}

void TestMarkdownNote::iso_time()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, iso);
    const boost::json::value value = parse(json.constData());
    QCOMPARE(MarkdownNote::iso_time(&value), iso);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestMarkdownNote)
#include "test_markdown_note.moc"
