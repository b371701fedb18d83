/*
 * Runs the export generator with chosen options and checks what it wrote, once byte for byte
 * against stored files and otherwise by loading it with the program's own reader. From the loaded
 * conversations the tests walk messages, image parts or grouped page items, and look up the files
 * these name through the same export path. Each loop counts what it meets, and the counts are
 * required to be above zero at the end, because an export without the wanted shape would otherwise
 * pass with nothing checked. The tests share one temporary folder but use different names in it,
 * so none depends on another having run.
 */
#include "ConversationProcessor.h"
#include "ConversationRenderer.h"
#include "ExportFiles.h"
#include "ExportImageFiles.h"
#include "ExportReader.h"
#include "MarkdownConverter.h"
#include "MessageAttachments.h"
#include "MessageAudio.h"
#include "MessageExtractor.h"
#include "MessageImages.h"
#include "PageItemGrouper.h"
#include "TextRules.h"

#include <boost/json/value.hpp>
#include <ExportGenerator.h>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Whether the UTF-8 text holds one of the private-use citation markers.
bool has_marker(std::string_view text)
{
    // Looks for the three-byte sequences EE 88 80 to EE 88 86, which are U+E200 to U+E206. Other
    // characters can start with EE too, so a mismatch moves on by one byte instead of ending the
    // search.
    for (std::size_t at = text.find('\xEE'); at != std::string_view::npos;
         at = text.find('\xEE', at + 1)) {
        // The size test comes first so that a sequence cut off at the end of the text is not read
        // past. The cast matters where char is signed: 0x87 would be negative there and would pass
        // the comparison with 0x86.
        if (at + 2 < text.size() && text[at + 1] == '\x88' &&
            static_cast<unsigned char>(text[at + 2]) <= 0x86)
            return true;
    }
    return false;
}

// Gives a view into the JSON value's own storage, so it is valid only while the loaded export
// lives and stays unchanged. A null pointer and a value that is not a string both give an empty
// view, which callers treat as absent.
std::string_view text_of(const boost::json::value* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    return {value->get_string().data(), value->get_string().size()};
}

} // namespace

// Qt Test finds the private slots by name through the meta-object and pairs each test with the
// slot of the same name plus "_data", so the two must be renamed together. The helper generate is
// not a slot, or it would be taken for a test.
class TestMakeExport final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void output_without_the_new_options_is_unchanged_data();
    void output_without_the_new_options_is_unchanged();
    void citations_of_both_generations_are_explained();
    void image_pointers_name_files_of_both_layouts_data();
    void image_pointers_name_files_of_both_layouts();
    void new_shapes_come_with_their_files_data();
    void new_shapes_come_with_their_files();

private:
    QString generate(const QString& name, const QStringList& options);

    QTemporaryDir m_dir;
};

void TestMakeExport::initTestCase()
{
    // A failure in initTestCase keeps the other tests from running, so they can rely on the folder
    // being there.
    QVERIFY(m_dir.isValid());
}

// Gives the path of the written export, or an empty text when the generator failed, which every
// caller checks before reading. The ending of the name decides between archive and bare JSON.
QString TestMakeExport::generate(const QString& name, const QStringList& options)
{
    const QString path = m_dir.filePath(name);
    // Names such as "images/conversations.json" hold a folder, which is made here before the
    // generator runs. It also keeps a bare export's files apart from those of other rows.
    QDir().mkpath(QFileInfo(path).path());
    return ExportGenerator::write(path, options) ? path : QString();
}

void TestMakeExport::output_without_the_new_options_is_unchanged_data()
{
    // The fuzz corpus keeps what the generator wrote for these arguments; the
    // benchmarks' exports depend on the same output.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("corpus_file");
    // The options must stay those that the corpus file was written with, since the seed and the
    // counts shape the output. A deliberate change of the generator's default output means writing
    // these corpus files again.
    QTest::newRow("one conversation")
        << QStringList{u"--conversations"_s, u"1"_s, u"--messages"_s, u"2"_s, u"--seed"_s, u"1"_s}
        << u"gen_c1_s1.json"_s;
    QTest::newRow("three conversations")
        << QStringList{u"--conversations"_s, u"3"_s, u"--messages"_s, u"1"_s, u"--seed"_s, u"3"_s}
        << u"gen_c3_s3.json"_s;
    QTest::newRow("parent only") << QStringList{u"--conversations"_s, u"2"_s,
                                                u"--messages"_s,      u"2"_s,
                                                u"--seed"_s,          u"4"_s,
                                                u"--parent-only"_s}
                                 << u"gen_c2_parent_only.json"_s;
}

