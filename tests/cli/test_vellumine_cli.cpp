/*
 * Runs the command-line tool as a separate process and holds its output, exit code and written
 * files against what the library gives for the same exports. The exports are written once by
 * initTestCase, and the data functions name them in their rows, so that step has to come first. A
 * typical test loads an export through ExportReader, builds the expected result with the library,
 * then calls run() and compares. The tool and the test itself work in UTC unless a test hands
 * run() another zone. Tests that write a site or notes mostly do so in a temporary folder of their
 * own, while parsing is tested directly on CommandLine.
 */
#include <CommandLine.h>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ctime>
#include <ExportFiles.h>
#include <ExportFolder.h>
#include <ExportGenerator.h>
#include <ExportImageFiles.h>
#include <ExportReader.h>
#include <functional>
#include <ImageLinker.h>
#include <MarkdownConverter.h>
#include <MarkdownExport.h>
#include <MarkdownNote.h>
#include <MarkdownOutline.h>
#include <MediaCopier.h>
#include <MediaLinker.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <ReferenceData.h>
#include <StatisticsCalculator.h>
#include <StatisticsJson.h>
#include <TextRules.h>

using namespace Qt::StringLiterals;

namespace {

// One message of a hand-made conversation. The role is written as the export's author role, such
// as "user" or "assistant".
struct Message
{
    QString role;
    QString text;
};

// One conversation record shaped like the export's: a hidden root node, then
// one node per message, each the only child of the one before.
QJsonObject conversation(const QJsonValue& title, double create_time,
                         const QList<Message>& messages)
{
    // A node can be stored only once its child's ID is known, so each one waits in `previous` for
    // one round. With two messages, the first round stores root with child node-0, the second
    // stores node-0 with child node-1, and node-1 is stored after the loop.
    QJsonObject mapping;
    QString parent = u"root"_s;
    QJsonObject root{
        {u"id"_s, u"root"_s}, {u"message"_s, QJsonValue::Null}, {u"parent"_s, QJsonValue::Null}};
    QJsonObject previous = root;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString id = u"node-%1"_s.arg(i);
        previous[u"children"_s] = QJsonArray{id};
        mapping[parent] = previous;
        // Message i is dated i seconds after the conversation, which gives the messages distinct
        // times in their order.
        const QJsonObject message{
            {u"author"_s, QJsonObject{{u"role"_s, messages.at(i).role}}},
            {u"create_time"_s, create_time + static_cast<double>(i)},
            {u"content"_s, QJsonObject{{u"content_type"_s, u"text"_s},
                                       {u"parts"_s, QJsonArray{messages.at(i).text}}}}};
        previous = QJsonObject{{u"id"_s, id}, {u"message"_s, message}, {u"parent"_s, parent}};
        parent = id;
    }
    // The last node has no child and is stored here. With an empty message list this is the root
    // itself, giving a conversation without any text.
    previous[u"children"_s] = QJsonArray{};
    mapping[parent] = previous;

    QJsonObject record{{u"create_time"_s, create_time}, {u"mapping"_s, mapping}};
    // An undefined title leaves the member out altogether, which differs from a null or empty one.
    // The title then has to come from the first user message.
    if (!title.isUndefined())
        record[u"title"_s] = title;
    return record;
}

// A conversation with text whose only root child carries no message: it is
// kept by the loader, and its page is a notice.
QJsonObject conversation_without_start(double create_time)
{
    const QJsonObject message{
        {u"author"_s, QJsonObject{{u"role"_s, u"user"_s}}},
        {u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{u"lost below an empty node"_s}}}}};
    // The chain is root, "empty", "deep". The text sits below a node whose message is null, so the
    // conversation has text but no message that a page would show.
    const QJsonObject mapping{
        {u"root"_s,
         QJsonObject{{u"parent"_s, QJsonValue::Null}, {u"children"_s, QJsonArray{u"empty"_s}}}},
        {u"empty"_s, QJsonObject{{u"parent"_s, u"root"_s},
                                 {u"message"_s, QJsonValue::Null},
                                 {u"children"_s, QJsonArray{u"deep"_s}}}},
        {u"deep"_s, QJsonObject{{u"parent"_s, u"empty"_s}, {u"message"_s, message}}}};
    return QJsonObject{
        {u"title"_s, u"Notice only"_s}, {u"create_time"_s, create_time}, {u"mapping"_s, mapping}};
}

// A conversation as one export holds it: the copies in two exports share the
// id, and the one updated later is the one to keep.
QJsonObject copy_of(QJsonObject record, const QString& key, const QString& id, double update_time)
{
    // The key is a parameter because exports name the ID either "id" or "conversation_id", and
    // both forms are needed for matching copies. The record is taken by value, so the caller's
    // conversation stays as it was.
    record[key] = id;
    record[u"update_time"_s] = update_time;
    return record;
}

// What one run of the tool left behind. The output is kept as raw bytes so that line ends and
// UTF-8 can be compared exactly.
struct Run
{
    // Stays -1 when the process crashed or ran out of time. No test expects that code, so such a
    // run fails its first comparison.
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// Links the images the export holds as the window does.
class SchemeImages final : public ImageLinker
{
public:
    explicit SchemeImages(const QString& export_path) : m_files(export_path) {}

    std::string image_address(std::string_view file_id) override
    {
        return m_files.find(file_id) ? scheme_address(file_id) : std::string();
    }

private:
    ExportImageFiles m_files;
};

// Links the recordings and attachments the export holds as the window does.
class SchemeMedia final : public MediaLinker
{
public:
    explicit SchemeMedia(const QString& export_path) : m_files(export_path) {}

    // Looks the ID up among the recordings only; ExportFiles keeps the kinds apart by the Kind
    // passed to find().
    std::string audio_address(std::string_view file_id) override
    {
        return m_files.find(ExportFiles::Kind::AUDIO, file_id) ? audio_scheme_address(file_id)
                                                               : std::string();
    }
    // The second argument is not used, because the scheme's address is built from the file ID
    // alone.
    std::string attachment_address(std::string_view file_id, std::string_view) override
    {
        return m_files.find(ExportFiles::Kind::ATTACHMENT, file_id)
                   ? attachment_scheme_address(file_id)
                   : std::string();
    }

private:
    ExportFiles m_files;
};

// The values of one attribute of the elements matched by `element`
// ("audio src", "a class=\"attachment\" href"), in order.
QStringList attribute_values(const QString& html, const QString& element, const QString& attribute)
{
    // Both names go into the pattern unescaped, so they may hold no characters special to regular
    // expressions. For "audio" and "src" the pattern finds src="x" anywhere in an audio tag, as
    // long as a space stands before the attribute.
    const QRegularExpression pattern(u"<"_s + element + u"[^>]* "_s + attribute +
                                     u"=\"([^\"]*)\""_s);
    QStringList values;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(html))
        values << match.captured(1);
    return values;
}

// The src of every img element of an HTML text, in order.
QStringList image_sources(const QString& html)
{
    // Sees only tags in which src directly follows "img", which is the form the expected pages are
    // checked for.
    static const QRegularExpression image(u"<img src=\"([^\"]*)\""_s);
    QStringList sources;
    for (const QRegularExpressionMatch& match : image.globalMatch(html))
        sources << match.captured(1);
    return sources;
}

bool build_has_mathjax()
{
    // Looks in the build folder at run time, so one test program suits builds with and without the
    // copied MathJax. The expected files and script addresses of the export tests depend on the
    // answer.
    return QFileInfo::exists(QStringLiteral(VELLUMINE_BINARY_DIR "/mathjax/es5/tex-mml-chtml.js"));
}

// Where an exported page loads MathJax from: the site's copy, which the
// browser cannot check, or the CDN with the integrity value.
QString expected_script_location()
{
    return build_has_mathjax() ? u"mathjax/es5/tex-mml-chtml.js"_s
                               : QString(ConversationRenderer::DEFAULT_SCRIPT_LOCATION);
}

QString expected_integrity()
{
    // Empty when the pages load the site's own copy, and the renderer is then given no integrity
    // value. It must be passed together with expected_script_location, since both follow the same
    // check.
    return build_has_mathjax() ? QString() : QString(ConversationRenderer::DEFAULT_INTEGRITY);
}

} // namespace

class TestVellumineCli final : public QObject
{
    Q_OBJECT

public:
    // The titles that the test computes itself must use the same zone as the
    // tool, which gets TZ=UTC in its environment.
    static void initMain()
    {
        // The tool gets its zone from run(), but titles such as "... @ 14/11/2023 @ 22:13:20" are
        // also computed in this process. Both sides must agree for the texts to match.
        qputenv("TZ", "UTC");
        tzset();
    }

private slots:
    void initTestCase();

    void list_matches_library_data();
    void list_matches_library();
    void json_output_keeps_non_ascii_and_escapes_controls();
    void times_follow_tz();

    void stats_matches_library_data();
    void stats_matches_library();
    void stats_counts_in_the_local_time_zone();

    void search_matches_library_data();
    void search_matches_library();

    void page_matches_library_data();
    void page_matches_library();
    void page_shows_the_images_the_window_shows_data();
    void page_shows_the_images_the_window_shows();

    void export_writes_documents();
    void export_keeps_titles_out_of_paths();
    void export_refuses_existing_files_data();
    void export_refuses_existing_files();
    void export_copies_the_images_it_shows();
    void export_replaces_linked_folders_data();
    void export_replaces_linked_folders();
    void page_links_recordings_and_attachments_as_the_window_does();
    void export_copies_the_recordings_and_attachments_it_shows();
    void several_exports_read_as_one_data();
    void several_exports_read_as_one();
    void page_links_the_files_of_every_export();
    void markdown_export_writes_notes_data();
    void markdown_export_writes_notes();
    void markdown_times_follow_tz();
    void markdown_export_refuses_existing_files_data();
    void markdown_export_refuses_existing_files();

    void arguments_parse_data();
    void arguments_parse();
    void arguments_refused_data();
    void arguments_refused();
    void help_prints_usage_data();
    void help_prints_usage();
    void version_prints_project_version();

    void failures_data();
    void failures();

private:
    // Every run gets an explicit zone, UTC unless the caller names another, so the machine's own
    // setting cannot reach the tool.
    Run run(const QStringList& arguments, const QByteArray& tz = "UTC") const;
    QString write_export(const QString& name, const QJsonArray& records) const;
    // The two overloads load one export or several through the same library calls. They supply the
    // expected lists, and for failing input the expected error text.
    static ExportReadResult read(const QString& path) { return ExportReader::read_file(path); }
    static ExportReadResult read(const QStringList& paths)
    {
        return ExportReader::read_files(paths);
    }
    static QStringList titles_of(const ConversationList& conversations);

