/*
 * Builds each row's input in memory and pairs it with the titles or the error that loading must
 * give. add_load_case_rows puts just a row's index into the Qt Test table, and PlacedLoadCase
 * turns that index back into the case and writes its file to a folder of its own. Both build the
 * list anew through load_cases, so an index stays valid only as long as that function returns its
 * rows in the same order on every call. A row that cannot run stays in the list and carries the
 * reason in `skip`, which the test using it has to check.
 */
#pragma once

// One table of export files and what loading each must give, shared by the
// plain reader's test and the loader thread's test.

#include "ExportFixtures.h"
#include "ReferenceData.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace fixtures {

// The one failure whose text is expected whole and without ERROR_PREFIX.
inline const QByteArray MISSING_MEMBER = "No conversations.json found in the zip file";
inline const QByteArray ERROR_PREFIX = "Error loading conversations: ";

// The rows fill this aggregate by position, so a new field belongs at the end with a default. A
// row that sets a late field must spell out those before it: the missing-file rows pass `false,
// false` to reach `write`.
struct LoadCase
{
    // Neither this pointer nor `file_name` owns its text; the rows give string literals, which
    // outlive every copy of the case.
    const char* name;
    // The ending matters: the same archive bytes load as `export.zip` but are read as JSON under
    // `export.ZIP`.
    const char* file_name;
    QByteArray bytes;
    // Empty both for a failing load and for a good one that keeps no record; `error` tells the two
    // apart.
    QList<QByteArray> titles; // of the records sent, in order (UTF-8)
    QByteArray error;         // MISSING_MEMBER exactly, or a part of the prefixed line
    bool single_object = false;
    bool write = true;          // false: the file is not created
    const char* skip = nullptr; // why the row cannot run here
};

// nested_arrays(2) gives `[[]]`, so the argument is the exact number of levels.
inline QByteArray nested_arrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A real export's bytes, or nothing when the reference data is missing (the
// row then skips).
inline QByteArray real_export(const char* name)
{
    const QString path = reference_data::real_export(QString::fromUtf8(name));
    // An empty path is caught here so that read_file is not called without a file.
    return path.isEmpty() ? QByteArray() : read_file(path);
}

