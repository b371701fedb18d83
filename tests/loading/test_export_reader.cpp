/*
 * Checks that an export gives the same list of conversations however it arrives: as one file, as
 * bytes in memory, as several files or as parsed parts. Small exports are built by fixtures, read
 * through ExportReader and compared by title, in order, since the list comes newest first.
 * Failures are held to one-line messages, which name the file or part at fault where there are
 * several, and a stop request to an empty result without an error. The last test watches through
 * weak pointers whether a document is freed once few or none of its records are kept.
 */
#include "ExportLoadError.h"
#include "ExportReader.h"
#include "LoadCases.h"
#include "RecordComparison.h"
#include "SourceFiles.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <QTest>

// A list of SourceFile is the type of a table column, so Qt has to know the element as a metatype.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(fixtures::SourceFile)

namespace {

// Copies the titles, so the result can be compared whatever happens to the records. Each record
// needs a text as its title.
QList<QByteArray> titles_of(const ConversationList& conversations)
{
    QList<QByteArray> titles;
    for (const ConversationRecord& record : conversations) {
        const std::string_view title = record->find("title").as_string();
        titles.append(QByteArray(title.data(), static_cast<qsizetype>(title.size())));
    }
    return titles;
}

// Callers pass temporaries, whose bytes are gone when the statement ends; the document has to
// stand without them.
RecordDocumentPtr parsed(const QByteArray& json)
{
    return ExportReader::parse_json_bytes(
        std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
}

using Files = QList<fixtures::SourceFile>;

} // namespace

// read_file() and one_path_reads_as_read_file() run over the same load cases. The first compares
// with the expected values of a case, the second compares read_files() with read_file(), so a new
// load case reaches both.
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
    void one_path_reads_as_read_file_data();
    void one_path_reads_as_read_file();
    void several_files_read_as_one_list_data();
    void several_files_read_as_one_list();
    void a_failing_file_is_named_data();
    void a_failing_file_is_named();
    void keys_across_files_name_both();
    void stop_request_ends_a_read_of_several();
    void parts_merge_as_files_do();
    void parts_without_text_merge_as_files_do();
    void a_failing_part_is_named();
    void dropped_copies_are_given_back_data();
    void dropped_copies_are_given_back();
};

void TestExportReader::read_file_data()
{
    fixtures::add_load_case_rows();
}

void TestExportReader::read_file()
{
    QFETCH(int, row);
    // c refers into placed, so placed has to live to the end of the test.
    const fixtures::PlacedLoadCase placed(row);
    const fixtures::LoadCase& c = placed.c;
    // Asked before placed.written, so that a skipped case does not fail for a file that could not
    // be put in place.
    if (c.skip != nullptr)
        QSKIP(c.skip);
    QVERIFY(placed.written);
    const QString& path = placed.path;

    const ExportReadResult result = ExportReader::read_file(path);
    const QByteArray error = result.error.toUtf8();
    if (c.error.isEmpty()) {
        QCOMPARE(error, QByteArray());
        QVERIFY(result.ok());
    } else {
        QVERIFY(!result.ok());
        // MISSING_MEMBER is a whole message and compared as such. The other cases give only a
        // part, which the message has to contain besides the common prefix.
        if (c.error == fixtures::MISSING_MEMBER)
            QCOMPARE(error, fixtures::MISSING_MEMBER);
        else
            QVERIFY2(error.startsWith(fixtures::ERROR_PREFIX) && error.contains(c.error),
                     error.constData());
        // A failure gives a message of one line and an empty list, not the records read up to that
        // point.
        QVERIFY(!error.contains('\n'));
        QVERIFY(result.conversations.empty());
    }
    // Compared for failures too. Their list is empty, so a case that expects an error must not
    // list titles.
    QCOMPARE(titles_of(result.conversations), c.titles);
    QCOMPARE(result.single_object, c.single_object);
}