    // Holds the exports that all tests share. It must outlive the paths below, which point into
    // it.
    QTemporaryDir m_dir;
    QString m_small_export;     // hand-made records, newest first is not file order
    QString m_generated_export; // make_export.py, bare JSON
    QString m_generated_zip;    // make_export.py, archive
    QString m_images_zip;       // make_export.py, archive with citations and image files
    QString m_media_zip;        // make_export.py, archive with recordings and attachments
    QString m_older_export;     // a year's history, one conversation updated since
    QString m_newer_export;     // the next year's, with the update and one more
    QString m_merged_export;    // the conversations of both, each as its later copy has it
    QString m_tie_first;        // a copy of one conversation...
    QString m_tie_second;       // ...and another of the same update time
    QString m_emptied_export;   // a later export in which the garden's conversation lost its text
    QString m_without_garden;   // the older export's conversations but the garden's
};

void TestVellumineCli::initTestCase()
{
    QVERIFY(m_dir.isValid());

    // The creation times are out of order on purpose. Newest first the list runs: the Greek
    // conversation 0, the title with a tab 1, the one without title 2, the magnets 3, the notice
    // 4. The page tests refer to these indexes.
    const QJsonArray records{
        conversation(u"Magnets and fields"_s, 1700000000,
                     {{u"user"_s, u"How do magnets work?"_s},
                      {u"assistant"_s, u"A **magnet** makes a field: \\(B = \\mu_0 H\\)."_s}}),
        conversation(u"Ελλάδα ταξίδι 🚀"_s, 1700000300,
                     {{u"user"_s, u"Πού να πάω στην Ελλάδα;"_s},
                      {u"assistant"_s, u"Στην Κρήτη 🙂 and magnets are not needed."_s}}),
        conversation(QJsonValue::Undefined, 1700000100,
                     {{u"user"_s, u"Write a short poem about the sea at night for the children "
                                  u"who love boats"_s},
                      {u"assistant"_s, u"The sea at night is dark and wide."_s}}),
        conversation(u"Tab\there \u0001 <b>bold</b> & \"quoted\""_s, 1700000200,
                     {{u"user"_s, u"Control characters in the title."_s}}),
        conversation_without_start(1699999000),
    };
    m_small_export = write_export(u"small.json"_s, records);

    // The copy of a conversation in the older export, before the user went on
    // with it; one conversation deleted from the account in between, kept only
    // in the older export; one keyed by "conversation_id" alone.
    const QJsonObject garden_then =
        copy_of(conversation(u"Garden plan"_s, 1690000000,
                             {{u"user"_s, u"Which trees suit a small garden?"_s}}),
                u"id"_s, u"c-garden"_s, 1690000500);
    // Same ID as garden_then but updated later, with a new title and one more message. Whichever
    // copy is kept therefore shows in a list, in a search and on a page.
    const QJsonObject garden_now =
        copy_of(conversation(u"Garden plan with an orchard"_s, 1690000000,
                             {{u"user"_s, u"Which trees suit a small garden?"_s},
                              {u"assistant"_s, u"Two apple trees and a plum tree."_s}}),
                u"id"_s, u"c-garden"_s, 1720000000);
    const QJsonObject deleted_since =
        copy_of(conversation(u"Deleted since"_s, 1680000000,
                             {{u"user"_s, u"Kept in the older export alone."_s}}),
                u"id"_s, u"c-deleted"_s, 1680000100);
    const QJsonObject bread_then =
        copy_of(conversation(u"Bread"_s, 1685000000, {{u"user"_s, u"How long to proof?"_s}}),
                u"conversation_id"_s, u"c-bread"_s, 1685000100);
    const QJsonObject bread_now = copy_of(conversation(u"Bread, second rise"_s, 1685000000,
                                                       {{u"user"_s, u"How long to proof?"_s},
                                                        {u"user"_s, u"And the second rise?"_s}}),
                                          u"conversation_id"_s, u"c-bread"_s, 1725000000);
    // Exists in the newer export alone, as deleted_since exists in the older one alone, so a
    // merged list has to draw on both.
    const QJsonObject magnets =
        copy_of(conversation(u"Magnet shopping"_s, 1720000100,
                             {{u"user"_s, u"Which magnets hold a garden gate?"_s}}),
                u"id"_s, u"c-magnets"_s, 1720000200);
    // The records stand in a different order in each of the three files, so equal output cannot
    // come from file order.
    m_older_export = write_export(u"older.json"_s, {garden_then, deleted_since, bread_then});
    m_newer_export = write_export(u"newer.json"_s, {bread_now, magnets, garden_now});
    // Holds by hand what reading both exports should leave. By creation time, newest first, it
    // runs: magnets 0, garden 1, bread 2, the deleted one 3.
    m_merged_export =
        write_export(u"merged.json"_s, {garden_now, deleted_since, bread_now, magnets});
    // Only the title is changed; ID and update time stay equal. The title in the output is thus
    // what tells which copy of a tie was kept.
    QJsonObject garden_retitled = garden_then;
    garden_retitled[u"title"_s] = u"Garden plan, retitled"_s;
    m_tie_first = write_export(u"tie-first.json"_s, {garden_then});
    m_tie_second = write_export(u"tie-second.json"_s, {garden_retitled});
    // The latest copy of the garden's conversation, with no messages at all. It should win by its
    // update time and then drop out for lack of text.
    const QJsonObject garden_emptied =
        copy_of(conversation(u"Garden plan"_s, 1690000000, {}), u"id"_s, u"c-garden"_s, 1730000000);
    m_emptied_export = write_export(u"emptied.json"_s, {garden_emptied});
    // The older export without the garden, which is the expected result when the emptied copy
    // displaces the older one.
    m_without_garden = write_export(u"without-garden.json"_s, {deleted_since, bread_then});

    m_generated_export = m_dir.filePath(u"generated.json"_s);
    m_generated_zip = m_dir.filePath(u"generated.zip"_s);
    // The generator gets the same options for both names, once as bare JSON and once as an
    // archive, so both ways of reading an export are covered.
    for (const QString& out : {m_generated_export, m_generated_zip}) {
        QVERIFY(ExportGenerator::write(
            out, {u"--conversations"_s, u"6"_s, u"--messages"_s, u"8"_s, u"--seed"_s, u"11"_s}));
    }
    // The archive for the image tests: the options ask for citations and for the image files
    // themselves, without which no image could be linked or copied.
    m_images_zip = m_dir.filePath(u"images.zip"_s);
    QVERIFY(ExportGenerator::write(m_images_zip, {u"--conversations"_s, u"8"_s, u"--seed"_s, u"3"_s,
                                                  u"--citations"_s, u"--image-files"_s}));
    // The archive for recordings and attachments. Its further options also give the Markdown test
    // material for folds and cards.
    m_media_zip = m_dir.filePath(u"media.zip"_s);
    QVERIFY(ExportGenerator::write(m_media_zip, {u"--conversations"_s, u"8"_s, u"--seed"_s, u"4"_s,
                                                 u"--voice"_s, u"--attachments"_s, u"--thinking"_s,
                                                 u"--tools"_s, u"--canvas"_s}));
}

// Starts the tool, waits for it to end and collects its exit code and both output streams. It
// asserts nothing itself: a failed run shows in the exit code, which the callers compare.
Run TestVellumineCli::run(const QStringList& arguments, const QByteArray& tz) const
{
    QProcess process;
    // The system environment is kept as the base, so that the tool still finds its libraries, and
    // only TZ is replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TZ"_s, QString::fromLatin1(tz));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELLUMINE_CLI_EXECUTABLE), arguments);
    Run result;
    // Waits up to 120000 ms, two minutes. On a timeout, a failed start or a crash the untouched
    // result with code -1 is returned, and a process that still runs is killed when the QProcess
    // is destroyed.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exit_code = process.exitCode();
    // QProcess buffers both streams while it waits, so they can be read in full after the process
    // has ended.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Writes the records as a bare JSON array into the shared folder and returns the path. A file of
// the same name is replaced, so every fixture needs a name of its own.
QString TestVellumineCli::write_export(const QString& name, const QJsonArray& records) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(records).toJson());
    return path;
}

// Builds the list as the window shows it, each title with its time, in the order the loader
// returned. The times come out in this process's zone.
QStringList TestVellumineCli::titles_of(const ConversationList& conversations)
{
    QStringList titles;
    for (const ConversationRecord& record : conversations)
        titles.append(ConversationProcessor::generate_title(record.value()));
    return titles;
}

void TestVellumineCli::list_matches_library_data()
{
    QTest::addColumn<QString>("export_file");
    QTest::newRow("hand-made records") << m_small_export;
    QTest::newRow("generated json") << m_generated_export;
    QTest::newRow("generated zip") << m_generated_zip;
}

void TestVellumineCli::list_matches_library()
{
    QFETCH(QString, export_file);
    const ExportReadResult loaded = read(export_file);
    QVERIFY(loaded.error.isEmpty());
    // Comparing two empty lists would prove nothing, so the export must have given at least one
    // conversation.
    QVERIFY(!loaded.conversations.empty());

    const Run result = run({u"list"_s, export_file});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(result.out.endsWith('\n'));
    // The whole array stands on a single line: the final line end is the only one, which lets
    // scripts read the output line by line.
    QCOMPARE(result.out.count('\n'), 1);
    // Both sides are compared as parsed values, so this test covers the titles and their order.
    // How the text is escaped is left to the next test.
    QCOMPARE(QJsonDocument::fromJson(result.out).array().toVariantList(),
             QJsonArray::fromStringList(titles_of(loaded.conversations)).toVariantList());
}