void TestMakeExport::output_without_the_new_options_is_unchanged()
{
    QFETCH(QStringList, options);
    QFETCH(QString, corpus_file);
    const QString path = generate(u"unchanged/"_s + corpus_file, options);
    QVERIFY(!path.isEmpty());
    QFile generated(path);
    QFile kept(QStringLiteral(VELLUMINE_SOURCE_DIR "/tests/fuzz/corpus/export_reader_json/") +
               corpus_file);
    // Neither file is opened in text mode, so the comparison below covers line ends too.
    QVERIFY(generated.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
    QCOMPARE(generated.readAll(), kept.readAll());
}

void TestMakeExport::citations_of_both_generations_are_explained()
{
    const QString path = generate(u"citations.json"_s, {u"--conversations"_s, u"20"_s, u"--seed"_s,
                                                        u"5"_s, u"--citations"_s});
    QVERIFY(!path.isEmpty());
    const ExportReadResult loaded = ExportReader::read_file(path);
    QVERIFY(loaded.ok());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    int current = 0;
    int older = 0;
    for (const ConversationRecord& record : loaded.conversations) {
        // Set for the whole conversation, since the page is rendered per conversation: one message
        // with a marker is enough to have it rendered and checked.
        bool cited = false;
        for (const boost::json::value* message :
             ConversationProcessor::get_messages(record.value())) {
            const std::string_view text = MessageExtractor::extract_text(*message);
            if (has_marker(text)) {
                ++current;
                cited = true;
            }
            // These bytes are U+3010, the opening bracket of the older markers, searched for again
            // in the page below. A message may hold both generations and then counts for both.
            if (text.find("\xE3\x80\x90") != std::string_view::npos) {
                ++older;
                cited = true;
            }
        }
        if (!cited)
            continue;
        const QString page = renderer.render_conversation(record.value());
        // The view passed to has_marker does not own its bytes, so the converted text is kept in a
        // variable.
        const QByteArray utf8 = page.toUtf8();
        QVERIFY(!has_marker(std::string_view(utf8.constData(), utf8.size())));
        QVERIFY(!page.contains(u"\u3010"_s)); // every old marker is explained
    }
    QVERIFY(current > 0);
    QVERIFY(older > 0);
}

void TestMakeExport::image_pointers_name_files_of_both_layouts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("archive") << u"images.zip"_s << QStringList();
    QTest::newRow("archive of the 2026 layout")
        << u"images-2026.zip"_s << QStringList{u"--shards"_s, u"2"_s, u"--parent-only"_s};
    QTest::newRow("bare JSON with its files") << u"images/conversations.json"_s << QStringList();
}

void TestMakeExport::image_pointers_name_files_of_both_layouts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    // The row's own options are appended to the common ones, so all layouts are generated from the
    // same seed and conversation count.
    const QString path = generate(
        name, QStringList{u"--conversations"_s, u"25"_s, u"--seed"_s, u"9"_s, u"--image-files"_s} +
                  options);
    QVERIFY(!path.isEmpty());
    const ExportReadResult loaded = ExportReader::read_file(path);
    QVERIFY(loaded.ok());
    ExportImageFiles files(path);
    int uploads = 0;
    int newer_uploads = 0;
    int generated = 0;
    for (const ConversationRecord& record : loaded.conversations) {
        for (const boost::json::value* message :
             ConversationProcessor::get_messages(record.value())) {
            const boost::json::value* parts =
                TextRules::member(TextRules::member(message, "content"), "parts");
            if (parts == nullptr || !parts->is_array())
                continue;
            for (const boost::json::value& part : parts->get_array()) {
                const std::string_view pointer = text_of(TextRules::member(&part, "asset_pointer"));
                // Parts that carry no pointer text, such as plain text, are passed over.
                if (pointer.empty())
                    continue;
                const std::string_view id = MessageImages::file_id_of(pointer);
                // The lookup must succeed for every pointer, whichever scheme it uses; the format
                // is dereferenced only after that check.
                const auto format = files.find(id);
                QVERIFY2(format, std::string(pointer).c_str());
                const bool tool = text_of(TextRules::member(TextRules::member(message, "author"),
                                                            "name")) == "dalle.text2im";
                if (tool) {
                    QCOMPARE(format->media_type, std::string_view("image/webp"));
                    ++generated;
                } else if (pointer.starts_with("sediment://")) {
                    ++newer_uploads;
                } else {
                    ++uploads;
                }
            }
        }
    }
    QVERIFY(uploads > 0);
    QVERIFY(newer_uploads > 0);
    QVERIFY(generated > 0);
}