void TestExportReader::bytes_read_like_files()
{
    // A is given first but B is newer, 2 against 1, so the order "B", "A" shows that bytes are
    // sorted too and not just read in sequence.
    const QByteArray json =
        fixtures::array({fixtures::conversation("A", "1"), fixtures::conversation("B", "2")});
    const ExportReadResult from_json =
        ExportReader::read_json_bytes(std::string_view(json.constData(), json.size()));
    QCOMPARE(titles_of(from_json.conversations), QList<QByteArray>({"B", "A"}));

    const QByteArray zip = fixtures::zip_archive({{"conversations.json", json}});
    const ExportReadResult from_zip =
        ExportReader::read_zip_bytes(std::string_view(zip.constData(), zip.size()));
    QCOMPARE(titles_of(from_zip.conversations), QList<QByteArray>({"B", "A"}));

    // The JSON that was read above is an error here: read_zip_bytes() does not fall back to
    // reading plain JSON.
    const ExportReadResult not_zip =
        ExportReader::read_zip_bytes(std::string_view(json.constData(), json.size()));
    QVERIFY(not_zip.error.startsWith(QLatin1StringView(fixtures::ERROR_PREFIX)));
}

void TestExportReader::duplicate_names_keep_first_place_and_last_value_data()
{
    QTest::addColumn<int>("other_members");
    // The parser builds small and large objects differently.
    QTest::newRow("small object") << 2;
    QTest::newRow("large object") << 40;
}

// One object gets its title three times: "first", then "middle" among the further members, then
// "last" at the very end. Both table rows expect the same outcome, so the rule must not depend on
// the size of the object.
void TestExportReader::duplicate_names_keep_first_place_and_last_value()
{
    QFETCH(int, other_members);
    QByteArray others;
    // Each member brings its own leading comma, as in ,"m0":0, because the text is put directly
    // behind the second title.
    for (int i = 0; i < other_members; ++i)
        others += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    const QByteArray json =
        fixtures::conversation("first", "1", "Hi", "\"title\":\"middle\"" + others) + "";
    QByteArray object = json;
    // Takes off the closing brace, so that the third title can follow as the last member.
    object.chop(1);
    object += ",\"title\":\"last\"}";
    const ExportReadResult result =
        ExportReader::read_json_bytes(std::string_view(object.constData(), object.size()));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();
    QVERIFY(record.is_object());
    // The title stays at place 0, where "first" stood, with the value of the last one given;
    // create_time therefore keeps place 1.
    QCOMPARE(record.member_at(0).key, std::string_view("title"));
    QCOMPARE(record.member_at(0).value.as_string(), std::string_view("last"));
    QCOMPARE(record.member_at(1).key, std::string_view("create_time"));
    // The three titles count once. Together with create_time and one more member from the fixture
    // that makes 3, so the small object has 5 members and the large one 43.
    QCOMPARE(record.size(), std::size_t(3 + other_members));
}

void TestExportReader::records_keep_the_document_alive()
{
    // Outlives both the bytes and the result of the block below. Reading its title afterwards
    // works only if the copied record itself shares ownership of the document that holds the text.
    ConversationRecord kept;
    {
        const QByteArray json = fixtures::array({fixtures::conversation("Kept", "1")});
        const ExportReadResult result =
            ExportReader::read_json_bytes(std::string_view(json.constData(), json.size()));
        QCOMPARE(result.conversations.size(), std::size_t{1});
        kept = result.conversations.front();
    }
    QCOMPARE(kept->find("title").as_string(), std::string_view("Kept"));
}

void TestExportReader::stop_request_ends_the_read()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(fixtures::write_file(path, fixtures::array({fixtures::conversation("A", "1")})));
    // The callback asks for a stop from its first call on. The file is valid, so the empty list
    // can only come from the stop, which shows in interrupted and not as an error.
    const ExportReadResult result = ExportReader::read_file(path, [] { return true; });
    QVERIFY(result.interrupted);
    QVERIFY(result.error.isEmpty());
    QVERIFY(result.conversations.empty());
}

void TestExportReader::one_path_reads_as_read_file_data()
{
    fixtures::add_load_case_rows();
}