void TestVellumineCli::json_output_keeps_non_ascii_and_escapes_controls()
{
    const Run result = run({u"list"_s, m_small_export});
    QCOMPARE(result.exit_code, 0);
    // Newest first: the Greek title (…300) leads, the record without a title
    // takes its first user message cut to 50 code points.
    QVERIFY(result.out.startsWith(utf8(u"[\"Ελλάδα ταξίδι 🚀 @ 14/11/2023 @ 22:18:20\","_s)));
    // The tab and U+0001 in the title must appear as JSON escapes, while the angle brackets and
    // the ampersand stay as they are.
    QVERIFY(result.out.contains(
        "\"Tab\\there \\u0001 <b>bold</b> & \\\"quoted\\\" @ 14/11/2023 @ 22:16:40\""));
    // The cut falls after 50 code points, which here ends with the space after "for the"; the
    // three dots follow it.
    QVERIFY(result.out.contains(
        "\"Write a short poem about the sea at night for the ... @ 14/11/2023 @ 22:15:00\""));
    // The final line end is taken off first, since it is the one control byte allowed. The cast is
    // needed because char may be signed, and the bytes of the Greek text would then count as less
    // than 0x20.
    for (char byte : result.out.chopped(1))
        QVERIFY2(static_cast<unsigned char>(byte) >= 0x20, "raw control byte in the output");
}

void TestVellumineCli::times_follow_tz()
{
    // A POSIX zone one hour ahead of UTC, which needs no time-zone database.
    const Run result = run({u"search"_s, m_small_export, u"magnets and"_s}, "XXX-1");
    QCOMPARE(result.exit_code, 0);
    // The Greek conversation holds "and magnets", not "magnets and", so exactly one title matches.
    // The query is in lower case and the title is not.
    QCOMPARE(result.out, QByteArray("[\"[Title] Magnets and fields @ 14/11/2023 @ 23:13:20\"]\n"));
}

void TestVellumineCli::stats_matches_library_data()
{
    QTest::addColumn<QString>("export_file");
    QTest::newRow("hand-made records") << m_small_export;
    QTest::newRow("generated json") << m_generated_export;
    QTest::newRow("generated zip with images") << m_images_zip;
}

// One JSON object on one line, the library's figures of the list.
void TestVellumineCli::stats_matches_library()
{
    QFETCH(QString, export_file);
    const ExportReadResult loaded = read(export_file);
    QVERIFY(loaded.error.isEmpty());

    const Run result = run({u"stats"_s, export_file});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(result.out.endsWith('\n'));
    QCOMPARE(result.out.count('\n'), 1);
    // The parse error is checked by itself, so that broken JSON is reported as such and not as a
    // difference in figures.
    QJsonParseError error;
    const QJsonDocument printed = QJsonDocument::fromJson(result.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(printed.isObject());
    // The whole object is compared with the library's figures, so a member missing from the output
    // fails as much as a wrong number.
    QCOMPARE(printed.object(),
             StatisticsJson::to_json(StatisticsCalculator::calculate(loaded.conversations)));
}

// The hand-made records are minutes apart on 14 November 2023 (UTC); an
// hour ahead, the earliest and the latest entries and their hour move.
void TestVellumineCli::stats_counts_in_the_local_time_zone()
{
    const Run result = run({u"stats"_s, m_small_export}, "XXX-1");
    QCOMPARE(result.exit_code, 0);
    const QJsonObject figures = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(figures.value(u"conversations"_s).toInt(), 5);
    // The four conversations with a message list hold 2, 2, 2 and 1 messages. The notice
    // conversation counts among the 5 conversations but adds nothing here.
    QCOMPARE(figures.value(u"messages"_s).toInt(), 7);
    // This is the notice conversation's time, 1699999000, or 21:56:40 UTC. A conversation without
    // visible messages still sets the earliest date.
    QCOMPARE(figures.value(u"first"_s).toString(), u"2023-11-14T22:56:40+01:00"_s);
    // 1700000300, the creation time of the Greek conversation. Its last message is dated one
    // second later and does not move this figure.
    QCOMPARE(figures.value(u"last"_s).toString(), u"2023-11-14T23:18:20+01:00"_s);
    // Tuesday, 23:00 an hour ahead of UTC; the message below an empty node
    // is no part of a message list.
    const QJsonArray tuesday = figures.value(u"weekday_hours"_s).toArray().at(1).toArray();
    QCOMPARE(tuesday.at(23).toInt(), 7);
    QCOMPARE(
        figures.value(u"months"_s).toObject(),
        (QJsonObject{{u"2023-11"_s, QJsonObject{{u"conversations"_s, 5}, {u"messages"_s, 7}}}}));
}

void TestVellumineCli::search_matches_library_data()
{
    QTest::addColumn<QString>("export_file");
    QTest::addColumn<QString>("query");
    // Where labels are given they are checked against the start of the printed entries, in order.
    // That pins the expected match type independently of the library's answer.
    QTest::addColumn<QStringList>("labels"); // empty: not pinned for this row

    // The Greek conversation is newer and names magnets only in a message, so its [Content] hit
    // comes before the one whose title matches too.
    QTest::newRow("content and title")
        << m_small_export << u"magnet"_s << QStringList{u"[Content]"_s, u"[Title + Content]"_s};
    // The time is part of the searched title: the record dated 1700000200 is shown as 22:16:40.
    QTest::newRow("title only, in the time")
        << m_small_export << u"22:16"_s << QStringList{u"[Title]"_s};
    // The accented capital letters must match the lower-case word in both the title and the first
    // message.
    QTest::newRow("upper-case greek")
        << m_small_export << u"ΕΛΛΆΔΑ"_s << QStringList{u"[Title + Content]"_s};
    QTest::newRow("spaces around the query") << m_small_export << u"  magnet \t"_s
                                             << QStringList{u"[Content]"_s, u"[Title + Content]"_s};
    QTest::newRow("nothing found")
        << m_small_export << u"no such words anywhere"_s << QStringList{};
    // A query of white space alone counts as no query, and the expected output is the full list
    // without labels.
    QTest::newRow("blank query") << m_small_export << u" \t "_s << QStringList{};
    QTest::newRow("empty query") << m_small_export << QString() << QStringList{};
    QTest::newRow("generated, common word") << m_generated_export << u"the"_s << QStringList{};
    QTest::newRow("generated, mixed case") << m_generated_zip << u"STRASSE"_s << QStringList{};
}

void TestVellumineCli::search_matches_library()
{
    QFETCH(QString, export_file);
    QFETCH(QString, query);
    QFETCH(QStringList, labels);

    const ExportReadResult loaded = read(export_file);
    QVERIFY(loaded.error.isEmpty());
    QStringList expected;
    // The library's matcher is given the trimmed query, the same text that the tool has to search
    // for when the argument has spaces around it.
    const QString current_query = TextRules::trimmed(query);
    // An empty query filters nothing: the plain titles are expected, as the list command prints
    // them.
    if (current_query.isEmpty()) {
        expected = titles_of(loaded.conversations);
    } else {
        // Each line is the label of the match type, a space and the hit's title, in the order in
        // which the matcher returns the hits.
        for (const ConversationHit& hit :
             ConversationMatcher::find_hits(loaded.conversations, current_query))
            expected.append(label(hit.match_type()) + u' ' + hit.title);
    }

    const Run result = run({u"search"_s, export_file, query});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(result.out.endsWith('\n'));
    QStringList printed;
    for (const QJsonValue& value : QJsonDocument::fromJson(result.out).array())
        printed.append(value.toString());
    QCOMPARE(printed, expected);

    // Entries beyond the given labels are not looked at here, since the comparison above has
    // covered the full list already.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QVERIFY(i < printed.size());
        QVERIFY2(printed.at(i).startsWith(labels.at(i) + u' '), qPrintable(printed.at(i)));
    }
    // No hits print an empty array, not an empty output, and the exit code stays 0.
    if (query.contains(u"no such"_s))
        QCOMPARE(result.out, QByteArray("[]\n"));
}

void TestVellumineCli::page_matches_library_data()
{
    QTest::addColumn<QString>("export_file");
    // The position in the newest-first list, which is what the tool's INDEX argument means.
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("query_arguments");
    QTest::addColumn<QString>("query"); // as the window's current query holds it

    QTest::newRow("newest, no query") << m_small_export << 0 << QStringList{} << QString();
    QTest::newRow("highlighted") << m_small_export << 3 << QStringList{u"--query"_s, u"magnet"_s}
                                 << u"magnet"_s;
    // The tool has to trim the query before highlighting: the page for "  Magnet  " must equal the
    // library's page for "Magnet".
    QTest::newRow("query trimmed")
        << m_small_export << 3 << QStringList{u"--query"_s, u"  Magnet  "_s} << u"Magnet"_s;
    // The option is also accepted as one argument with an equals sign, here with a value outside
    // ASCII.
    QTest::newRow("query with equals sign")
        << m_small_export << 0 << QStringList{u"--query=Κρήτη"_s} << u"Κρήτη"_s;
    // Index 4 is the oldest record, the one without a visible message, so the page printed is the
    // notice.
    QTest::newRow("notice page") << m_small_export << 4 << QStringList{} << QString();
    QTest::newRow("generated json")
        << m_generated_export << 2 << QStringList{u"--query"_s, u"the"_s} << u"the"_s;
    // The archive was generated with 6 conversations, so 5 is the last valid index.
    QTest::newRow("generated zip, last") << m_generated_zip << 5 << QStringList{} << QString();
}

void TestVellumineCli::page_matches_library()
{
    QFETCH(QString, export_file);
    QFETCH(int, index);
    QFETCH(QStringList, query_arguments);
    QFETCH(QString, query);

    const ExportReadResult loaded = read(export_file);
    QVERIFY(loaded.error.isEmpty());
    // Checked before the list is indexed, so that a row with a wrong number fails here and does
    // not read past the end.
    QVERIFY(static_cast<std::size_t>(index) < loaded.conversations.size());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    // The expected page is rendered without linkers, which fits because the exports of these rows
    // were made without image files, recordings or attachments.
    const QByteArray expected =
        renderer
            .render_conversation(loaded.conversations[static_cast<std::size_t>(index)].value(),
                                 query)
            .toUtf8();

    const Run result =
        run(QStringList{u"page"_s, export_file, QString::number(index)} + query_arguments);
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    // The comparison is of bytes: the tool may add nothing to the page, not even a final line end.
    QCOMPARE(result.out, expected);
}