// Sort rows give records so that a wrong rule changes the titles. 9007199254740993 must come
// before 9007199254740992.0; as doubles the two would be equal and stay in file order. Likewise
// true counts as 1 and follows "one" only by file order. Texts go by code point: the emoji U+1F600
// comes before U+FFFD, although its first UTF-16 unit D83D is smaller. Arrays go element by
// element, then by length: [1,3], [1,2,0], then [1,2] and the equal [1,2.0] in file order.
inline QList<LoadCase> load_cases()
{
    // The highest key comes first, so keys 3, 1 and 2 must give A, C, B. That is neither the file
    // order nor its reverse.
    const QByteArray a3 = conversation("A", "3"), b1 = conversation("B", "1"),
                     c2 = conversation("C", "2");
    const QByteArray kept_array = array({a3, b1, c2});
    // A conversation with only blanks as text is dropped without an error.
    const QByteArray silent = conversation("Silent", "5", "   ");
    // With no mapping at all the record is dropped, although its key 9 would put it ahead of A.
    const QByteArray unmapped = R"({"title":"Unmapped","create_time":9})";
    // A mapping that is present but null makes the load fail, unlike a missing one.
    const QByteArray null_mapping = R"({"title":"Null","create_time":9,"mapping":null})";
    // Holds the member compressed, while the next archive stores it as plain bytes; both must load
    // alike.
    const QByteArray zip_of_array = zip_archive({{"conversations.json", kept_array}});
    QByteArray stored_archive = zip_archive({{"conversations.json", kept_array, false}});
    // Changing a title inside the stored bytes leaves the recorded CRC-32 as it was. The JSON
    // still parses, so only the checksum comparison can notice the change. This needs the stored
    // archive, as in a compressed one the title could not be found and replaced this way.
    QByteArray crc_broken = stored_archive;
    crc_broken.replace("\"A\"", "\"Z\""); // stored bytes: same length, still valid JSON
    // The byte FF never occurs in UTF-8. Its expected offset is looked up in these bytes, so it
    // stays right if the fixture's layout changes.
    const QByteArray invalid_utf8 = array({conversation("Bad \xff byte")});
    // Lists shard 001 before 000, against both the numbering and the order in the archive. "one"
    // and "zero" share key 5, so only the manifest's order can put "one" first; "newest" has key 6
    // and leads in any case.
    const QByteArray manifest =
        R"({"version":1,"logical_files":{"conversations.json":{"files":["conversations-001.json","conversations-000.json"],"sharded":true,"shard_count":2}}})";
    // Names shard 002, which its archive does not have. The load must fail and not go on with
    // shard 000 alone.
    const QByteArray manifest_missing =
        R"({"version":1,"logical_files":{"conversations.json":{"files":["conversations-000.json","conversations-002.json"],"sharded":true,"shard_count":2}}})";
    // The 9990 arrays plus the conversation object and the outer array make 9992 levels, under the
    // limit of 10000. The failing row uses 10001 arrays, one level too many.
    const QByteArray deep_key =
        conversation("Deep", "1", "Hello", "\"deep\":" + nested_arrays(9990));
    const char* real = "z1shivam__chatgpt-export-explorer__public_conversations.json";

    // Offsets in the errors count bytes from 0. In `[{"title":"a",}]` the brace after the comma is
    // byte 14, in `[] []` the second array starts at byte 3, and a text that ends too early
    // reports its length, so `[1,` gives 3. Record numbers count from 1 and run on across shards:
    // one record in the first shard and two in the second make the last one number 3. Shards 10
    // and 2 are archived in that order but must be read as 2, then 10, by number and not by name.
    QList<LoadCase> cases = {
        // What a load sends, by outcome.
        {"array with records kept", "export.json", kept_array, {"A", "C", "B"}, {}},
        {"array with no record kept", "export.json", array({silent, unmapped}), {}, {}},
        {"empty array", "export.json", "[]", {}, {}},
        {"single object with text", "export.json", conversation("Only", "1"), {"Only"}, {}, true},
        {"single object without text", "export.json", silent, {}, {}, true},
        {"archive without conversations.json",
         "export.zip",
         zip_archive({{"user.json", "{}"}}),
         {},
         MISSING_MEMBER},
        {"failure: syntax error",
         "export.json",
         R"([{"title":"a",}])",
         {},
         "JSON syntax error at byte offset 14 of export.json"},

        // Names and formats.
        {"archive loads", "export.zip", zip_of_array, {"A", "C", "B"}, {}},
        {"stored member loads", "export.zip", stored_archive, {"A", "C", "B"}, {}},
        {"capital .ZIP is read as JSON",
         "export.ZIP",
         zip_of_array,
         {},
         "JSON syntax error at byte offset 0 of export.ZIP"},
        {"member inside a folder",
         "export.zip",
         zip_archive({{"export/conversations.json", kept_array}}),
         {},
         MISSING_MEMBER},
        {"member in another case",
         "export.zip",
         zip_archive({{"Conversations.json", kept_array}}),
         {},
         MISSING_MEMBER},
        {"file does not exist",
         "missing.json",
         {},
         {},
         "missing.json: No such file or directory",
         false,
         false},
        {"archive does not exist",
         "missing.zip",
         {},
         {},
         "missing.zip: No such file or directory",
         false,
         false},
        {"not a ZIP archive",
         "export.zip",
         kept_array,
         {},
         "export.zip is not a readable ZIP archive"},
        {"truncated archive",
         "export.zip",
         zip_of_array.left(zip_of_array.size() / 2),
         {},
         "export.zip is not a readable ZIP archive"},
        {"corrupted CRC",
         "export.zip",
         crc_broken,
         {},
         "the CRC-32 of conversations.json does not match"},
        {"unknown compression method",
         "export.zip",
         with_method(stored_archive, 77),
         {},
         "conversations.json is compressed with method 77"},
        {"encrypted member",
         "export.zip",
         zip_archive({{"conversations.json", kept_array, true, true}}),
         {},
         "conversations.json is encrypted",
         false,
         true,
         can_encrypt() ? nullptr : "this libzip cannot write encrypted members"},

        // Strict reading.
        {"byte-order mark",
         "export.json",
         "\xEF\xBB\xBF" + kept_array,
         {},
         "export.json begins with a byte-order mark"},
        {"byte-order mark in an archive",
         "export.zip",
         zip_archive({{"conversations.json", "\xEF\xBB\xBF" + kept_array}}),
         {},
         "conversations.json begins with a byte-order mark"},
        {"invalid UTF-8",
         "export.json",
         invalid_utf8,
         {},
         "invalid UTF-8 at byte offset " + QByteArray::number(invalid_utf8.indexOf('\xff')) +
             " of export.json"},
        {"two JSON values",
         "export.json",
         "[] []",
         {},
         "more than one JSON value (extra data at byte offset 3"},
        {"text cut short",
         "export.json",
         "[{\"title\":",
         {},
         "the JSON text ends too early at byte offset 10"},
        {"empty file", "export.json", "", {}, "the JSON text ends too early at byte offset 0"},
        {"deep nesting within the limit", "export.json", array({deep_key}), {"Deep"}, {}},
        {"nesting beyond the limit",
         "export.json",
         nested_arrays(10001),
         {},
         "JSON nesting deeper than 10000 levels"},
        {"top-level number", "export.json", "42", {}, "the top-level value is a number"},
        {"top-level text", "export.json", "\"x\"", {}, "the top-level value is a text"},
        {"top-level null", "export.json", "null", {}, "the top-level value is null"},
        {"lone surrogate escapes read as U+FFFD",
         "export.json",
         array({conversation(R"(cut \ud83d)", "3"), conversation(R"(\udc00 low)", "2"),
                conversation(R"(pair \ud83d\ude00, escaped \\ud800)", "1")}),
         {"cut \xEF\xBF\xBD", "\xEF\xBF\xBD low", "pair \xF0\x9F\x98\x80, escaped \\ud800"},
         {}},

        // Records of the wrong kind.
        {"non-object among good records",
         "export.json",
         array({a3, "5", c2}),
         {},
         "conversation number 2 is a number, not an object"},
        {"null mapping fails",
         "export.json",
         array({a3, null_mapping}),
         {},
         "conversation number 2: "},
        {"missing mapping is dropped", "export.json", array({unmapped, a3}), {"A"}, {}},
        {"single object with null mapping", "export.json", null_mapping, {}, "the conversation: "},

        // Order.
        {"equal create_time in file order",
         "export.json",
         array({conversation("First", "7"), conversation("Second", "7.0"),
                conversation("Third", "7")}),
         {"First", "Second", "Third"},
         {}},
        {"create_time 0 without inserted_at alone",
         "export.json",
         array({conversation("Zero", "0"), silent}),
         {"Zero"},
         {}},
        {"create_time 0 among numeric keys",
         "export.json",
         array({conversation("Zero", "0"), a3}),
         {},
         "the sort keys of conversation number 1 (a text) and conversation number 2 (a number) "
         "cannot be compared"},
        {"inserted_at when create_time is not filled",
         "export.json",
         array({conversation("Old", "null", "Hi", R"("inserted_at":"2024-01-01")"),
                conversation("New", "\"\"", "Hi", R"("inserted_at":"2025-01-01")")}),
         {"New", "Old"},
         {}},
        {"null inserted_at among texts",
         "export.json",
         array({conversation("T", "\"2024\""),
                conversation("N", "0", "Hi", R"("inserted_at":null)")}),
         {},
         "(a text) and conversation number 2 (null) cannot be compared"},
        {"object keys cannot be compared",
         "export.json",
         array({conversation("O1", "{\"a\":1}"), conversation("O2", "{\"a\":1}")}),
         {},
         "(an object) and conversation number 2 (an object) cannot be compared"},
        {"a single record's key is never compared",
         "export.json",
         array({conversation("Odd", "{\"a\":1}")}),
         {"Odd"},
         {}},
        {"numbers by exact value",
         "export.json",
         array({conversation("2^53", "9007199254740992.0"),
                conversation("2^53+1", "9007199254740993"), conversation("one", "1"),
                conversation("true", "true"), conversation("one and a half", "1.5"),
                conversation("max uint64", "18446744073709551615"), conversation("1e19", "1e19"),
                conversation("negative", "-1"),
                conversation("false", "null", "Hello", R"("inserted_at":false)")}),
         {"max uint64", "1e19", "2^53+1", "2^53", "one and a half", "one", "true", "false",
          "negative"},
         {}},
        {"texts by code point",
         "export.json",
         array({conversation("fffd", "\"\\ufffd\""), conversation("emoji", "\"\\ud83d\\ude00\""),
                conversation("z", "\"z\""), conversation("e-acute", "\"\\u00e9\""),
                conversation("prefix", "\"zz\"")}),
         {"emoji", "fffd", "e-acute", "prefix", "z"},
         {}},
        {"arrays element by element, then length",
         "export.json",
         array({conversation("12", "[1,2]"), conversation("120", "[1,2,0]"),
                conversation("13", "[1,3]"), conversation("1 2.0", "[1,2.0]")}),
         {"13", "120", "12", "1 2.0"},
         {}},
        {"array elements that cannot be compared",
         "export.json",
         array({conversation("1a", "[1,\"a\"]"), conversation("12", "[1,2]")}),
         {},
         "their arrays hold a text and a number at the same place"},
        {"number against text",
         "export.json",
         array({a3, conversation("T", "\"2024\"")}),
         {},
         "the sort keys of conversation number 1 (a number) and conversation number 2 (a text) "
         "cannot be compared"},

        // Sharded archives.
        {"shards in the manifest's order",
         "export.zip",
         zip_archive({{"export_manifest.json", manifest},
                      {"conversations-000.json", array({conversation("zero", "5")})},
                      {"conversations-001.json",
                       array({conversation("one", "5"), conversation("newest", "6")})}}),
         {"newest", "one", "zero"},
         {}},
        {"numbered shards without a manifest",
         "export.zip",
         zip_archive({{"conversations-10.json", array({conversation("ten", "5")})},
                      {"conversations-2.json", array({conversation("two", "5")})},
                      {"user.json", "{}"}}),
         {"two", "ten"},
         {}},
        {"unusable manifest falls back to numbered shards",
         "export.zip",
         zip_archive({{"export_manifest.json", "{\"version\":"},
                      {"conversations-000.json", array({conversation("zero", "5")})}}),
         {"zero"},
         {}},
        {"manifest names a missing shard",
         "export.zip",
         zip_archive({{"export_manifest.json", manifest_missing},
                      {"conversations-000.json", array({conversation("zero", "5")})}}),
         {},
         "the shard conversations-002.json listed in export_manifest.json is missing from the "
         "archive"},
        {"shard that is not an array",
         "export.zip",
         zip_archive({{"conversations-000.json", conversation("zero", "5")}}),
         {},
         "the shard conversations-000.json does not hold an array of conversations"},
        {"records counted across shards",
         "export.zip",
         zip_archive({{"conversations-000.json", array({a3})},
                      {"conversations-001.json", array({c2, "5"})}}),
         {},
         "conversation number 3 is a number, not an object"},
        {"syntax error in a shard",
         "export.zip",
         zip_archive({{"conversations-000.json", "[1,"}}),
         {},
         "the JSON text ends too early at byte offset 3 of conversations-000.json"},

        // Real exports.
        {"real export with escapes and emoji",
         "conversations.json",
         real_export(real),
         {"Windows vs Linux Comparison", "History of the Internet", "Vacation Planning Ideas",
          "What is JavaScript"},
         {}},
        {"real reshaped export without mapping",
         "conversations.json",
         real_export("Anderson-Barcellos__CHATGPT__data_conversations.json"),
         {},
         {}},
        {"real single conversation",
         "conversations.json",
         real_export(
             "aucontraire__echomine__tests_fixtures_golden_master_001_simple_text_raw.json"),
         {"Indigenous DNA in Mexico"},
         {},
         true},
        {"real 2026 shard in an archive",
         "export.zip",
         zip_archive({{"conversations-001.json",
                       real_export("j1jaewon__j1jaewon.github.io__conversations-001.json")}}),
         {"중국 보조배터리 인증 개정", "영어 번역 요청"},
         {}},
    };
    // Without the folder real_export gives no bytes, and these rows would fail as if the exports
    // were empty files. The rows are found by their name, so one that needs reference data must
    // start with "real " and no other row may.
    if (reference_data::path(u"real-exports").isEmpty()) {
        // Taken by reference, so that the reason lands in the list that is returned and not in a
        // copy.
        for (LoadCase& c : cases)
            if (QByteArrayView(c.name).startsWith("real "))
                c.skip = reference_data::MISSING;
    }
    return cases;
}