void TestExportReader::one_path_reads_as_read_file()
{
    QFETCH(int, row);
    const fixtures::PlacedLoadCase placed(row);
    if (placed.c.skip != nullptr)
        QSKIP(placed.c.skip);
    QVERIFY(placed.written);
    const ExportReadResult alone = ExportReader::read_file(placed.path);
    const ExportReadResult listed = ExportReader::read_files({placed.path});
    // The messages have to be equal to the letter: with a single path read_files() must not put
    // the path in front, as it does with several.
    QCOMPARE(listed.error, alone.error);
    QCOMPARE(titles_of(listed.conversations), titles_of(alone.conversations));
    // A lone object keeps its mark when its file is the only one, while several files give a list
    // even if each holds a lone object.
    QCOMPARE(listed.single_object, alone.single_object);
    QCOMPARE(listed.interrupted, alone.interrupted);
}

// copy_of() takes the title, create_time, id and update_time, in this order. The id and
// update_time decide which copy is kept, the create_time where it stands in the list.
void TestExportReader::several_files_read_as_one_list_data()
{
    using fixtures::array;
    using fixtures::conversation;
    using fixtures::copy_of;
    QTest::addColumn<Files>("files");
    QTest::addColumn<QList<QByteArray>>("titles");

    // Update time 2 beats 1 for "a"; the create_time values 3, 2 and 1 then give the order "A
    // new", "C", "B". The next row has the same records with the newer file first and the ZIP
    // split into two JSON files.
    QTest::newRow("a JSON and a ZIP together")
        << Files{{"old.json", array({copy_of("A old", "3", "a", "1"), conversation("B", "1")})},
                 {"new.zip", fixtures::zip_archive(
                                 {{"conversations.json", array({copy_of("A new", "3", "a", "2"),
                                                                conversation("C", "2")})}})}}
        << QList<QByteArray>{"A new", "C", "B"};
    QTest::newRow("a sharded ZIP and a JSON")
        << Files{{"new.zip",
                  fixtures::zip_archive(
                      {{"conversations-000.json", array({copy_of("A new", "3", "a", "2")})},
                       {"conversations-001.json", array({conversation("C", "2")})}})},
                 {"old.json", array({copy_of("A old", "3", "a", "1"), conversation("B", "1")})}}
        << QList<QByteArray>{"A new", "C", "B"};
    QTest::newRow("equal copies: the later file's")
        << Files{{"first.json", array({copy_of("first", "3", "a", "5")})},
                 {"second.json", array({copy_of("second", "3", "a", "5")})}}
        << QList<QByteArray>{"second"};
    QTest::newRow("two single objects make a list")
        << Files{{"one.json", conversation("One", "1")}, {"two.json", conversation("Two", "2")}}
        << QList<QByteArray>{"Two", "One"};
    // The text is two spaces, which counts as none. Update time 2 lies between the 1 and 3 of the
    // copies with text below, so the same record wins in some rows and loses in another.
    const QByteArray textless_x2 =
        conversation("without text", "1", "  ", R"("id":"x","update_time":2)");
    QTest::newRow("a newer copy without text takes the conversation out")
        << Files{{"old.json", array({copy_of("with text", "1", "x", "1"), conversation("B", "2")})},
                 {"new.json", array({textless_x2})}}
        << QList<QByteArray>{"B"};
    QTest::newRow("a newer copy without text in the earlier file")
        << Files{{"new.zip", fixtures::zip_archive({{"conversations.json", array({textless_x2})}})},
                 {"old.json", array({copy_of("with text", "1", "x", "1")})}}
        << QList<QByteArray>{};
    // The newest copy is a bare object, not an element of an array, and still has to take part in
    // the merge as one without text.
    QTest::newRow("a newer single object without text")
        << Files{{"old.json", array({copy_of("with text", "1", "x", "1")})},
                 {"new.json", textless_x2}}
        << QList<QByteArray>{};
    QTest::newRow("an older copy without text hides nothing")
        << Files{{"new.json", array({copy_of("with text", "1", "x", "3")})},
                 {"old.json", array({textless_x2})}}
        << QList<QByteArray>{"with text"};
    // An empty array is no error when read beside others; it just adds nothing.
    QTest::newRow("a file with nothing kept")
        << Files{{"empty.json", "[]"}, {"one.json", array({conversation("One", "1")})}}
        << QList<QByteArray>{"One"};
    // The false keeps the fixture from writing, so the second entry names the file that the first
    // one wrote. Each record then meets itself at an equal update time and is kept once.
    QTest::newRow("the same file twice")
        << Files{{"a.json", array({copy_of("A", "2", "a", "1"), copy_of("B", "1", "b", "1")})},
                 {"a.json", {}, false}}
        << QList<QByteArray>{"A", "B"};
    // 3.zip and 5.json tie for "a" at update time 3, and the later one wins. The merge has to go
    // by the order of the list, whichever read ends first. The create_time values 5, 4 and 3 give
    // the order.
    QTest::newRow("more files than are read at once")
        << Files{{"1.json", array({copy_of("one", "1", "a", "1")})},
                 {"2.json", array({copy_of("two", "2", "a", "2"), conversation("B", "5")})},
                 {"3.zip", fixtures::zip_archive(
                               {{"conversations.json", array({copy_of("three", "3", "a", "3")})}})},
                 {"4.json", array({conversation("D", "4")})},
                 {"5.json", array({copy_of("five", "3", "a", "3")})}}
        << QList<QByteArray>{"B", "D", "five"};
    QTest::newRow("no file") << Files{} << QList<QByteArray>{};
}