void TestVellumineCli::page_shows_the_images_the_window_shows_data()
{
    QTest::addColumn<QString>("export_file");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("images");

    // An index of -1 tells the test to look for the first conversation with an image, since its
    // position depends on the generated data.
    QTest::newRow("generated archive") << m_images_zip << -1 << QStringList();

    // The real export whose user sent a photo, with the photo beside it.
    const QString real = reference_data::real_export(
        u"aucontraire__echomine__tests_fixtures_golden_master_002_with_images_raw.json"_s);
    // Without the reference data only the generated row remains, and the test still runs.
    if (real.isEmpty())
        return;
    // The photo has to lie beside the JSON file to be found, so both get a folder of their own.
    const QString folder = m_dir.filePath(u"with-photo"_s);
    QDir().mkpath(folder);
    const QString json = folder + u"/conversations.json"_s;
    // QFile::copy does not overwrite an existing file, so one of that name is removed first.
    QFile::remove(json);
    QFile::copy(real, json);
    // The file's name goes on after the file ID. The expected address holds the ID alone, so the
    // lookup must match by the start of the name.
    QFile photo(folder +
                u"/file-6y9faxjcnXrzx8UTUQepS7-BE5F438F-8A64-4D2D-A395-F81569CBD555.jpeg"_s);
    if (photo.open(QIODevice::WriteOnly))
        photo.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'j'));
    // Closing writes out the buffered bytes before the tool, a separate process, looks at the
    // file.
    photo.close();
    QTest::newRow("real export with its photo")
        << json << 0 << QStringList{u"vellumine://image/file-6y9faxjcnXrzx8UTUQepS7"_s};
}

void TestVellumineCli::page_shows_the_images_the_window_shows()
{
    QFETCH(QString, export_file);
    QFETCH(int, index);
    QFETCH(QStringList, images);

    const ExportReadResult loaded = read(export_file);
    QVERIFY(loaded.error.isEmpty());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    SchemeImages window_images(export_file);
    if (index < 0) {
        // The first conversation that shows an image.
        for (std::size_t i = 0; i < loaded.conversations.size() && index < 0; ++i) {
            if (renderer.render_conversation(loaded.conversations[i].value(), {}, &window_images)
                    .contains(u"<img src=\"vellumine://image/"_s))
                index = int(i);
        }
        // If no conversation showed an image, the comparison below would have nothing to prove, so
        // this counts as a failure.
        QVERIFY2(index >= 0, "the generator wrote no conversation with an image");
    }
    const QString expected = renderer.render_conversation(
        loaded.conversations[std::size_t(index)].value(), {}, &window_images);

    const Run result = run({u"page"_s, export_file, QString::number(index)});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(QString::fromUtf8(result.out), expected);
    // Guards against both sides agreeing on a page without images.
    QVERIFY(!image_sources(expected).isEmpty());
    if (!images.isEmpty())
        QCOMPARE(image_sources(expected), images);
}

void TestVellumineCli::export_writes_documents()
{
    const ExportReadResult loaded = read(m_small_export);
    QVERIFY(loaded.error.isEmpty());
    const QStringList titles = titles_of(loaded.conversations);
    // Neither "site" nor "nested" exists yet, so the tool has to create the parent folders as
    // well.
    const QString site = m_dir.filePath(u"site/nested"_s);

    const Run result = run({u"export"_s, m_small_export, site});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray()); // standard error is no terminal here

    QStringList pages;
    // The number is 1-based and padded to four digits, so list index 0 becomes
    // conversation-0001.html.
    for (qsizetype i = 0; i < titles.size(); ++i)
        pages.append(u"conversation-%1.html"_s.arg(i + 1, 4, 10, QChar(u'0')));
    QStringList expected_files = pages + QStringList{u"conversation-page.js"_s, u"index.html"_s,
                                                     u"search-data-001.js"_s, u"statistics.html"_s};
    // The directory listing is sorted by name, so the expected names are sorted too before the
    // comparison.
    expected_files.sort();
    QCOMPARE(QDir(site).entryList(QDir::Files, QDir::Name), expected_files);
    // Neither images nor recordings belong to this export, so the copy of MathJax is the only
    // folder allowed, and only when the build has one.
    QCOMPARE(QDir(site).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             build_has_mathjax() ? QStringList{u"mathjax"_s} : QStringList{});

    QFile index_file(QDir(site).filePath(u"index.html"_s));
    QVERIFY(index_file.open(QIODevice::ReadOnly));
    const QString index = QString::fromUtf8(index_file.readAll());
    QVERIFY(index.startsWith(u"<!DOCTYPE html>"_s));
    QVERIFY(index.contains(u"<meta charset=\"utf-8\">"_s));
    QVERIFY(index.contains(u"<script src=\"search-data-001.js\"></script>"_s));
    // Starts below 0 so that a link at position 0 would count too. Each link must then lie after
    // the one before, which proves the order, while a missing link gives -1 and fails as well.
    qsizetype previous = -1;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The title is HTML-escaped, so the one holding bold tags appears as &lt;b&gt; and the
        // span before it stays the only markup of its own.
        const QString link = u"<a href=\"%1\"><span class=\"label\"></span>%2</a>"_s.arg(
            pages.at(i), titles.at(i).toHtmlEscaped());
        const qsizetype at = index.indexOf(link);
        QVERIFY2(at > previous, qPrintable(link)); // newest first, in list order
        previous = at;
    }
    QVERIFY(!index.contains(u"<b>bold</b>"_s));

    const MarkdownConverter md;
    // An exported page may load MathJax from another place than a printed one, so the renderer
    // gets the script's location and integrity value that suit this build.
    const ConversationRenderer renderer(md, expected_script_location(), expected_integrity());
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QFile page_file(QDir(site).filePath(pages.at(i)));
        QVERIFY(page_file.open(QIODevice::ReadOnly));
        const QString document = QString::fromUtf8(page_file.readAll());
        const QString page = renderer.render_conversation(
            loaded.conversations[static_cast<std::size_t>(i)].value(), QString());
        // The renderer's body, or its notice given a body, after the way back.
        const QString body = page.startsWith(u"<body>"_s) ? page.sliced(6) : page + u"</body>"_s;
        QVERIFY(
            document.startsWith(u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"_s));
        QVERIFY(document.contains(u"<title>%1</title>"_s.arg(titles.at(i).toHtmlEscaped())));
        // The way back to the index is matched by pattern, so the attributes of the nav element
        // and the words of the link may change without breaking the test.
        static const QRegularExpression index_link(
            u"</head>\n<body><nav [^>]*><a href=\"index.html\">[^<]+</a></nav>\n"_s);
        const QRegularExpressionMatch link = index_link.match(document);
        QVERIFY2(link.hasMatch(), qPrintable(titles.at(i)));
        // All that follows the navigation must be the renderer's body to the character, then the
        // closing html tag. Nothing else may be added to a page.
        QCOMPARE(document.sliced(link.capturedEnd()), body + u"\n</html>\n"_s);
    }
    // The conversation pages load MathJax, from the site's copy when the
    // build has one.
    QFile first(QDir(site).filePath(pages.at(1)));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(first.readAll().contains(
        u"<script type=\"text/javascript\" async src=\"%1\""_s.arg(expected_script_location())
            .toUtf8()));
}

void TestVellumineCli::export_keeps_titles_out_of_paths()
{
    // A separate folder, because the test lists everything below it and the shared folder holds
    // other exports.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString export_file = dir.filePath(u"paths.json"_s);
    // An absolute path that names nothing yet: the folder's own name, beside it.
    const QString rooted_title = dir.path() + u"-rooted"_s;
    {
        // The block closes the file, and so flushes it, before the tool reads it.
        QFile file(export_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(
                QJsonArray{
                    conversation(u"../../escaped"_s, 1700000000, {{u"user"_s, u"up and out"_s}}),
                    conversation(rooted_title, 1700000001, {{u"user"_s, u"rooted"_s}}),
                    conversation(u"a/b/c"_s, 1700000002, {{u"user"_s, u"nested"_s}}),
                })
                .toJson());
    }
    const QString site = dir.filePath(u"out/site"_s);
    const Run result = run({u"export"_s, export_file, site});
    QCOMPARE(result.exit_code, 0);

    // Everything but the copy of MathJax, whose names are the program's own.
    QStringList everything;
    // Hidden files are included, so a stray file with a leading dot would be noticed too.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(dir.path()).relativeFilePath(it.next());
        if (!path.startsWith(u"out/site/mathjax/"_s))
            everything.append(path);
    }
    everything.sort();
    // The complete list of what may exist: the export itself and files named by number or by the
    // program. None of the three titles appears in a name.
    QStringList expected{u"out"_s,
                         u"out/site"_s,
                         u"out/site/conversation-0001.html"_s,
                         u"out/site/conversation-0002.html"_s,
                         u"out/site/conversation-0003.html"_s,
                         u"out/site/conversation-page.js"_s,
                         u"out/site/index.html"_s,
                         u"out/site/search-data-001.js"_s,
                         u"out/site/statistics.html"_s,
                         u"paths.json"_s};
    if (build_has_mathjax())
        expected.append(u"out/site/mathjax"_s);
    // Sorted again because the mathjax folder may just have been appended at the end.
    expected.sort();
    QCOMPARE(everything, expected);
    // A title taken as a path would have made a file beside the folder.
    const QStringList beside =
        QDir(QDir::tempPath()).entryList({QFileInfo(rooted_title).fileName() + u'*'});
    QCOMPARE(beside, QStringList{});
}

void TestVellumineCli::export_refuses_existing_files_data()
{
    QTest::addColumn<QString>("existing");
    // When true, the name is created as a symbolic link to a file that does not exist, not as a
    // regular file.
    QTest::addColumn<bool>("dangling_link");
    QTest::newRow("index") << u"index.html"_s << false;
    QTest::newRow("a page") << u"conversation-0003.html"_s << false;
    // QFile::exists follows links and answers false for a dangling one, so the tool needs to look
    // at the link itself to refuse here.
    QTest::newRow("a dangling link") << u"conversation-0002.html"_s << true;
    QTest::newRow("search data") << u"search-data-001.js"_s << false;
    QTest::newRow("statistics") << u"statistics.html"_s << false;
    QTest::newRow("the pages' script") << u"conversation-page.js"_s << false;
}