void TestMakeExport::new_shapes_come_with_their_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("archive") << u"shapes.zip"_s;
    QTest::newRow("bare JSON with its files") << u"shapes/conversations.json"_s;
}

// Each option's shape comes out as the page reads it: reasoning under its
// recap, every kind of tool traffic, canvas edits that replay (the failed ones
// noted), errors, and recordings and attachments whose files the export holds.
void TestMakeExport::new_shapes_come_with_their_files()
{
    QFETCH(QString, name);
    const QString path =
        generate(name, {u"--conversations"_s, u"30"_s, u"--seed"_s, u"13"_s, u"--thinking"_s,
                        u"--tools"_s, u"--canvas"_s, u"--voice"_s, u"--attachments"_s});
    QVERIFY(!path.isEmpty());
    const ExportReadResult loaded = ExportReader::read_file(path);
    QVERIFY(loaded.ok());
    ExportFiles files(path);
    int recordings = 0;
    int attachments = 0;
    int reasoning = 0;
    int cards = 0;
    int failed_edits = 0;
    int errors = 0;
    QSet<QString> summaries;
    for (const ConversationRecord& record : loaded.conversations) {
        const MessageList messages = ConversationProcessor::get_messages(record.value());
        for (const boost::json::value* message : messages) {
            for (const std::string_view id : MessageAudio::file_ids(*message)) {
                const auto found = files.find(ExportFiles::Kind::AUDIO, id);
                QVERIFY2(found, std::string(id).c_str());
                QCOMPARE(found->format.media_type, std::string_view("audio/wav"));
                ++recordings;
            }
            for (const PageAttachment& attachment : MessageAttachments::of(*message)) {
                const auto read = files.read(ExportFiles::Kind::ATTACHMENT, attachment.file_id);
                QVERIFY2(read, std::string(attachment.file_id).c_str());
                QVERIFY(read->bytes.startsWith("%PDF-"));
                // The stored file's name must end in the attachment's name after the id.
                // Dereferencing the result of find relies on the read above having succeeded for
                // the same kind and id.
                QCOMPARE(
                    QString::fromStdString(
                        files.find(ExportFiles::Kind::ATTACHMENT, attachment.file_id)
                            ->name_after_id),
                    QString::fromUtf8(attachment.name.data(), qsizetype(attachment.name.size())));
                ++attachments;
            }
        }
        for (const PageItem& item : PageItemGrouper::group(record.value(), messages)) {
            if (const auto* fold = std::get_if<ReasoningFold>(&item.content)) {
                QVERIFY(fold->recap != nullptr);
                ++reasoning;
            } else if (const auto* tools = std::get_if<ToolFold>(&item.content)) {
                // Keeps the first two words only, so that summaries differing later on fall
                // together: "Ran code twice" would be stored as "Ran code".
                summaries.insert(QString::fromStdString(tools->summary).section(u' ', 0, 1));
                for (const ToolFold::Entry& entry : tools->entries)
                    errors += std::holds_alternative<ErrorNote>(entry) ? 1 : 0;
            } else if (const auto* card = std::get_if<CanvasCard>(&item.content)) {
                ++cards;
                // A card must have content even when one of its edits failed. Any note other than
                // the failed-edit text below fails the test.
                QVERIFY(card->content);
                for (const std::string& note : card->notes) {
                    QCOMPARE(QString::fromStdString(note),
                             u"ChatGPT could not make this edit (no_matches); the document is as "
                             u"it was."_s);
                    ++failed_edits;
                }
            }
        }
    }
    QVERIFY(recordings > 0);
    QVERIFY(attachments > 0);
    QVERIFY(reasoning > 0);
    // Each note adds one to failed_edits, so more cards than notes proves that some card has no
    // failed edit: with 5 cards and 2 notes, at least 3 are without a note.
    QVERIFY(cards > failed_edits);
    QVERIFY(failed_edits > 0);
    QVERIFY(errors > 0);
    for (const QString& summary :
         {u"Searched the"_s, u"Ran code"_s, u"Edited the"_s, u"Hidden context"_s})
        QVERIFY2(summaries.contains(summary), qPrintable(summary));
    // Here the second word varies, so only the first is compared; the space keeps longer words
    // that begin with "Read" from matching.
    QVERIFY(std::any_of(summaries.begin(), summaries.end(),
                        [](const QString& summary) { return summary.startsWith(u"Read "_s); }));
}

// Makes a main without an application object. No event loop is needed, because the generator's
// process is waited for by blocking. The moc file is included below since the Q_OBJECT class is
// declared in this source file.
QTEST_APPLESS_MAIN(TestMakeExport)
#include "test_make_export.moc"