void TestExportReader::several_files_read_as_one_list()
{
    QFETCH(Files, files);
    QFETCH(QList<QByteArray>, titles);
    const fixtures::PlacedFiles placed(files);
    QVERIFY(placed.written);
    const ExportReadResult result = ExportReader::read_files(placed.paths);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(titles_of(result.conversations), titles);
    // This holds for the row made of two lone objects and for the one with no file as well.
    QVERIFY(!result.single_object);
}

// failing is the index in files of the one to be named. With an empty description the message is
// compared only with what read_file() says of that file.
void TestExportReader::a_failing_file_is_named_data()
{
    using fixtures::array;
    using fixtures::conversation;
    const QByteArray good = array({conversation("Good", "1")});
    QTest::addColumn<Files>("files");
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("description"); // what follows "<path>: "

    // The offset counts from 0: in [{"title":"a",}] the comma is at 13 and the brace, which may
    // not follow it, at 14.
    QTest::newRow("a syntax error in the second file")
        << Files{{"a.json", good}, {"b.json", R"([{"title":"a",}])"}} << 1
        << QStringLiteral("JSON syntax error at byte offset 14 of b.json (syntax error)");
    QTest::newRow("an archive without conversations.json among several")
        << Files{{"a.zip", fixtures::zip_archive({{"user.json", "{}"}})}, {"b.json", good}} << 0
        << QStringLiteral("no conversations.json found in the zip file");
    QTest::newRow("a file that does not exist")
        << Files{{"a.json", good}, {"gone.json", {}, false}, {"c.json", good}} << 1 << QString();
    // The bare 5 becomes the second array element, and the message counts records from 1.
    QTest::newRow("a record of the wrong kind")
        << Files{{"a.json", good}, {"b.json", array({conversation("B", "1"), "5"})}} << 1
        << QStringLiteral("conversation number 2 is a number, not an object");
    QTest::newRow("keys that cannot be compared within one file")
        << Files{{"a.json", array({conversation("N", "1"), conversation("T", R"("x")")})},
                 {"b.json", good}}
        << 0 << QString();
    // b.json and c.zip are both broken. The one with the smaller index is reported, so the message
    // does not depend on which read fails first.
    QTest::newRow("of two failing files, the first given")
        << Files{{"a.json", good}, {"b.json", "[1,"}, {"c.zip", "not a zip"}} << 1 << QString();
    QTest::newRow("a late file among more than are read at once") << Files{{"1.json", good},
                                                                           {"2.json", good},
                                                                           {"3.json", good},
                                                                           {"4.json", "[1,"},
                                                                           {"5.json", good}}
                                                                  << 3 << QString();
    // By name a.json would come first. z.zip is expected, because the order of the list decides.
    QTest::newRow("the first given, also when it comes last on disk")
        << Files{{"z.zip", "not a zip"}, {"a.json", "[1,"}} << 0 << QString();
}