void TestVellumineCli::export_refuses_existing_files()
{
    QFETCH(QString, existing);
    QFETCH(bool, dangling_link);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = QDir(dir.path()).filePath(existing);
    const QString elsewhere = dir.filePath(u"elsewhere.txt"_s);
    if (dangling_link) {
        // The link points at elsewhere.txt, which is never created by the test. If it appears
        // later, something was written through the link.
        QVERIFY(QFile::link(elsewhere, target));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A known content, so that the end of the test can tell whether the file was replaced.
        file.write("mine");
    }

    const Run refused = run({u"export"_s, m_small_export, dir.path()});
    QCOMPARE(refused.exit_code, 1);
    // The message must name the file in the way and the option that lifts the refusal.
    QVERIFY2(refused.err.contains(utf8(target)) && refused.err.contains("--force"),
             refused.err.constData());
    QCOMPARE(refused.out, QByteArray());
    // QDir::System is needed because Qt lists dangling links under it and not among the ordinary
    // files.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::System);
    QCOMPARE(files, QStringList{existing}); // nothing written besides
    QVERIFY(!QFileInfo::exists(elsewhere));

    const Run forced = run({u"export"_s, m_small_export, dir.path(), u"--force"_s});
    QCOMPARE(forced.exit_code, 0);
    // The index, 5 pages and their script, the search data and the statistics page.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 9);
    // After a forced export the name belongs to a regular file, whether it was a file or a link
    // before.
    QVERIFY(!QFileInfo(target).isSymLink());
    QVERIFY(!QFileInfo::exists(elsewhere)); // a link is replaced, not written through
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() != "mine"); // overwritten
}

void TestVellumineCli::export_copies_the_images_it_shows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString site = dir.filePath(u"site"_s);
    const Run result = run({u"export"_s, m_images_zip, site});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());

    // Opened on the same archive to read each original again, so that the copies can be compared
    // byte by byte.
    ExportImageFiles files(m_images_zip);
    QSet<QString> linked;
    for (const QString& name : QDir(site).entryList({u"conversation-*.html"_s}, QDir::Files)) {
        QFile page(QDir(site).filePath(name));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        // The application's own scheme means nothing to a browser, so no such address may be left
        // in an exported page.
        QVERIFY(!html.contains(u"vellumine:"_s));
        for (const QString& source : image_sources(html)) {
            // Relative, inside the site's images folder, named by the file ID.
            static const QRegularExpression copy(u"^images/(file[-_][A-Za-z0-9]+)\\.(png|webp)$"_s);
            const QRegularExpressionMatch match = copy.match(source);
            QVERIFY2(match.hasMatch(), qPrintable(source));
            QFile copied(QDir(site).filePath(source));
            QVERIFY2(copied.open(QIODevice::ReadOnly), qPrintable(source));
            // The byte array is kept in a variable because the view passed to read() refers to its
            // memory.
            const QByteArray id = match.captured(1).toLatin1();
            const auto original = files.read(std::string_view(id.constData(), id.size()));
            QVERIFY(original);
            QCOMPARE(copied.readAll(), original->bytes);
            linked.insert(source);
        }
    }
    // At least two different images are asked for, so the comparison of the two sets below is more
    // than a formality.
    QVERIFY(linked.size() >= 2);
    // Every copy is shown by some page, and nothing else is in the folder.
    QStringList copies = QDir(site + u"/images"_s).entryList(QDir::Files);
    for (QString& copy : copies)
        copy.prepend(u"images/"_s);
    // Equal sets show both directions at once: no copy without a page that shows it, and no link
    // without its copy.
    QCOMPARE(QSet<QString>(copies.begin(), copies.end()), linked);
}

void TestVellumineCli::export_replaces_linked_folders_data()
{
    // The row's folder becomes a symbolic link to an empty folder outside the site before the tool
    // runs.
    QTest::addColumn<QString>("linked"); // a folder of the site, made a link elsewhere
    QTest::addColumn<bool>("media");     // copies of recordings and attachments, not images
    QTest::newRow("images") << u"images"_s << false;
    QTest::newRow("audio") << u"audio"_s << true;
    QTest::newRow("attachments") << u"attachments"_s << true;
    QTest::newRow("mathjax") << u"mathjax"_s << false;
    // The link lies below real folders here, so it is not enough for the tool to look at the top
    // folder.
    QTest::newRow("a folder inside mathjax") << u"mathjax/es5/ui"_s << false;
}

void TestVellumineCli::export_replaces_linked_folders()
{
    QFETCH(QString, linked);
    QFETCH(bool, media);
    const QString export_file = media ? m_media_zip : m_images_zip;
    // Without a copy of MathJax in the build no such folder is written, so there is nothing that
    // could replace the link.
    if (linked.startsWith(u"mathjax"_s) && !build_has_mathjax())
        QSKIP("this build has no copy of MathJax");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    QVERIFY(QDir().mkpath(elsewhere));
    const QString site = dir.filePath(u"site"_s);
    const QString link = QDir(site).filePath(linked);
    // Creates the parents of the link as real folders: for "mathjax/es5/ui" these are the site,
    // mathjax and es5.
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(elsewhere, link));

    const Run refused = run({u"export"_s, export_file, site});
    QCOMPARE(refused.exit_code, 1);
    // The refusal names the site's top folder, so for "mathjax/es5/ui" the message is searched for
    // the path of "mathjax".
    const QString top = linked.section(u'/', 0, 0);
    QVERIFY2(refused.err.contains(utf8(QDir(site).filePath(top))) &&
                 refused.err.contains("--force"),
             refused.err.constData());
    // The refusal has to come before the first page is written.
    QCOMPARE(QDir(site).entryList(QDir::Files), QStringList());

    // Forced, the link is replaced by a folder and nothing is written through it.
    const Run forced = run({u"export"_s, export_file, site, u"--force"_s});
    QCOMPARE(forced.exit_code, 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    // Three facts together prove the replacement: the name is no link any more, the new folder has
    // content, and the old target received nothing.
    QVERIFY(!QDir(link).isEmpty());
    QVERIFY(QDir(elsewhere).isEmpty());
}

void TestVellumineCli::markdown_export_writes_notes_data()
{
    QTest::addColumn<QString>("export_file");
    QTest::addColumn<QStringList>("format"); // the option as given
    // The rows give the option both as two arguments and as one with an equals sign.
    QTest::newRow("hand-made records")
        << m_small_export << QStringList{u"--format"_s, u"markdown"_s};
    QTest::newRow("generated, citations and images")
        << m_images_zip << QStringList{u"--format=markdown"_s};
    QTest::newRow("generated, folds, cards, voice and attachments")
        << m_media_zip << QStringList{u"--format"_s, u"markdown"_s};
}

// What a notes app makes of the folder: every file a CommonMark text, the
// index linking every note newest first, each note the page's messages under
// the page's headers, and every relative link (images, recordings,
// attachments) a file of the folder.
void TestVellumineCli::markdown_export_writes_notes()
{
    QFETCH(QString, export_file);
    QFETCH(QStringList, format);
    const ExportReadResult loaded = read(export_file);
    QVERIFY(loaded.error.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(u"notes"_s);

    const Run result = run(QStringList{u"export"_s, export_file, folder} + format);
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray());

    // The library's function chooses the notes' names from the conversations; the folder must hold
    // exactly these and the index.
    const QStringList notes = MarkdownExport::file_names(loaded.conversations);
    QStringList expected = notes + QStringList{u"index.md"_s};
    expected.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
    const QStringList titles = titles_of(loaded.conversations);

    // Reads a file of the folder with a notes app's parse, its front matter
    // taken off; checks that every relative destination names a file inside.
    const auto read_note = [&](const QString& name) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return markdown_outline::Outline{};
        std::string text = file.readAll().toStdString();
        // The search starts after the opening line and the cut includes the closing one. For
        // "---", title: "T" and "---" on three lines the match is at 14, so 19 characters go and
        // the note's heading comes first. A file without front matter is left whole.
        if (text.starts_with("---\n"))
            text.erase(0, text.find("\n---\n", 4) + 5);
        markdown_outline::Outline outline =
            markdown_outline::read(text, markdown_outline::NOTE_FLAGS);
        // Every relative address is decoded and resolved against the folder. cleanPath removes any
        // "..", so a path that leads out of the folder fails the prefix check. Addresses with a
        // scheme, such as web links, are skipped.
        for (const std::string& destination : outline.destinations) {
            const QString path = QUrl::fromPercentEncoding(QByteArray::fromStdString(destination));
            if (QUrl(path).scheme().isEmpty()) {
                const QString target = QDir::cleanPath(QDir(folder).filePath(path));
                // A bad link is reported by clearing `parsed`, so the callers have a single
                // condition to check for each file.
                if (!target.startsWith(folder + u'/') || !QFileInfo(target).isFile())
                    outline.parsed = false;
            }
        }
        return outline;
    };

    const markdown_outline::Outline index = read_note(u"index.md"_s);
    QVERIFY(index.parsed);
    // The list under the heading, then the figures of the statistics page,
    // whose longest conversations link their notes once more.
    QCOMPARE(index.sections.size(), std::size_t(7));
    QCOMPARE(index.sections.at(1).heading, std::string("ChatGPT Conversations"));
    QCOMPARE(index.sections.at(2).heading, std::string("Statistics"));
    QCOMPARE(index.sections.at(6).heading, std::string("Longest conversations"));
    QStringList destinations;
    for (const std::string& destination : index.destinations)
        destinations << QString::fromStdString(destination);
    QStringList longest;
    // The statistics name a conversation by its index in the loaded list, which is also its
    // position among the notes.
    for (const ExportStatistics::Conversation& conversation :
         StatisticsCalculator::calculate(loaded.conversations).longest)
        longest << notes.at(qsizetype(conversation.index));
    QCOMPARE(destinations, notes + longest); // the list newest first, each linked once
    // The list has one title per line, so splitting the section's text must give the titles in
    // order. It also shows that no title breaks its line.
    QCOMPARE(QString::fromStdString(index.sections.at(1).text).split(u'\n'), titles);

    // The files are copied as the tool copies them, to the same names.
    QTemporaryDir scratch;
    const ExportFolder scratch_folder(scratch.path());
    ExportFiles export_files(export_file);
    MediaCopier copies(export_files, scratch_folder);
    QSet<QString> kinds_linked;
    // Only a summary without further tags is accepted as the opening of a fold, so a tag typed in
    // a conversation cannot pass as one.
    static const QRegularExpression fold_open(u"^<details><summary>[^<>]*</summary>$"_s);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const markdown_outline::Outline note = read_note(notes.at(i));
        QVERIFY2(note.parsed, qPrintable(notes.at(i)));
        // The folds' tags are a note's only raw HTML.
        for (const std::string& html : note.html) {
            const QString text = QString::fromStdString(html);
            QVERIFY2(fold_open.match(text).hasMatch() || text == u"</details>"_s, qPrintable(text));
        }
        // The copier serves as the linker for images and as the one for recordings and
        // attachments, hence the same object twice. It is kept across all notes, in list order, so
        // names are handed out in the tool's order.
        const std::vector<NoteItem> items = MarkdownNote::items_of(
            loaded.conversations[static_cast<std::size_t>(i)].value(), &copies, &copies);
        QStringList headings;
        for (const markdown_outline::Section& section : note.sections) {
            // A message can hold level 2 headings of its own, so only those that begin like a
            // message header are collected.
            if (section.level == 2 &&
                (section.heading.starts_with("You ") || section.heading.starts_with("ChatGPT ")))
                headings << QString::fromStdString(section.heading);
        }
        QStringList expected_headings;
        for (const NoteItem& item : items) {
            // Items of other kinds, such as notices and folds, have no message header and are left
            // out of the expected list.
            if (item.kind == NoteItem::Kind::MESSAGE)
                expected_headings << item.heading;
        }
        QCOMPARE(headings, expected_headings);
        // The copies are the only destinations of these messages that lie in
        // the folder: each item's images, recordings and attachments, folds'
        // entries after their fold.
        std::vector<std::string> expected_copies;
        // A std::function because the lambda calls itself for the entries of a fold, which a plain
        // lambda cannot do by its own name.
        const std::function<void(const std::vector<NoteItem>&)> collect =
            [&](const std::vector<NoteItem>& list) {
                for (const NoteItem& item : list) {
                    expected_copies.insert(expected_copies.end(), item.images.begin(),
                                           item.images.end());
                    expected_copies.insert(expected_copies.end(), item.recordings.begin(),
                                           item.recordings.end());
                    for (const NoteAttachment& attachment : item.attachments) {
                        // An attachment without an address is not held by the export. The note has
                        // no link to it, so it adds nothing to the expected copies.
                        if (!attachment.address.empty())
                            expected_copies.push_back(attachment.address);
                    }
                    collect(item.entries);
                }
            };
        collect(items);
        std::vector<std::string> linked_copies;
        for (const std::string& destination : note.destinations) {
            for (const QString& folder : MediaCopier::folders()) {
                // A destination counts as a copy when it starts with one of the copier's folders.
                // Web links and others are passed over.
                if (QString::fromStdString(destination).startsWith(folder + u'/')) {
                    linked_copies.push_back(destination);
                    kinds_linked.insert(folder);
                }
            }
        }
        // Vectors are compared, not sets, so the order of the links within a note and any repeated
        // link have to agree as well.
        QCOMPARE(linked_copies, expected_copies);
    }
    // Each kind that the export holds is linked, and copied into its folder.
    const QStringList kinds = export_file == m_images_zip ? QStringList{u"images"_s}
                              : export_file == m_media_zip
                                  ? QStringList{u"audio"_s, u"attachments"_s}
                                  : QStringList{};
    for (const QString& kind : kinds) {
        // The comparison above would also hold if a kind never occurred, so each kind that the
        // export was generated with must have been seen at least once.
        QVERIFY2(kinds_linked.contains(kind), qPrintable(kind));
        QVERIFY(!QDir(folder + u'/' + kind).isEmpty());
    }
}