// A "row" column for a data function, one row per case, named after it.
inline void add_load_case_rows()
{
    // The column holds an index and not the case, so the LoadCase type need not be known to Qt's
    // meta-type system.
    QTest::addColumn<int>("row");
    // Only the names and the count are used here; the bytes are built again when a row is placed.
    const QList<LoadCase> cases = load_cases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

// The case of a row with its file written into a temporary folder of its own
// (unless the case wants no file there). The folder goes with the object.
struct PlacedLoadCase final
{
    // Members are set up in the order they are declared below, not in the order written here: `c`,
    // then `dir`, then `path`, then `written`. The path needs the folder and the file name, and
    // the write needs the path and the bytes, so moving a declaration would use a member before it
    // exists. The case is copied out of a temporary list, which is gone after this line.
    explicit PlacedLoadCase(int row)
        : c(load_cases().at(row)), path(dir.filePath(QString::fromUtf8(c.file_name))),
          written(!c.write || write_file(path, c.bytes))
    {}
    // Each object owns its folder, and `path` points into it, so there is one object for each
    // placed file.
    Q_DISABLE_COPY_MOVE(PlacedLoadCase)

    const LoadCase c;
    // A new folder for every object, so rows that share a name such as `export.json` cannot meet
    // each other's files.
    const QTemporaryDir dir;
    // Set even when no file is written; the missing-file rows load this path to get their error.
    const QString path;
    // Also true when the case wants no file, because the write is then not tried. A test should
    // check it before loading, or a failed write would look like a fault in the loader.
    const bool written; // false when the file could not be written
};

} // namespace fixtures