void TestExportReader::a_failing_file_is_named()
{
    QFETCH(Files, files);
    QFETCH(int, failing);
    QFETCH(QString, description);
    const fixtures::PlacedFiles placed(files);
    QVERIFY(placed.written);
    const QString& path = placed.paths.at(failing);
    const ExportReadResult result = ExportReader::read_files(placed.paths);
    QVERIFY(!result.ok());
    // One failing file takes the records of the good ones with it; there is no partial list.
    QVERIFY(result.conversations.empty());
    // The line that file alone gives, with the file named in front.
    const QString alone = ExportReader::read_file(path).error;
    // Keeps the next comparison meaningful: a file that reads well on its own would have no
    // message to put a name to.
    QVERIFY(!alone.isEmpty());
    QCOMPARE(result.error, ExportReader::error_naming(path, alone));
    // The path stands between the common prefix and the rest, so naming the file must not repeat
    // the prefix that the message of read_file() already has.
    const QString named = QLatin1StringView(fixtures::ERROR_PREFIX) + path + QStringLiteral(": ");
    QVERIFY2(result.error.startsWith(named), qPrintable(result.error));
    if (!description.isEmpty())
        QCOMPARE(result.error, named + description);
    QVERIFY(!result.error.contains(QLatin1Char('\n')));
}

void TestExportReader::keys_across_files_name_both()
{
    // Each file is fine on its own, with a single key; the number and the text first meet in the
    // merge. Two files take part in the failure, so both are named inside the message instead of
    // one in front of it.
    const fixtures::PlacedFiles placed(
        {{"numbers.json", fixtures::array({fixtures::conversation("N", "1")})},
         {"texts.json", fixtures::array({fixtures::conversation("T", R"("2024")")})}});
    QVERIFY(placed.written);
    const ExportReadResult result = ExportReader::read_files(placed.paths);
    // arg() with two values fills both places in one pass, so a percent sign with a digit in the
    // first path is not taken for a place.
    QCOMPARE(result.error,
             QStringLiteral("Error loading conversations: the sort keys of conversation number 1 "
                            "of %1 (a number) and conversation number 1 of %2 (a text) cannot be "
                            "compared")
                 .arg(placed.paths[0], placed.paths[1]));
}

void TestExportReader::stop_request_ends_a_read_of_several()
{
    const fixtures::PlacedFiles placed(
        {{"a.json", fixtures::array({fixtures::conversation("A", "1")})},
         {"b.json", fixtures::array({fixtures::conversation("B", "2")})}});
    QVERIFY(placed.written);
    const ExportReadResult result = ExportReader::read_files(placed.paths, [] { return true; });
    QVERIFY(result.interrupted);
    QVERIFY(result.error.isEmpty());
    QVERIFY(result.conversations.empty());
}

void TestExportReader::parts_merge_as_files_do()
{
    using fixtures::array;
    using fixtures::copy_of;
    const QByteArray first = array({copy_of("A old", "3", "a", "1"), copy_of("B", "1", "b", "1")});
    const QByteArray second = array({copy_of("A new", "3", "a", "2"), copy_of("C", "2", "c", "1")});
    // The parts are documents that are already parsed. "A new" wins with update time 2 against 1,
    // and the create_time values 3, 2 and 1 give the order.
    const SelectedConversations selected =
        ExportReader::select_parts({parsed(first), parsed(second)}, {});
    QCOMPARE(titles_of(selected.conversations), QList<QByteArray>({"A new", "C", "B"}));
    QVERIFY(!selected.single_object);

    // The same two texts now go through the disk, so a difference between the two ways in would
    // show here.
    const fixtures::PlacedFiles placed({{"first.json", first}, {"second.json", second}});
    QVERIFY(placed.written);
    QCOMPARE(titles_of(ExportReader::read_files(placed.paths).conversations),
             titles_of(selected.conversations));
}