void TestVellumineCli::markdown_times_follow_tz()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A POSIX zone one hour ahead of UTC, which needs no time-zone database.
    const Run result =
        run({u"export"_s, m_small_export, dir.path(), u"--format"_s, u"markdown"_s}, "XXX-1");
    QCOMPARE(result.exit_code, 0);
    // The note is named after its title, with the spaces turned into hyphens.
    QFile note(dir.filePath(u"Magnets-and-fields.md"_s));
    QVERIFY(note.open(QIODevice::ReadOnly));
    const QByteArray text = note.readAll();
    // The front matter gives the local time with its offset. The hand-made record has neither
    // update time, ID nor model, so these lines are absent.
    QVERIFY2(text.startsWith("---\ntitle: \"Magnets and fields\"\n"
                             "created: 2023-11-14T23:13:20+01:00\n---\n"),
             text.constData());
    // The message header follows the same zone as the front matter, 23:13:20 for 22:13:20 UTC.
    QVERIFY(text.contains("\n## You 14/11/2023 @ 23:13:20\n"));
}

void TestVellumineCli::markdown_export_refuses_existing_files_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("index") << u"index.md"_s;
    QTest::newRow("a note") << u"Magnets-and-fields.md"_s;
    // The folders for copies are refused even when empty, and even though this export has no
    // images, recordings or attachments to put there.
    QTest::newRow("the images folder") << u"images"_s;
    QTest::newRow("the audio folder") << u"audio"_s;
    QTest::newRow("the attachments folder") << u"attachments"_s;
}

void TestVellumineCli::markdown_export_refuses_existing_files()
{
    QFETCH(QString, existing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = QDir(dir.path()).filePath(existing);
    // The name decides what is set up: a file for the names ending in .md, a folder for the
    // others.
    if (!existing.endsWith(u".md"_s)) {
        QVERIFY(QDir().mkpath(target));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    const QStringList arguments{u"export"_s, m_small_export, dir.path(), u"--format"_s,
                                u"markdown"_s};
    const Run refused = run(arguments);
    QCOMPARE(refused.exit_code, 1);
    QCOMPARE(refused.out, QByteArray());
    // The complete message is compared, so the tool must name the path in the way and write
    // nothing else to standard error.
    QCOMPARE(refused.err,
             utf8(u"%1 exists already; nothing was written (use --force to overwrite).\n"_s.arg(
                 target)));
    // Folders are listed too, so a copy folder created before the refusal would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{existing});

    const Run forced = run(arguments + QStringList{u"--force"_s});
    QCOMPARE(forced.exit_code, 0);
    // Counts the Markdown files alone, because in some rows a folder of copies was there before.
    // Five notes and the index make 6.
    QCOMPARE(QDir(dir.path()).entryList({u"*.md"_s}, QDir::Files).size(), 6); // index, 5 notes
}

void TestVellumineCli::page_links_recordings_and_attachments_as_the_window_does()
{
    const ExportReadResult loaded = read(m_media_zip);
    QVERIFY(loaded.error.isEmpty());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    SchemeImages window_images(m_media_zip);
    SchemeMedia window_media(m_media_zip);
    int index = -1;
    QString expected;
    // Looks for the first conversation whose page has both a recording and an attachment, so that
    // one run of the tool covers both kinds.
    for (std::size_t i = 0; i < loaded.conversations.size() && index < 0; ++i) {
        const QString page = renderer.render_conversation(loaded.conversations[i].value(), {},
                                                          &window_images, &window_media);
        if (page.contains(u"<audio "_s) && page.contains(u"<a class=\"attachment\""_s)) {
            index = int(i);
            expected = page;
        }
    }
    QVERIFY2(index >= 0, "the generator wrote no conversation with a recording and an attachment");

    const Run result = run({u"page"_s, m_media_zip, QString::number(index)});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(QString::fromUtf8(result.out), expected);
    // The equality above would hold for any form of address. These checks pin the scheme, the kind
    // and the beginning of the file ID.
    for (const QString& source : attribute_values(expected, u"audio"_s, u"src"_s))
        QVERIFY2(source.startsWith(u"vellumine://audio/file_"_s), qPrintable(source));
    const QStringList chips = attribute_values(expected, u"a class=\"attachment\""_s, u"href"_s);
    // The loop below checks nothing when the list is empty, so at least one attachment link is
    // asked for first.
    QVERIFY(!chips.isEmpty());
    for (const QString& chip : chips)
        QVERIFY2(chip.startsWith(u"vellumine://attachment/file-"_s), qPrintable(chip));
}

void TestVellumineCli::export_copies_the_recordings_and_attachments_it_shows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString site = dir.filePath(u"site"_s);
    const Run result = run({u"export"_s, m_media_zip, site});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());

    ExportFiles files(m_media_zip);
    // One set of links for each kind, at the same index as the kind's entry in `kinds`.
    QSet<QString> linked[2];
    // What sets the two kinds apart: where the page holds the link, what the copy's address looks
    // like and how the original is looked up. The rest of the test is shared.
    struct Kind
    {
        QString element;
        QString attribute;
        QRegularExpression copy; // relative, inside the kind's folder, named by the file ID
        ExportFiles::Kind kind;
    };
    // The first capture of each pattern is the file ID that reads the original. A recording is
    // named by its ID alone, while an attachment's name goes on after the ID with a hyphen and
    // more text.
    const Kind kinds[2]{
        {u"audio"_s, u"src"_s, QRegularExpression(u"^audio/(file_[0-9a-f]+)\\.wav$"_s),
         ExportFiles::Kind::AUDIO},
        {u"a class=\"attachment\""_s, u"href"_s,
         QRegularExpression(u"^attachments/(file-[A-Za-z0-9]+)-[A-Za-z0-9._-]+\\.pdf$"_s),
         ExportFiles::Kind::ATTACHMENT},
    };
    for (const QString& name : QDir(site).entryList({u"conversation-*.html"_s}, QDir::Files)) {
        QFile page(QDir(site).filePath(name));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(!html.contains(u"vellumine:"_s));
        for (int k = 0; k < 2; ++k) {
            for (const QString& link :
                 attribute_values(html, kinds[k].element, kinds[k].attribute)) {
                const QRegularExpressionMatch match = kinds[k].copy.match(link);
                // An address in another form fails here, before it is used to build a path.
                QVERIFY2(match.hasMatch(), qPrintable(link));
                QFile copied(QDir(site).filePath(link));
                QVERIFY2(copied.open(QIODevice::ReadOnly), qPrintable(link));
                const QByteArray id = match.captured(1).toLatin1();
                const auto original =
                    files.read(kinds[k].kind, std::string_view(id.constData(), id.size()));
                // The ID taken from the copy's name must lead back to a file of the export, and
                // the bytes of both must be the same.
                QVERIFY(original);
                QCOMPARE(copied.readAll(), original->bytes);
                linked[k].insert(link);
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        // Both kinds have to occur, or the comparison of two empty sets would pass.
        QVERIFY(!linked[k].isEmpty());
        // Every copy is linked by some page, and nothing else is in its folder.
        const QString folder = k == 0 ? u"audio"_s : u"attachments"_s;
        QStringList copies = QDir(site + u'/' + folder).entryList(QDir::Files);
        for (QString& copy : copies)
            copy.prepend(folder + u'/');
        QCOMPARE(QSet<QString>(copies.begin(), copies.end()), linked[k]);
    }
}

void TestVellumineCli::several_exports_read_as_one_data()
{
    // The command line is put together from three parts, so the same row can be run once with
    // several exports and once with the single merged one.
    QTest::addColumn<QStringList>("command"); // with the options before the exports
    QTest::addColumn<QStringList>("exports");
    QTest::addColumn<QStringList>("last"); // the command's own argument, after the exports
    QTest::addColumn<QString>("merged");   // one export that holds the kept copies

    // Both orders are used, because the later update time must decide which copy is kept, not the
    // position on the command line.
    const QStringList older_first{m_older_export, m_newer_export};
    const QStringList newer_first{m_newer_export, m_older_export};
    QTest::newRow("list, the newer export last")
        << QStringList{u"list"_s} << older_first << QStringList{} << m_merged_export;
    QTest::newRow("list, the newer export first")
        << QStringList{u"list"_s} << newer_first << QStringList{} << m_merged_export;
    // The two copies have the same update time, so here the position does decide: the export named
    // last wins. The next row swaps them and expects the other title.
    QTest::newRow("list, a tie goes to the export named later")
        << QStringList{u"list"_s} << QStringList{m_tie_first, m_tie_second} << QStringList{}
        << m_tie_second;
    QTest::newRow("list, a tie the other way round")
        << QStringList{u"list"_s} << QStringList{m_tie_second, m_tie_first} << QStringList{}
        << m_tie_first;
    // The emptied copy is the latest and displaces the garden's older one before conversations
    // without text are dropped. The older text must not come back in its place.
    QTest::newRow("list, a later copy without text leaves the conversation out")
        << QStringList{u"list"_s} << QStringList{m_older_export, m_emptied_export} << QStringList{}
        << m_without_garden;
    QTest::newRow("list, the later copy without text named first")
        << QStringList{u"list"_s} << QStringList{m_emptied_export, m_older_export} << QStringList{}
        << m_without_garden;
    // The figures must count the garden's and the bread's conversations once each, with the
    // messages of their later copies.
    QTest::newRow("stats") << QStringList{u"stats"_s} << older_first << QStringList{}
                           << m_merged_export;
    // Both copies of the garden's conversation hold the word; one is found.
    QTest::newRow("search") << QStringList{u"search"_s} << newer_first << QStringList{u"garden"_s}
                            << m_merged_export;
    // Index 1 is the garden's conversation, and the word "plum" stands only in its later copy, so
    // the page shows which one was kept.
    QTest::newRow("page, an updated conversation")
        << QStringList{u"page"_s, u"--query"_s, u"plum"_s} << older_first << QStringList{u"1"_s}
        << m_merged_export;
    // Index 3 is the conversation that only the older export holds.
    QTest::newRow("page, one kept from the older export")
        << QStringList{u"page"_s} << newer_first << QStringList{u"3"_s} << m_merged_export;
}

// Several exports print what one export of the kept copies prints.
void TestVellumineCli::several_exports_read_as_one()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, exports);
    QFETCH(QStringList, last);
    QFETCH(QString, merged);

    // The expected output comes from the tool itself, run on the merged export. The test thus
    // checks the merging alone and leaves the form of the output to the others.
    const Run expected = run(command + QStringList{merged} + last);
    QCOMPARE(expected.exit_code, 0);
    QCOMPARE(expected.err, QByteArray());

    const Run result = run(command + exports + last);
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, expected.out);
}

