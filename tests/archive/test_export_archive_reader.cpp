/*
 * Checks which exports ExportArchiveReader::read_parts finds in a ZIP archive, in what order it
 * gives their documents, and which error it raises when it cannot. Each data row builds an archive
 * in memory, often with whole archives as its members, and pairs it with the titles expected or
 * with an error. The test opens those bytes and reads them once in each parsing mode, so both
 * modes must meet the same expectation. Documents are compared by their titles alone, so titles
 * within a row have to differ for a wrong order or source to show.
 */
#include "ExportArchiveReader.h"
#include "ExportFixtures.h"
#include "ExportLoadError.h"
#include "HandMadeZip.h"
#include "ZipArchive.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Members = QList<fixtures::Member>;

// The view borrows the bytes: the QByteArray has to outlive whatever reads through it.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// An export of one conversation per title.
QByteArray export_of(const QList<QByteArray>& titles, bool stored = true)
{
    QList<QByteArray> conversations;
    for (const QByteArray& title : titles)
        conversations << fixtures::conversation(title, "1");
    // Stored by default, so a title stands in the archive's bytes as written; the damaged-member
    // row relies on this to find "Damaged" and change it in place.
    return fixtures::zip_archive({{"conversations.json", fixtures::array(conversations), !stored}});
}

// There is no conversations.json member, so the conversations can be reached only through the
// manifest. Both shards together make one document, which titles_of gives as the single line
// "S1,S2".
QByteArray sharded_export_of(const QByteArray& first, const QByteArray& second)
{
    return fixtures::zip_archive(
        {{"export_manifest.json",
          R"({"logical_files":{"conversations.json":{"files":["c-1.json","c-2.json"]}}})"},
         {"c-1.json", fixtures::array({fixtures::conversation(first, "1")})},
         {"c-2.json", fixtures::array({fixtures::conversation(second, "1")})}});
}

// An archive with no conversations, which must not be taken for a part. The length 13 counts eight
// signature bytes and the five of "image".
QByteArray files_archive()
{
    return fixtures::zip_archive({{"file-Abc123.dat", QByteArray("\x89PNG\r\n\x1A\nimage", 13)},
                                  {"conversation_asset_file_names.json",
                                   R"({"file-Abc123.dat":"dalle-generations/a.webp"})"}});
}

// Beside the parts, what an account archive from the Privacy Portal holds.
Members account_archive(const Members& nested)
{
    Members members{{"report.html", "<html>report</html>"},
                    {"Financial/", {}},
                    {"Financial/invoices.csv", "a,b\n"},
                    {"User Profile/profile.json", R"({"name":"x"})"}};
    // Nested archives keep the order a row lists them in, so a row can put them in the wrong order
    // on purpose.
    members += nested;
    return members;
}

// One line per document: its conversations' titles, joined by ",".
QStringList titles_of(const std::vector<RecordDocumentPtr>& documents)
{
    QStringList lines;
    for (const RecordDocumentPtr& document : documents) {
        // A document of the wrong shape becomes a line of its own, so the comparison fails with a
        // readable difference.
        if (!document->root().is_array()) {
            lines << u"(not an array)"_s;
            continue;
        }
        QStringList titles;
        for (const RecordView record : document->root().elements()) {
            const std::optional<std::string_view> title = record.find("title").if_string();
            titles << (title
                           ? QString::fromUtf8(title->data(), static_cast<qsizetype>(title->size()))
                           : u"(no title)"_s);
        }
        lines << titles.join(u',');
    }
    return lines;
}

} // namespace

class TestExportArchiveReader final : public QObject
{
    Q_OBJECT

private slots:
    void reads_parts_data();
    void reads_parts();
};