void TestExportReader::parts_without_text_merge_as_files_do()
{
    using fixtures::array;
    using fixtures::copy_of;
    // The two parts hold both cases at once. For "a" the copy without text is newer, 2 against 1,
    // and takes the conversation out; for "b" it is older, 1 against 2, and changes nothing.
    const QByteArray first =
        array({copy_of("A old", "3", "a", "1"), copy_of("B new", "1", "b", "2")});
    const QByteArray second =
        array({fixtures::conversation("A new", "3", "", R"("id":"a","update_time":2)"),
               fixtures::conversation("B old", "1", "", R"("id":"b","update_time":1)")});
    const SelectedConversations selected =
        ExportReader::select_parts({parsed(first), parsed(second)}, {});
    QCOMPARE(titles_of(selected.conversations), QList<QByteArray>({"B new"}));

    // The same two as the parts of an account archive, stored as such.
    const QByteArray archive = fixtures::zip_archive(
        {{"Conversations-0001.zip", fixtures::zip_archive({{"conversations.json", first}}), false},
         {"Conversations-0002.zip", fixtures::zip_archive({{"conversations.json", second}}),
          false}});
    // Each inner ZIP has its own conversations.json. Both have to be opened and merged under the
    // same rules as parts, or "A old" would come back.
    const ExportReadResult read =
        ExportReader::read_zip_bytes(std::string_view(archive.constData(), archive.size()));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(titles_of(read.conversations), titles_of(selected.conversations));
}

void TestExportReader::a_failing_part_is_named()
{
    // Parts have no path to be named by, so the message counts them from 1: the bad record is the
    // second one of the second part.
    const std::vector<RecordDocumentPtr> parts = {
        parsed(fixtures::array({fixtures::conversation("A", "1")})),
        parsed(fixtures::array({fixtures::conversation("B", "1"), "5"}))};
    try {
        ExportReader::select_parts(parts, {});
        QFAIL("the selection was to fail");
    } catch (const ExportLoadError& error) {
        QCOMPARE(error.message(), QStringLiteral("Error loading conversations: part 2: "
                                                 "conversation number 2 is a number, not an "
                                                 "object"));
    }
}

// Which documents go depends on the share of its records that a part keeps. In these rows a part
// that keeps half or less has the kept ones copied and its document freed; above half, the
// document stays and the records go on pointing into it.
void TestExportReader::dropped_copies_are_given_back_data()
{
    // "<id><update_time>" of each record, with a "-" after it for a record without text
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QList<QByteArray>>("second"); // the same
    QTest::addColumn<QList<QByteArray>>("titles"); // the kept records, newest first
    QTest::addColumn<bool>("first_freed");         // the first part's document is gone
    QTest::addColumn<bool>("second_freed");

    QTest::newRow("every record of the first part loses")
        << QList<QByteArray>{"a1", "b1"} << QList<QByteArray>{"a2", "b2", "c2"}
        << QList<QByteArray>{"a2", "b2", "c2"} << true << false;
    QTest::newRow("every record of the second part loses")
        << QList<QByteArray>{"a2", "b2"} << QList<QByteArray>{"a1", "b1"}
        << QList<QByteArray>{"a2", "b2"} << false << true;
    // One record of four is kept, "a2". Copying it frees a document that would otherwise stay in
    // memory with the three that lost.
    QTest::newRow("a part that keeps a quarter is copied")
        << QList<QByteArray>{"a2", "b1", "c1", "d1"} << QList<QByteArray>{"b2", "c2", "d2"}
        << QList<QByteArray>{"a2", "b2", "c2", "d2"} << true << false;
    // One of two marks the limit: exactly half is still copied.
    QTest::newRow("a part that keeps half is copied")
        << QList<QByteArray>{"a2", "b1"} << QList<QByteArray>{"b2"} << QList<QByteArray>{"a2", "b2"}
        << true << false;
    // Two of three are kept, so the document stays, with the losing "c1" still in it.
    QTest::newRow("a part that keeps more than half stays")
        << QList<QByteArray>{"a2", "b2", "c1"} << QList<QByteArray>{"c2"}
        << QList<QByteArray>{"a2", "b2", "c2"} << false << false;
    // The winners have no text and give no entry, so nothing is kept from either part and both
    // documents go.
    QTest::newRow("every record loses to a copy without text")
        << QList<QByteArray>{"a1", "b1"} << QList<QByteArray>{"a2-", "b2-"} << QList<QByteArray>{}
        << true << true;
    // "a1" loses and "b2" is kept, one of two, so it is copied. The second part wins "a" and has
    // "c" to itself, but without text it keeps nothing and is freed as well.
    QTest::newRow("a part that keeps half beside copies without text")
        << QList<QByteArray>{"a1", "b2"} << QList<QByteArray>{"a2-", "c1-"}
        << QList<QByteArray>{"b2"} << true << true;
}