// The images of the second export appear in the pages as they do when it is
// read alone.
void TestVellumineCli::page_links_the_files_of_every_export()
{
    // The export with the images comes second, so the tool has to look for files beyond the first
    // export.
    const QStringList exports{m_small_export, m_images_zip};
    const ExportReadResult loaded = read(exports);
    QVERIFY(loaded.error.isEmpty());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    // The linker knows the second export alone, which is enough because the hand-made
    // conversations refer to no images.
    SchemeImages window_images(m_images_zip);
    int index = -1;
    QString expected;
    for (std::size_t i = 0; i < loaded.conversations.size() && index < 0; ++i) {
        const QString page =
            renderer.render_conversation(loaded.conversations[i].value(), {}, &window_images);
        if (page.contains(u"<img src=\"vellumine://image/"_s)) {
            index = int(i);
            expected = page;
        }
    }
    QVERIFY2(index >= 0, "the generator wrote no conversation with an image");

    // The index belongs to the merged list of both exports and is valid only with the exports in
    // the same order as loaded above.
    const Run result = run(QStringList{u"page"_s} + exports + QStringList{QString::number(index)});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(QString::fromUtf8(result.out), expected);
}

void TestVellumineCli::arguments_parse_data()
{
    using Command = CommandLine::Command;
    QTest::addColumn<QStringList>("arguments");
    // The command is passed as an int, because the enumeration would first have to be registered
    // as a meta type to be used as a column.
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("export_paths");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("output_dir");
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<bool>("force");

    const QString a = u"2024.zip"_s;
    const QString b = u"2025/conversations.json"_s;
    const QString c = u"chatgpt_archive_7.zip"_s;
    QTest::newRow("list, one export")
        << QStringList{u"list"_s, a} << int(Command::LIST) << QStringList{a} << QString()
        << QString() << QString() << false << false;
    QTest::newRow("list, several exports")
        << QStringList{u"list"_s, a, b, c} << int(Command::LIST) << QStringList{a, b, c}
        << QString() << QString() << QString() << false << false;
    // The parser keeps a path that is named twice. Copies of one conversation are a matter for the
    // loader.
    QTest::newRow("list, one export named twice")
        << QStringList{u"list"_s, a, a} << int(Command::LIST) << QStringList{a, a} << QString()
        << QString() << QString() << false << false;
    QTest::newRow("stats, one export")
        << QStringList{u"stats"_s, b} << int(Command::STATS) << QStringList{b} << QString()
        << QString() << QString() << false << false;
    QTest::newRow("stats, several exports")
        << QStringList{u"stats"_s, c, a} << int(Command::STATS) << QStringList{c, a} << QString()
        << QString() << QString() << false << false;
    QTest::newRow("search, several exports and the query")
        << QStringList{u"search"_s, a, b, u"magnet"_s} << int(Command::SEARCH) << QStringList{a, b}
        << u"magnet"_s << QString() << QString() << false << false;
    // The last argument is the query even when it names a file.
    QTest::newRow("search, a query that looks like an export")
        << QStringList{u"search"_s, a, b} << int(Command::SEARCH) << QStringList{a} << b
        << QString() << QString() << false << false;
    // After "--" an argument that begins with a dash is taken as it stands, so "-x" becomes the
    // query and not an unknown option.
    QTest::newRow("search, a dashed query after --")
        << QStringList{u"search"_s, a, b, u"--"_s, u"-x"_s} << int(Command::SEARCH)
        << QStringList{a, b} << u"-x"_s << QString() << QString() << false << false;
    QTest::newRow("page, several exports and the index")
        << QStringList{u"page"_s, a, b, c, u"12"_s} << int(Command::PAGE) << QStringList{a, b, c}
        << QString() << u"12"_s << QString() << false << false;
    // The option takes the argument after it, so "field" is not counted as an export. What is left
    // is two exports and the index.
    QTest::newRow("page, --query before the exports")
        << QStringList{u"page"_s, u"--query"_s, u"field"_s, a, b, u"0"_s} << int(Command::PAGE)
        << QStringList{a, b} << u"field"_s << u"0"_s << QString() << false << false;
    QTest::newRow("page, --query= between the exports")
        << QStringList{u"page"_s, a, u"--query=field"_s, b, u"3"_s} << int(Command::PAGE)
        << QStringList{a, b} << u"field"_s << u"3"_s << QString() << false << false;
    QTest::newRow("page, --query after the index")
        << QStringList{u"page"_s, a, b, u"3"_s, u"--query"_s, u"field"_s} << int(Command::PAGE)
        << QStringList{a, b} << u"field"_s << u"3"_s << QString() << false << false;
    QTest::newRow("export, several exports and the folder")
        << QStringList{u"export"_s, a, b, u"my-chats"_s} << int(Command::EXPORT)
        << QStringList{a, b} << QString() << QString() << u"my-chats"_s << false << false;
    // Options may stand between the exports. Once they and their values are taken out, the last
    // argument is the folder and those before it are the exports in their order.
    QTest::newRow("export, options between the exports")
        << QStringList{u"export"_s,   a, u"--force"_s, b, u"--format"_s,
                       u"markdown"_s, c, u"my-notes"_s}
        << int(Command::EXPORT) << QStringList{a, b, c} << QString() << QString() << u"my-notes"_s
        << true << true;
    QTest::newRow("export, options after the folder")
        << QStringList{u"export"_s, a, b, u"my-notes"_s, u"--format=markdown"_s}
        << int(Command::EXPORT) << QStringList{a, b} << QString() << QString() << u"my-notes"_s
        << true << false;
    // Everything after "--" is positional, so "-old.zip" is an export, while --force before it
    // still counts as an option.
    QTest::newRow("export, a dashed export after --")
        << QStringList{u"export"_s, u"--force"_s, u"--"_s, u"-old.zip"_s, a, u"out"_s}
        << int(Command::EXPORT) << QStringList{u"-old.zip"_s, a} << QString() << QString()
        << u"out"_s << false << true;
}

void TestVellumineCli::arguments_parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, command);
    QFETCH(QStringList, export_paths);
    QFETCH(QString, query);
    QFETCH(QString, index);
    QFETCH(QString, output_dir);
    QFETCH(bool, markdown);
    QFETCH(bool, force);

    QString error;
    const std::optional<CommandLine> parsed = CommandLine::parse(arguments, &error);
    // On failure the parser's own message is shown as the reason, which says more than a missing
    // value would.
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(int(parsed->command), command);
    QCOMPARE(parsed->export_paths, export_paths);
    QCOMPARE(parsed->query, query);
    // The parsed index is still text, so the rows compare "12" and not a number.
    QCOMPARE(parsed->index, index);
    QCOMPARE(parsed->output_dir, output_dir);
    // The format has two values, HTML and Markdown, so one flag per row is enough to tell them
    // apart.
    QCOMPARE(parsed->format == CommandLine::Format::MARKDOWN, markdown);
    QCOMPARE(parsed->force, force);
}

