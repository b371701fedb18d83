/*
 * Checks ExportReader without a thread: files, raw JSON bytes and zip bytes go in, and the
 * returned ExportReadResult is compared. The file cases come from the same shared table that the
 * loader test uses, so both are held to the same titles and errors. The remaining tests cover what
 * that table leaves open: repeated member names, how long a record's data lives, and a stop
 * request during a read. Conversations are compared by title, in the order the reader returns
 * them.
 */
#include "ExportReader.h"
#include "LoadCases.h"

#include <QTest>

namespace {

// Copies each title out in list order, so the result doesn't depend on the records staying alive.
// Every record must have a textual title.
QList<QByteArray> titles_of(const ConversationList& conversations)
{
    QList<QByteArray> titles;
    for (const ConversationRecord& record : conversations) {
        const boost::json::string& title = record.value().at("title").as_string();
        titles.append(QByteArray(title.data(), static_cast<qsizetype>(title.size())));
    }
    return titles;
}

} // namespace

class TestExportReader final : public QObject
{
    Q_OBJECT

private slots:
    void read_file_data();
    void read_file();
    void bytes_read_like_files();
    void duplicate_names_keep_first_place_and_last_value_data();
    void duplicate_names_keep_first_place_and_last_value();
    void records_keep_the_document_alive();
    void stop_request_ends_the_read();
};

void TestExportReader::read_file_data()
{
    fixtures::add_load_case_rows();
}

void TestExportReader::read_file()
{
    QFETCH(int, row);
    const fixtures::PlacedLoadCase placed(row);
    const fixtures::LoadCase& c = placed.c;
    if (c.skip != nullptr)
        QSKIP(c.skip);
    QVERIFY(placed.written);
    const QString& path = placed.path;

    const ExportReadResult result = ExportReader::read_file(path);
    const QByteArray error = result.error.toUtf8();
    // An empty error in the case means that the read has to succeed.
    if (c.error.isEmpty()) {
        QCOMPARE(error, QByteArray());
        QVERIFY(result.ok());
    } else {
        QVERIFY(!result.ok());
        if (c.error == fixtures::MISSING_MEMBER)
            QCOMPARE(error, fixtures::MISSING_MEMBER);
        else
            QVERIFY2(error.startsWith(fixtures::ERROR_PREFIX) && error.contains(c.error),
                     error.constData());
        // Parser and archive messages must arrive as a single line.
        QVERIFY(!error.contains('\n'));
        QVERIFY(result.conversations.empty());
    }
    // Also checked after a failure, where both sides have to be empty.
    QCOMPARE(titles_of(result.conversations), c.titles);
    QCOMPARE(result.single_object, c.single_object);
}

void TestExportReader::bytes_read_like_files()
{
    // B has the later time, 2 against 1, and so comes out first although it is written second.
    const QByteArray json =
        fixtures::array({fixtures::conversation("A", "1"), fixtures::conversation("B", "2")});
    const ExportReadResult from_json =
        ExportReader::read_json_bytes(std::string_view(json.constData(), json.size()));
    QCOMPARE(titles_of(from_json.conversations), QList<QByteArray>({"B", "A"}));

    const QByteArray zip = fixtures::zip_archive({{"conversations.json", json}});
    const ExportReadResult from_zip =
        ExportReader::read_zip_bytes(std::string_view(zip.constData(), zip.size()));
    QCOMPARE(titles_of(from_zip.conversations), QList<QByteArray>({"B", "A"}));

    // JSON handed to the zip entry point is an error; it doesn't fall back to reading the bytes as
    // JSON.
    const ExportReadResult not_zip =
        ExportReader::read_zip_bytes(std::string_view(json.constData(), json.size()));
    QVERIFY(not_zip.error.startsWith(QLatin1StringView(fixtures::ERROR_PREFIX)));
}

void TestExportReader::duplicate_names_keep_first_place_and_last_value_data()
{
    QTest::addColumn<int>("other_members");
    // The parser builds small and large objects differently.
    QTest::newRow("small object") << 2;
    // The record ends up with 5 members in the small case and 43 in the large one.
    QTest::newRow("large object") << 40;
}

void TestExportReader::duplicate_names_keep_first_place_and_last_value()
{
    QFETCH(int, other_members);
    QByteArray others;
    for (int i = 0; i < other_members; ++i)
        others += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    // The title now occurs twice, as "first" at the front and as "middle" before the extra
    // members.
    const QByteArray json =
        fixtures::conversation("first", "1", "Hi", "\"title\":\"middle\"" + others) + "";
    QByteArray object = json;
    // Takes off the closing brace so that a third title can be added as the very last member.
    object.chop(1);
    object += ",\"title\":\"last\"}";
    const ExportReadResult result =
        ExportReader::read_json_bytes(std::string_view(object.constData(), object.size()));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const boost::json::object& record = result.conversations.front().value().as_object();
    // The title keeps the place of its first occurrence but has the value of its last one, and
    // create_time still follows it.
    QCOMPARE(record.begin()->key(), std::string_view("title"));
    QCOMPARE(record.begin()->value().as_string(), std::string_view("last"));
    QCOMPARE(std::next(record.begin())->key(), std::string_view("create_time"));
    // Three distinct members come from the fixture and the rest from the loop, so 3 + 2 = 5 for
    // the small object; the repeated titles add nothing.
    QCOMPARE(record.size(), std::size_t(3 + other_members));
}

void TestExportReader::records_keep_the_document_alive()
{
    // Declared outside the block so that it outlives both the source bytes and the read result.
    ConversationRecord kept;
    {
        const QByteArray json = fixtures::array({fixtures::conversation("Kept", "1")});
        const ExportReadResult result =
            ExportReader::read_json_bytes(std::string_view(json.constData(), json.size()));
        QCOMPARE(result.conversations.size(), std::size_t{1});
        // Copies the handle; from the end of the block on, it is all that is left to keep the
        // parsed document in memory.
        kept = result.conversations.front();
    }
    QCOMPARE(kept.value().at("title").as_string(), std::string_view("Kept"));
}

void TestExportReader::stop_request_ends_the_read()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(fixtures::write_file(path, fixtures::array({fixtures::conversation("A", "1")})));
    // The callback says stop whenever it is asked, so the read ends at the first check.
    const ExportReadResult result = ExportReader::read_file(path, [] { return true; });
    QVERIFY(result.interrupted);
    // A stop is reported by its own flag and is not an error, so callers have to test interrupted
    // separately.
    QVERIFY(result.error.isEmpty());
    QVERIFY(result.conversations.empty());
}

QTEST_GUILESS_MAIN(TestExportReader)
#include "test_export_reader.moc"