void TestExportArchiveReader::reads_parts_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("documents"); // each document's titles
    // The start of the message after ExportLoadError::PREFIX, except for MISSING_MEMBER, which is
    // compared whole.
    QTest::addColumn<QString>("error");         // empty: read without one

    const QString missing = ExportLoadError::MISSING_MEMBER;
    constexpr auto activity = "User Online Activity/";

    // Once the archive has its own conversations.json, the nested export is left alone: "Nested"
    // must not appear.
    QTest::newRow("an export at the root is the one part")
        << fixtures::zip_archive(
               {{"conversations.json", fixtures::array({fixtures::conversation("Root", "1")})},
                {"Conversations-0001.zip", export_of({"Nested"})}})
        << QStringList{u"Root"_s} << QString();

    QTest::newRow("two parts, by the number in their names, whatever the member order")
        << fixtures::zip_archive(account_archive({
               {QByteArray(activity) + "Conversations_7f3e21-chatgpt-0002.zip",
                export_of({"Third", "Fourth"}), false},
               {QByteArray(activity) + "Files_7f3e21-files-0001.zip", files_archive(), false},
               {QByteArray(activity) + "Conversations_7f3e21-chatgpt-0001.zip",
                export_of({"First", "Second"}), false},
           }))
        << QStringList{u"First,Second"_s, u"Third,Fourth"_s} << QString();

    // As text "10" sorts before "9", and the members are listed in that order too, so only a
    // comparison of numbers gives Nine, Ten.
    QTest::newRow("numbers compare as numbers, names tell nothing of the kind")
        << fixtures::zip_archive(account_archive({
               {"Verlauf/Unterhaltungen-10.zip", export_of({"Ten"})},
               {"Verlauf/Dateien-1.zip", files_archive()},
               {"Verlauf/Unterhaltungen-9.zip", export_of({"Nine"}, false)},
           }))
        << QStringList{u"Nine"_s, u"Ten"_s} << QString();

    QTest::newRow("without numbers, by name; at the root as well")
        << fixtures::zip_archive(account_archive({
               {"b.zip", export_of({"B"})},
               {"Archive/a.zip", export_of({"A"})},
           }))
        << QStringList{u"A"_s, u"B"_s} << QString();

    QTest::newRow("a sharded part")
        << fixtures::zip_archive(account_archive({
               {QByteArray(activity) + "Conversations-0001.zip", sharded_export_of("S1", "S2")},
           }))
        << QStringList{u"S1,S2"_s} << QString();

    QTest::newRow("only a files archive")
        << fixtures::zip_archive(
               account_archive({{QByteArray(activity) + "Files-0001.zip", files_archive()}}))
        << QStringList() << missing;

    // The other rows' parts lie at the root or one folder down; this one lies in User Online
    // Activity/ChatGPT/, so the result is the same as for no export.
    QTest::newRow("a part two folders down is not looked for")
        << fixtures::zip_archive(
               account_archive({{"User Online Activity/ChatGPT/part-0001.zip", export_of({"X"})}}))
        << QStringList() << missing;

    // Nested archives are searched one level deep. The inner exports sit at the root and one
    // folder down, the places where a part of the outer archive would be found.
    QTest::newRow("an export inside a files archive is one of its files")
        << fixtures::zip_archive(account_archive({
               {QByteArray(activity) + "Files-0001.zip",
                fixtures::zip_archive(
                    {{"inner/part.zip", export_of({"Deep"})}, {"part.zip", export_of({"Deep"})}})},
           }))
        << QStringList() << missing;

    // The bytes decide both ways: the .bin is read as a part, and the .zip of plain text is passed
    // over without an error.
    QTest::newRow("an archive named otherwise is found by its bytes")
        << fixtures::zip_archive(
               account_archive({{"Activity/conversations.bin", export_of({"Bin"})},
                                {"Activity/notes.zip", "not an archive"}}))
        << QStringList{u"Bin"_s} << QString();

    QByteArray cut = export_of({"Cut"});
    // The end record of a ZIP without a comment takes 22 bytes, so cutting 30 removes it while the
    // start still looks like an archive.
    cut.chop(30);
    QTest::newRow("a corrupt part")
        << fixtures::zip_archive(account_archive({
               {QByteArray(activity) + "Conversations-0001.zip", export_of({"Good"})},
               {QByteArray(activity) + "Conversations-0002.zip", cut},
           }))
        << QStringList()
        << u"User Online Activity/Conversations-0002.zip is not a readable ZIP archive"_s;

    // This archive has no conversations to lose, yet its damage fails the whole read, and the good
    // part beside it gives no documents.
    QTest::newRow("a corrupt files archive")
        << fixtures::zip_archive(account_archive({
               {QByteArray(activity) + "Conversations-0001.zip", export_of({"Good"})},
               {QByteArray(activity) + "Files-0001.zip", files_archive().left(200)},
           }))
        << QStringList() << u"User Online Activity/Files-0001.zip is not a readable ZIP archive"_s;

    QByteArray bad_crc = export_of({"Damaged"});
    // One letter for another of the same length keeps sizes, offsets and JSON valid, so the
    // checksum alone can reveal the change.
    bad_crc[bad_crc.indexOf("Damaged")] = 'd';
    QTest::newRow("a part whose member is damaged")
        << fixtures::zip_archive(
               account_archive({{QByteArray(activity) + "Conversations-0001.zip", bad_crc}}))
        << QStringList()
        << u"User Online Activity/Conversations-0001.zip: the CRC-32 of conversations.json"_s;

    QTest::newRow("a part that is no export: its error, said of it")
        << fixtures::zip_archive(account_archive({
               {QByteArray(activity) + "Conversations-0001.zip",
                fixtures::zip_archive({{"conversations.json", "[{]"}})},
           }))
        << QStringList() << u"User Online Activity/Conversations-0001.zip: "_s;

    Members many = account_archive({});
    const QByteArray empty_archive = hand_made::archive({});
    // Counting from 0 up to and including the maximum makes 257 archives, one too many. Each is
    // just the 22-byte end record.
    for (std::size_t i = 0; i <= ExportArchiveReader::MAX_NESTED_ARCHIVES; ++i)
        many.append({"Files/" + QByteArray::number(qulonglong(i)) + ".zip", empty_archive, false});
    QTest::newRow("more than 256 nested archives") << fixtures::zip_archive(many) << QStringList()
                                                   << u"the archive holds more than 256 archives"_s;
    many.removeLast(); // 256 of them, one of which becomes a part
    many.removeLast();
    // 257 less two, plus this one, is exactly 256. The empty archives count towards the limit but
    // give no documents.
    many.append({"Files/part.zip", export_of({"Among many"})});
    QTest::newRow("256 nested archives")
        << fixtures::zip_archive(many) << QStringList{u"Among many"_s} << QString();
}

void TestExportArchiveReader::reads_parts()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, documents);
    QFETCH(QString, error);
    QVERIFY(!archive.isEmpty());
    // The archive is read through a view, so the fetched bytes must stay alive and unchanged for
    // as long as zip is used.
    const auto zip = ZipArchive::open_bytes(view(archive));
    for (const ExportParsing parsing : {ExportParsing::PARALLEL, ExportParsing::IN_ONE_PIECE}) {
        try {
            const std::vector<RecordDocumentPtr> read =
                ExportArchiveReader::read_parts(*zip, {}, parsing);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(titles_of(read), documents);
        } catch (const ExportLoadError& failure) {
            const QString message = failure.message();
            QVERIFY2(!error.isEmpty(), qPrintable(message));
            if (error == ExportLoadError::MISSING_MEMBER)
                QCOMPARE(message, error);
            else
                QVERIFY2(message.startsWith(ExportLoadError::PREFIX + error), qPrintable(message));
            // The message has to stay on one line, whatever the nested error it carries.
            QVERIFY(!message.contains(u'\n'));
        }
    }
}

// No application object is made, so code under test here cannot count on one.
QTEST_APPLESS_MAIN(TestExportArchiveReader)
#include "test_export_archive_reader.moc"