void TestExportReader::dropped_copies_are_given_back()
{
    QFETCH(QList<QByteArray>, first);
    QFETCH(QList<QByteArray>, second);
    QFETCH(QList<QByteArray>, titles);
    QFETCH(bool, first_freed);
    QFETCH(bool, second_freed);

    // The records in file order, so that newest first is the order of their ids.
    auto export_of = [](const QList<QByteArray>& records) {
        // The first character is the id and the second the update time, so each has to be a single
        // character. create_time is 200 minus the character code: "a" is 97 and gives 103, "b"
        // gives 102, so "a" is the newest.
        QList<QByteArray> conversations;
        for (const QByteArray& record : records)
            conversations.append(fixtures::conversation(
                record, QByteArray::number(200 - record.at(0)),
                record.endsWith('-') ? QByteArray() : QByteArray("Hello"),
                "\"id\":\"" + record.left(1) + "\",\"update_time\":" + record.mid(1, 1)));
        return fixtures::array(conversations);
    };
    std::vector<RecordDocumentPtr> parts = {parsed(export_of(first)), parsed(export_of(second))};
    // The records as Boost.JSON reads the same texts, by title.
    std::map<QByteArray, boost::json::value> originals;
    for (const QList<QByteArray>* records : {&first, &second}) {
        const boost::json::value parsed_records =
            boost::json::parse(export_of(*records).toStdString());
        for (const boost::json::value& record : parsed_records.as_array()) {
            const boost::json::string& title = record.at("title").as_string();
            // Id and update time make up the title, and no row repeats a pair, so the title finds
            // its record across both parts. emplace() would keep the first of two equal titles.
            originals.emplace(QByteArray(title.data(), static_cast<qsizetype>(title.size())),
                              record);
        }
    }
    // Weak pointers watch the documents without keeping them alive.
    const std::weak_ptr<RecordDocument> first_document = parts[0];
    const std::weak_ptr<RecordDocument> second_document = parts[1];

    const SelectedConversations selected = ExportReader::select_parts(parts, {});
    // Gives up the test's own hold on the documents. Without this neither could expire, whatever
    // select_parts() did; from here on a document lives only if the selection still holds it.
    parts.clear();

    QCOMPARE(titles_of(selected.conversations), titles);
    QCOMPARE(first_document.expired(), first_freed);
    QCOMPARE(second_document.expired(), second_freed);
    // Copied or not, each record is the one that was parsed.
    for (const ConversationRecord& record : selected.conversations) {
        const std::string_view title = record->find("title").as_string();
        // The other side comes from a separate parse by Boost.JSON, so a member that is lost or
        // changed in copying shows up. at() throws for a title that was not in the input, and an
        // empty text means no difference.
        const std::string difference = record_comparison::difference(
            originals.at(QByteArray(title.data(), static_cast<qsizetype>(title.size()))),
            record.value());
        QVERIFY2(difference.empty(), difference.c_str());
    }
}

QTEST_GUILESS_MAIN(TestExportReader)
#include "test_export_reader.moc"
