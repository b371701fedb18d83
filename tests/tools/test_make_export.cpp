/*
 * Runs the export generator with fixed seeds and reads its output back through the program's own
 * reader, renderer and file lookups, or straight through ZipArchive where the archive's layout is
 * what counts. Every test first calls generate(), which writes into one temporary directory and
 * gives an empty path on failure, then walks conversations, messages and parts. The tests that
 * loop over messages count what they met and require the counts to be above zero, because a loop
 * that finds nothing would otherwise pass. Where two exports are compared, both come from the same
 * base options, so that ids and contents can be matched one by one.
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

#include <algorithm>
#include <cmath>
#include <ExportGenerator.h>
#include <ExportLoadError.h>
#include <map>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <RecordFixtures.h>
#include <RecordJsonWriter.h>
#include <ZipArchive.h>

using namespace Qt::StringLiterals;

namespace {

// Whether the UTF-8 text holds one of the private-use citation markers.
bool has_marker(std::string_view text)
{
    // Each hit of the lead byte EE is only a candidate: other characters start with it too, so the
    // search goes on one byte later when the next two bytes don't fit.
    for (std::size_t at = text.find('\xEE'); at != std::string_view::npos;
         at = text.find('\xEE', at + 1)) {
        // EE 88 80 to EE 88 86 are U+E200 to U+E206. The cast is needed where char is signed: a
        // byte such as 0x90 would be negative there and pass the test against 0x86. The size test
        // keeps a sequence cut off at the end of the text from being read past.
        if (at + 2 < text.size() && text[at + 1] == '\x88' &&
            static_cast<unsigned char>(text[at + 2]) <= 0x86)
            return true;
    }
    return false;
}

// Gives a view, not a copy, so what it points into must outlive the result; id_of() copies because
// its ids become map keys.
std::string_view text_of(RecordView value)
{
    return value.as_string();
}

// Reads the member in chunks of up to 64 KiB until the source reports 0 bytes. An absent member
// and an empty one both give an empty array, so a caller's isEmpty() check covers the two cases at
// once.
QByteArray member_bytes(ZipArchive& archive, std::string_view name)
{
    const ZipArchive::Member* member = archive.find(name);
    if (member == nullptr)
        return {};
    const std::unique_ptr<ChunkSource> source = archive.open_member(*member);
    QByteArray bytes;
    char buffer[1 << 16];
    while (const std::size_t got = source->read(buffer, sizeof buffer))
        bytes.append(buffer, qsizetype(got));
    return bytes;
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string id_of(const ConversationRecord& record)
{
    return std::string(text_of(TextRules::member(record.value(), "id")));
}

// The conversations of an export archive, by id, each as its JSON text.
std::map<std::string, std::string> conversations_by_id(const ConversationList& conversations)
{
    // emplace() keeps the first record of an id and drops later ones, so a duplicate shows only as
    // a map smaller than the list. Both sides of a comparison go through the same writer, which
    // makes equal texts a fair test of equal records.
    std::map<std::string, std::string> by_id;
    for (const ConversationRecord& record : conversations)
        by_id.emplace(id_of(record), RecordJsonWriter::write(record.value()));
    return by_id;
}

// The times of a record and of its messages, in the order of its mapping.
std::vector<double> times_of(RecordView record)
{
    // The record's own times go in before those of its messages, and create_time before
    // update_time, so front() is the conversation's creation time when it has one. The
    // older-subset test relies on that.
    std::vector<double> times;
    const auto take = [&](RecordView holder) {
        for (const char* key : {"create_time", "update_time"}) {
            // A JSON number may be held as a double or as either integer kind, depending on how it
            // is written, so all three are tried. A time that is no number adds nothing, which is
            // why two lists must be compared in length before they are compared by index.
            const RecordView time = TextRules::member(holder, key);
            if (const auto number = time.if_double())
                times.push_back(*number);
            else if (const auto integer = time.if_int64())
                times.push_back(double(*integer));
            else if (const auto large = time.if_uint64())
                times.push_back(double(*large));
        }
    };
    take(record);
    for (const RecordMember node : TextRules::member(record, "mapping").members())
        take(TextRules::member(node.value, "message"));
    return times;
}

} // namespace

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
    void account_archive_holds_the_plain_exports_conversations_data();
    void account_archive_holds_the_plain_exports_conversations();
    void files_archive_holds_each_named_file_under_its_id();
    void older_subset_is_the_oldest_conversations_a_year_earlier();

private:
    QString generate(const QString& name, const QStringList& options);

    // Qt Test runs all the slots on one object, so the directory and every export in it last until
    // the end of the run. A new test needs file names of its own, or it overwrites what another
    // one wrote.
    QTemporaryDir m_dir;
};

// Qt Test calls this before the first test and runs none of them if it fails, so generate() can
// count on a valid directory.
void TestMakeExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// An empty result means that the generator could not run or failed; callers check it before they
// open the path.
QString TestMakeExport::generate(const QString& name, const QStringList& options)
{
    const QString path = m_dir.filePath(name);
    // A name such as "images/conversations.json" lies in a folder that the temporary directory
    // doesn't have yet.
    QDir().mkpath(QFileInfo(path).path());
    return ExportGenerator::write(path, options) ? path : QString();
}

void TestMakeExport::output_without_the_new_options_is_unchanged_data()
{
    // The fuzz corpus keeps what the generator wrote for these arguments; the
    // benchmarks' exports depend on the same output.
    QTest::addColumn<QStringList>("options");
    // Names both the kept file in the corpus and the file generated to be compared with it.
    QTest::addColumn<QString>("corpus_file");
    // The options in each row must stay those that the corpus file was written with:
    // gen_c1_s1.json goes with one conversation and seed 1, gen_c3_s3.json with three and seed 3.
    // The last file's name leaves out its seed, which is 4.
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
    // Neither file is opened in text mode, so the comparison below is byte for byte: a different
    // order of keys, spacing or random choice in the generator is enough to fail it.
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
    // Count messages, not markers: a message with several markers of one generation adds one, and
    // a message with both generations adds one to each count.
    int current = 0;
    int older = 0;
    for (const ConversationRecord& record : loaded.conversations) {
        bool cited = false;
        for (const RecordView message : ConversationProcessor::get_messages(record.value())) {
            const std::string_view text = MessageExtractor::extract_text(message);
            if (has_marker(text)) {
                ++current;
                cited = true;
            }
            // The bytes E3 80 90 are U+3010, the opening bracket of the older markers.
            if (text.find("\xE3\x80\x90") != std::string_view::npos) {
                ++older;
                cited = true;
            }
        }
        if (!cited)
            continue;
        // Only conversations with a marker in their messages are rendered, since the others could
        // not show whether markers are replaced. has_marker() works on UTF-8, hence the conversion
        // of the page.
        const QString page = renderer.render_conversation(record.value());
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
    // The JSON gets a folder of its own, so that the files written for it lie apart from the
    // archives of the other rows.
    QTest::newRow("bare JSON with its files") << u"images/conversations.json"_s << QStringList();
}

void TestMakeExport::image_pointers_name_files_of_both_layouts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    // The row's own options come after the shared ones, so every layout is made from the same
    // count of conversations and the same seed.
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
        for (const RecordView message : ConversationProcessor::get_messages(record.value())) {
            const RecordView parts =
                TextRules::member(TextRules::member(message, "content"), "parts");
            for (const RecordView part : parts.elements()) {
                // Parts without a pointer give an empty text and are passed over.
                const std::string_view pointer = text_of(TextRules::member(part, "asset_pointer"));
                if (pointer.empty())
                    continue;
                const std::string_view id = MessageImages::file_id_of(pointer);
                const auto format = files.find(id);
                // The pointer is a view with no terminating zero, so the failure message needs a
                // std::string copy.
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
    // Each of the three kinds has to turn up with this seed and count; if a change to the
    // generator shifts its random choices, these checks may call for another seed or more
    // conversations.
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
    // All the shapes are asked for in one export, so they have to work side by side and not only
    // alone.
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
    // The openings of the tool folds' summaries, gathered over all conversations and checked after
    // the loop, as no single conversation has to show every kind.
    QSet<QString> summaries;
    for (const ConversationRecord& record : loaded.conversations) {
        const MessageList messages = ConversationProcessor::get_messages(record.value());
        for (const RecordView message : messages) {
            // The id must be found as AUDIO: the kind is part of the lookup, as it is for the
            // attachments below.
            for (const std::string_view id : MessageAudio::file_ids(message)) {
                const auto found = files.find(ExportFiles::Kind::AUDIO, id);
                QVERIFY2(found, std::string(id).c_str());
                QCOMPARE(found->format.media_type, std::string_view("audio/wav"));
                ++recordings;
            }
            for (const PageAttachment& attachment : MessageAttachments::of(message)) {
                const auto read = files.read(ExportFiles::Kind::ATTACHMENT, attachment.file_id);
                QVERIFY2(read, std::string(attachment.file_id).c_str());
                QVERIFY(read->bytes.startsWith("%PDF-"));
                // The file's stored name carries the attachment's name after the id, and that must
                // equal the name the message gives. The read() above has already found the file,
                // so the result of this find() is used without a check.
                QCOMPARE(
                    QString::fromStdString(
                        files.find(ExportFiles::Kind::ATTACHMENT, attachment.file_id)
                            ->name_after_id),
                    QString::fromUtf8(attachment.name.data(), qsizetype(attachment.name.size())));
                ++attachments;
            }
        }
        for (const PageItem& item : PageItemGrouper::group(record.value(), messages)) {
            // An item holds one of several kinds of content; the kinds not listed here are
            // ordinary page items and need no check.
            if (const auto* fold = std::get_if<ReasoningFold>(&item.content)) {
                QVERIFY(fold->recap);
                ++reasoning;
            } else if (const auto* tools = std::get_if<ToolFold>(&item.content)) {
                // Keeps the first two words, so "Ran code twice" would be stored as "Ran code".
                // What follows varies from fold to fold and would make the set useless for
                // lookups.
                summaries.insert(QString::fromStdString(tools->summary).section(u' ', 0, 1));
                for (const ToolFold::Entry& entry : tools->entries)
                    errors += std::holds_alternative<ErrorNote>(entry) ? 1 : 0;
            } else if (const auto* card = std::get_if<CanvasCard>(&item.content)) {
                ++cards;
                // A card must have its document even if one of its edits failed, because a failed
                // edit leaves the text as it was.
                QVERIFY(card->content);
                // The only note expected on a card is that of a failed edit, so every note has to
                // match this text in full and counts as one failure.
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
    // At least one card must be free of failures: with 5 cards and 2 notes, 3 cards or more have
    // none. If every card had a note, the number of notes would be no smaller than that of the
    // cards.
    QVERIFY(cards > failed_edits);
    QVERIFY(failed_edits > 0);
    QVERIFY(errors > 0);
    for (const QString& summary :
         {u"Searched the"_s, u"Ran code"_s, u"Edited the"_s, u"Hidden context"_s})
        QVERIFY2(summaries.contains(summary), qPrintable(summary));
    // The second word after "Read" is not fixed, so this summary is looked for by its prefix and
    // not by an exact match in the set.
    QVERIFY(std::any_of(summaries.begin(), summaries.end(),
                        [](const QString& summary) { return summary.startsWith(u"Read "_s); }));
}

void TestMakeExport::account_archive_holds_the_plain_exports_conversations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deflated");
    // The name becomes part of the file names and so of the archive's id: "two" leads to
    // chatgpt_archive_two1d.zip and the id "two1d". Each row needs a different one, as all rows
    // write into the same directory.
    QTest::newRow("two parts, conversations.json, stored")
        << u"two"_s << QStringList() << 2 << false;
    QTest::newRow("three sharded parts of the 2026 layout, deflated")
        << u"three"_s << QStringList{u"--shards"_s, u"2"_s, u"--parent-only"_s} << 3 << true;
    QTest::newRow("one part") << u"one"_s << QStringList() << 1 << false;
}

// The parts of an account archive are ordinary export archives that hold,
// between them, exactly the conversations of the plain export of the same
// seed; nothing at the archive's root is an export.
void TestMakeExport::account_archive_holds_the_plain_exports_conversations()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(int, parts);
    QFETCH(bool, deflated);
    // Shared by both calls. Only the options for the account layout may differ between them, or
    // the two exports would hold different conversations.
    const QStringList common =
        QStringList{u"--conversations"_s, u"30"_s, u"--seed"_s, u"21"_s} + options;
    const QString plain = generate(u"plain-"_s + name + u".zip"_s, common);
    QStringList account_options =
        common + QStringList{u"--account-archive"_s, u"--parts"_s, QString::number(parts)};
    if (deflated)
        account_options << u"--nested-deflated"_s;
    const QString account = generate(u"chatgpt_archive_"_s + name + u"1d.zip"_s, account_options);
    QVERIFY(!plain.isEmpty() && !account.isEmpty());

    const ExportReadResult expected = ExportReader::read_file(plain);
    QVERIFY(expected.ok());
    const std::map<std::string, std::string> expected_by_id =
        conversations_by_id(expected.conversations);
    // Equal sizes prove that no id occurs twice in the plain export; a duplicate would have been
    // dropped from the map without a trace and weaken the comparison at the end.
    QVERIFY(expected_by_id.size() == expected.conversations.size());

    // The raw archive file, searched below for each part's bytes to tell stored parts from
    // deflated ones.
    const QByteArray outer_bytes = file_bytes(account);
    std::unique_ptr<ZipArchive> outer;
    try {
        // Opening throws on a bad archive; catching it here puts the reason into the test's
        // failure.
        outer = ZipArchive::open_file(account);
    } catch (const ExportLoadError& error) {
        QFAIL(error.what());
    }
    QVERIFY(outer->find("conversations.json") == nullptr);
    QVERIFY(outer->find("export_manifest.json") == nullptr);
    for (const char* placeholder :
         {"report.html", "Financial/Transactions.csv", "User Profile/Profile.json"})
        QVERIFY2(!member_bytes(*outer, placeholder).isEmpty(), placeholder);
    // The generator takes the id from the output's file name, the text between "chatgpt_archive_"
    // and ".zip", and repeats it in the names of the inner archives.
    const std::string id = name.toStdString() + "1d";
    QVERIFY(outer->find("User Online Activity/Files_" + id + "-files-0001.zip") != nullptr);

    // Exactly four digits, anchored at both ends, so the files archive and the placeholders don't
    // count as parts.
    const QRegularExpression part_name(u"^User Online Activity/Conversations_"_s +
                                       QString::fromStdString(id) + u"-chatgpt-(\\d{4})\\.zip$"_s);
    int found_parts = 0;
    std::map<std::string, std::string> joined;
    for (const ZipArchive::Member& member : outer->members()) {
        const QRegularExpressionMatch match = part_name.match(QString::fromStdString(member.name));
        if (!match.hasMatch())
            continue;
        ++found_parts;
        // Parts must be numbered from 1 without gaps and lie in the archive in that order: the
        // second match has to be 0002, which toInt() reads as 2.
        QCOMPARE(match.captured(1).toInt(), found_parts);
        const QByteArray part = member_bytes(*outer, member.name);
        // A stored part lies in the archive byte for byte.
        QCOMPARE(outer_bytes.contains(part), !deflated);
        // The part is read from memory as an export in its own right, with nothing taken from the
        // outer archive.
        const ExportReadResult read =
            ExportReader::read_zip_bytes(std::string_view(part.constData(), part.size()));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QVERIFY(!read.conversations.empty());
        // emplace() reports false for an id that an earlier part already held, so a conversation
        // that was put into two parts fails here.
        for (const auto& [key, text] : conversations_by_id(read.conversations))
            QVERIFY2(joined.emplace(key, text).second, key.c_str());
    }
    QCOMPARE(found_parts, parts);
    // Compares ids and the full JSON texts, so a missing conversation, an extra one and one with
    // changed content all fail.
    QVERIFY(joined == expected_by_id);
}

// Each file a conversation names lies in the files archive as <ID>.dat with
// the bytes of the plain export's file, and the name map gives it an
// original name of one of the shapes real archives show.
void TestMakeExport::files_archive_holds_each_named_file_under_its_id()
{
    const QStringList common = {u"--conversations"_s, u"25"_s,      u"--seed"_s,       u"9"_s,
                                u"--image-files"_s,   u"--voice"_s, u"--attachments"_s};
    const QString plain = generate(u"files-plain.zip"_s, common);
    const QString account =
        generate(u"chatgpt_archive_f0.zip"_s,
                 common + QStringList{u"--account-archive"_s, u"--parts"_s, u"2"_s});
    QVERIFY(!plain.isEmpty() && !account.isEmpty());

    std::unique_ptr<ZipArchive> outer = ZipArchive::open_file(account);
    // "f0" comes from the name chatgpt_archive_f0.zip above.
    const QByteArray files_bytes =
        member_bytes(*outer, "User Online Activity/Files_f0-files-0001.zip");
    QVERIFY(!files_bytes.isEmpty());
    // The inner archive is opened on a view of files_bytes, which is declared before it and
    // therefore outlives it.
    std::unique_ptr<ZipArchive> files_archive =
        ZipArchive::open_bytes(std::string_view(files_bytes.constData(), files_bytes.size()));
    const QByteArray map_bytes = member_bytes(*files_archive, "conversation_asset_file_names.json");
    const RecordDocumentPtr map_document =
        record_fixtures::document(std::string_view(map_bytes.constData(), map_bytes.size()));
    const RecordView map = map_document->root();
    QVERIFY(map.is_object());
    // The map and the stored files name each other, one for one.
    QCOMPARE(map.size() + 1, files_archive->members().size());
    for (const ZipArchive::Member& member : files_archive->members())
        QVERIFY2(member.name == "conversation_asset_file_names.json" || map.contains(member.name),
                 member.name.c_str());

    const ExportReadResult loaded = ExportReader::read_file(plain);
    QVERIFY(loaded.ok());
    ExportFiles plain_files(plain);
    QSet<QString> shapes;
    // Returns the fault as a text, empty when there is none, because the QVERIFY macros leave the
    // function they stand in: used in here they would end only the lambda and not the test. It
    // also notes in `shapes` which form of name it met.
    const auto check = [&](ExportFiles::Kind kind, std::string_view file_id) {
        const std::string stored = std::string(file_id) + ".dat";
        const auto original = plain_files.read(kind, file_id);
        if (!original)
            return QString::fromStdString(stored) + u": not in the plain export"_s;
        if (member_bytes(*files_archive, stored) != original->bytes)
            return QString::fromStdString(stored) + u": other bytes"_s;
        const std::string_view name = text_of(map.find(stored));
        // The forms are tried in turn. fromString() gives a null UUID for text that is none, so an
        // empty name falls through to the last branch and is a fault; a name of another form, as
        // an attachment may have, passes without being noted.
        const QString named = QString::fromUtf8(name.data(), qsizetype(name.size()));
        if (named.startsWith(u"dalle-generations/"_s) && named.endsWith(u".webp"_s))
            shapes.insert(u"generated"_s);
        else if (named.startsWith(u"Screenshot_"_s))
            shapes.insert(u"screenshot"_s);
        else if (!QUuid::fromString(named).isNull())
            shapes.insert(u"bare UUID"_s);
        else if (named.isEmpty())
            return QString::fromStdString(stored) + u": not named"_s;
        return QString();
    };
    int named_files = 0;
    for (const ConversationRecord& record : loaded.conversations) {
        for (const RecordView message : ConversationProcessor::get_messages(record.value())) {
            for (const std::string_view id : MessageImages::file_ids(message)) {
                const QString fault = check(ExportFiles::Kind::IMAGE, id);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
                ++named_files;
            }
            for (const std::string_view id : MessageAudio::file_ids(message)) {
                const QString fault = check(ExportFiles::Kind::AUDIO, id);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
                ++named_files;
            }
            // Attachments are held to more than the other files: the map must give exactly the
            // name that the message shows.
            for (const PageAttachment& attachment : MessageAttachments::of(message)) {
                const QString fault = check(ExportFiles::Kind::ATTACHMENT, attachment.file_id);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
                const std::string stored = std::string(attachment.file_id) + ".dat";
                QCOMPARE(text_of(map.find(stored)), attachment.name);
                ++named_files;
            }
        }
    }
    QVERIFY(named_files > 0);
    // Set equality asks for each of the three forms at least once over all the files.
    QCOMPARE(shapes, (QSet<QString>{u"generated"_s, u"screenshot"_s, u"bare UUID"_s}));
}

// The older export holds the conversations made first, every time of theirs
// 365 days earlier, ids and content kept, and only the files they name.
void TestMakeExport::older_subset_is_the_oldest_conversations_a_year_earlier()
{
    // 365 days of 86400 seconds, or 31,536,000 seconds; leap years play no part.
    constexpr double YEAR = 365 * 86400.0;
    const QStringList common = {u"--conversations"_s, u"30"_s, u"--seed"_s, u"11"_s,
                                u"--image-files"_s};
    const QString newer = generate(u"newer.zip"_s, common);
    const QString older =
        generate(u"older.zip"_s, common + QStringList{u"--older-subset"_s, u"20"_s});
    QVERIFY(!newer.isEmpty() && !older.isEmpty());
    // Takes the records straight from the archive's JSON, without ExportReader, so that times and
    // titles are compared as the generator wrote them.
    const auto records_of = [](const QString& path) {
        std::unique_ptr<ZipArchive> archive = ZipArchive::open_file(path);
        const QByteArray text = member_bytes(*archive, "conversations.json");
        return record_fixtures::document(std::string_view(text.constData(), text.size()));
    };
    const RecordDocumentPtr newer_records = records_of(newer);
    const RecordDocumentPtr older_records = records_of(older);
    QCOMPARE(older_records->root().size(), std::size_t(20));

    // Holds views into newer_records, which has to stay alive as long as the map is used. Entries
    // are removed as their older counterparts turn up, so what remains are the conversations left
    // out of the older export.
    std::map<std::string, RecordView> newer_by_id;
    for (const RecordView record : newer_records->root().elements())
        newer_by_id.emplace(std::string(text_of(TextRules::member(record, "id"))), record);
    double latest_older = 0;
    for (const RecordView record : older_records->root().elements()) {
        const std::string id(text_of(TextRules::member(record, "id")));
        const auto found = newer_by_id.find(id);
        QVERIFY2(found != newer_by_id.end(), id.c_str());
        QCOMPARE(text_of(TextRules::member(record, "title")),
                 text_of(TextRules::member(found->second, "title")));
        const std::vector<double> times = times_of(record);
        const std::vector<double> newer_times = times_of(found->second);
        QCOMPARE(times.size(), newer_times.size());
        // Compared with a tolerance of a millisecond, since the times are doubles: 1,700,000,000
        // in the older export goes with 1,731,536,000 in the newer one, give or take rounding.
        for (std::size_t i = 0; i < times.size(); ++i)
            QVERIFY2(std::abs(newer_times[i] - times[i] - YEAR) < 1e-3, id.c_str());
        // Shifted back by the year, to be comparable with the times of the newer export.
        latest_older = std::max(latest_older, times.front() + YEAR);
        // An id that the older export held twice would not be found the second time and fail
        // above.
        newer_by_id.erase(found);
    }
    // With 30 conversations and 20 taken, 10 are left here. None may have been created before the
    // latest of those taken; an equal time is allowed, as either could then have been picked.
    for (const auto& [id, record] : newer_by_id)
        QVERIFY2(times_of(record).front() >= latest_older, id.c_str());

    const ExportReadResult loaded = ExportReader::read_file(older);
    QVERIFY(loaded.ok());
    ExportImageFiles files(older);
    std::size_t images = 0;
    for (const ConversationRecord& record : loaded.conversations)
        for (const RecordView message : ConversationProcessor::get_messages(record.value()))
            for (const std::string_view id : MessageImages::file_ids(message)) {
                // The older export must bring along the file of every image that its own
                // conversations name.
                QVERIFY2(files.find(id), std::string(id).c_str());
                ++images;
            }
    QVERIFY(images > 0);
    // Every image has a file of its own; the archive holds those and the JSON.
    QCOMPARE(ZipArchive::open_file(older)->members().size(), images + 1);
}

// Makes a main() without an application object. The .moc file is included below it because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_APPLESS_MAIN(TestMakeExport)
#include "test_make_export.moc"