void TestVellumineCli::arguments_refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const QString a = u"2024.zip"_s;
    QTest::newRow("list without an export")
        << QStringList{u"list"_s} << u"list takes one or more exports, none given."_s;
    // The "--" itself is not an argument, so nothing is left to serve as an export.
    QTest::newRow("stats with an option alone")
        << QStringList{u"stats"_s, u"--"_s} << u"stats takes one or more exports, none given."_s;
    // The last argument is the query, so a single one leaves no export. The message counts what
    // was given, here 1.
    QTest::newRow("search with a single argument")
        << QStringList{u"search"_s, a}
        << u"search takes one or more exports and then QUERY, 1 argument(s) given."_s;
    // The option and its value do not count, which leaves "0" as the one argument.
    QTest::newRow("page with its index alone")
        << QStringList{u"page"_s, u"--query"_s, u"x"_s, u"0"_s}
        << u"page takes one or more exports and then INDEX, 1 argument(s) given."_s;
    QTest::newRow("export with options alone")
        << QStringList{u"export"_s, u"--force"_s}
        << u"export takes one or more exports and then DIR, 0 argument(s) given."_s;
    // The option belongs to the page and search side of the tool at most, so list refuses it by
    // name, wherever it stands among the exports.
    QTest::newRow("an option of another command between the exports")
        << QStringList{u"list"_s, a, u"--query"_s, u"x"_s, u"2025.zip"_s}
        << u"Unknown option \"--query\" for list."_s;
}

void TestVellumineCli::arguments_refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QString given;
    // A refused command line gives no value and puts its reason into the string passed in. The
    // whole text is compared.
    QVERIFY(!CommandLine::parse(arguments, &given));
    QCOMPARE(given, error);
}

void TestVellumineCli::help_prints_usage_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("--help") << u"--help"_s;
    QTest::newRow("-h") << u"-h"_s;
    QTest::newRow("help") << u"help"_s;
}

void TestVellumineCli::help_prints_usage()
{
    QFETCH(QString, argument);
    // A usage error prints its message, a blank line and then the same usage.
    const Run refused = run({u"show"_s});
    QCOMPARE(refused.exit_code, 2);
    const qsizetype usage_at = refused.err.indexOf("\n\nUsage:");
    QVERIFY(usage_at > 0);
    // Skips the two line ends before "Usage:" and drops the last one, since the error output ends
    // with one line end more than the help does.
    const QByteArray usage = refused.err.mid(usage_at + 2).chopped(1);

    const Run result = run({argument});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, usage);
}

void TestVellumineCli::version_prints_project_version()
{
    const Run result = run({u"--version"_s});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.err, QByteArray());
    // The version comes from the build as a string literal and is joined to its neighbours by the
    // compiler, so no run-time formatting is involved.
    QCOMPARE(result.out, QByteArray("vellumine-cli " VELLUMINE_VERSION "\n"));
}

void TestVellumineCli::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    // When this list is not empty, standard error must equal the loader's own text for these
    // exports and `message` is not used.
    QTest::addColumn<QStringList>("failed_load"); // the exports whose loader text is expected
    QTest::addColumn<QByteArray>("message");      // else: a part of standard error

    const QString missing = m_dir.filePath(u"missing.json"_s);
    // write_export supplies the path and an empty array, and the block below replaces the content
    // with JSON that breaks off in the middle.
    const QString broken = write_export(u"broken.json"_s, {});
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[{\"title\": ");
    }
    // Valid JSON, but a number at the top level and not a list of conversations.
    const QString number = m_dir.filePath(u"number.json"_s);
    {
        QFile file(number);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("42");
    }
    // An export with no conversations loads without an error; it serves the row that asks for a
    // page of an empty list.
    const QString empty = write_export(u"empty.json"_s, {});

    // Rows with exit code 1 are exports that could not be loaded. Code 2 marks a command line that
    // is wrong in itself or asks for an index that does not exist.
    QTest::newRow("missing file") << QStringList{u"list"_s, missing} << 1 << QStringList{missing}
                                  << QByteArray();
    QTest::newRow("broken json") << QStringList{u"search"_s, broken, u"x"_s} << 1
                                 << QStringList{broken} << QByteArray();
    QTest::newRow("top-level number")
        << QStringList{u"page"_s, number, u"0"_s} << 1 << QStringList{number} << QByteArray();
    QTest::newRow("missing file, stats")
        << QStringList{u"stats"_s, missing} << 1 << QStringList{missing} << QByteArray();
    QTest::newRow("broken json, stats")
        << QStringList{u"stats"_s, broken} << 1 << QStringList{broken} << QByteArray();
    QTest::newRow("stats without export")
        << QStringList{u"stats"_s} << 2 << QStringList() << QByteArray("Usage:");
    QTest::newRow("--query for stats")
        << QStringList{u"stats"_s, m_small_export, u"--query"_s, u"x"_s} << 2 << QStringList()
        << QByteArray("Usage:");
    QTest::newRow("missing file, export")
        << QStringList{u"export"_s, missing, m_dir.filePath(u"never"_s)} << 1
        << QStringList{missing} << QByteArray();
    // All exports of the command are listed, not the missing one alone, because the expected text
    // comes from loading them together.
    QTest::newRow("missing second export") << QStringList{u"list"_s, m_small_export, missing} << 1
                                           << QStringList{m_small_export, missing} << QByteArray();
    QTest::newRow("broken first export, search")
        << QStringList{u"search"_s, broken, m_small_export, u"x"_s} << 1
        << QStringList{broken, m_small_export} << QByteArray();
    QTest::newRow("missing export among several, export")
        << QStringList{u"export"_s, m_small_export, missing, m_generated_zip,
                       m_dir.filePath(u"never"_s)}
        << 1 << QStringList{m_small_export, missing, m_generated_zip} << QByteArray();
    QTest::newRow("export with a single argument")
        << QStringList{u"export"_s, m_small_export} << 2 << QStringList()
        << QByteArray("export takes one or more exports and then DIR, 1 argument(s) given.");
    // The two exports hold 5 and 6 conversations, so the indexes run from 0 to 10 and 11 is the
    // first one outside.
    QTest::newRow("index past the end of several exports")
        << QStringList{u"page"_s, m_small_export, m_generated_export, u"11"_s} << 2 << QStringList()
        << QByteArray("outside the list");
    QTest::newRow("no arguments") << QStringList{} << 2 << QStringList() << QByteArray("Usage:");
    QTest::newRow("unknown command")
        << QStringList{u"show"_s, m_small_export} << 2 << QStringList() << QByteArray("Usage:");
    QTest::newRow("search without query")
        << QStringList{u"search"_s, m_small_export} << 2 << QStringList() << QByteArray("Usage:");
    QTest::newRow("page without index")
        << QStringList{u"page"_s, m_small_export} << 2 << QStringList() << QByteArray("Usage:");
    QTest::newRow("--query without value")
        << QStringList{u"page"_s, m_small_export, u"0"_s, u"--query"_s} << 2 << QStringList()
        << QByteArray("Usage:");
    QTest::newRow("--format for list")
        << QStringList{u"list"_s, m_small_export, u"--format"_s, u"html"_s} << 2 << QStringList()
        << QByteArray("Usage:");
    QTest::newRow("--format of another kind")
        << QStringList{u"export"_s, m_small_export, m_dir.filePath(u"never"_s), u"--format=pdf"_s}
        << 2 << QStringList() << QByteArray("--format takes html or markdown, not \"pdf\".");
    QTest::newRow("--format twice")
        << QStringList{u"export"_s,   m_small_export, m_dir.filePath(u"never"_s),
                       u"--format"_s, u"html"_s,      u"--format=markdown"_s}
        << 2 << QStringList() << QByteArray("--format is given twice.");
    QTest::newRow("--format without value")
        << QStringList{u"export"_s, m_small_export, m_dir.filePath(u"never"_s), u"--format"_s} << 2
        << QStringList() << QByteArray("--format needs a value.");
    QTest::newRow("--force for list") << QStringList{u"list"_s, m_small_export, u"--force"_s} << 2
                                      << QStringList() << QByteArray("Usage:");
    QTest::newRow("unknown option") << QStringList{u"search"_s, m_small_export, u"--regex"_s} << 2
                                    << QStringList() << QByteArray("Usage:");
    QTest::newRow("--version with an export") << QStringList{u"--version"_s, m_small_export} << 2
                                              << QStringList() << QByteArray("Usage:");
    QTest::newRow("--version after a command")
        << QStringList{u"list"_s, m_small_export, u"--version"_s} << 2 << QStringList()
        << QByteArray("Usage:");
    // With 5 conversations the last index is 4, so 5 tests the exact limit.
    QTest::newRow("index past the end") << QStringList{u"page"_s, m_small_export, u"5"_s} << 2
                                        << QStringList() << QByteArray("outside the list");
    // The number does not fit into 64 bits. It must still be reported as outside the list, not as
    // something that is no number.
    QTest::newRow("index far past the end")
        << QStringList{u"page"_s, m_small_export, u"99999999999999999999999"_s} << 2
        << QStringList() << QByteArray("outside the list");
    QTest::newRow("index in an empty list") << QStringList{u"page"_s, empty, u"0"_s} << 2
                                            << QStringList() << QByteArray("no conversations");
    QTest::newRow("index not a number")
        << QStringList{u"page"_s, m_small_export, u"first"_s} << 2 << QStringList()
        << QByteArray("INDEX must be a whole number");
    // The "--" is needed for "-1" to arrive as the index; without it the argument would be read as
    // an option.
    QTest::newRow("negative index") << QStringList{u"page"_s, m_small_export, u"--"_s, u"-1"_s} << 2
                                    << QStringList() << QByteArray("INDEX must be a whole number");
}

void TestVellumineCli::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QStringList, failed_load);
    QFETCH(QByteArray, message);

    const Run result = run(arguments);
    QCOMPARE(result.exit_code, exit_code);
    // A failed command prints nothing on standard output, so a script reading it gets no partial
    // result.
    QCOMPARE(result.out, QByteArray());
    if (!failed_load.isEmpty()) {
        // The same exports are loaded through the library, and the tool must pass on that error
        // unchanged with one line end added.
        const QString error = read(failed_load).error;
        QVERIFY(!error.isEmpty());
        QCOMPARE(result.err, utf8(error + u'\n'));
    } else {
        QVERIFY2(result.err.contains(message), result.err.constData());
    }
    // Several rows name this folder as their output. It must not have been created by any of them,
    // since they fail before writing starts.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(u"never"_s)));
}

// QTest needs no window system here, as the tool is driven as a process and pages are compared as
// text.
QTEST_GUILESS_MAIN(TestVellumineCli)
#include "test_vellumine_cli.moc"
