// Records against the Boost.JSON values that the loader parses today, on the
// same bytes: the same texts accepted and refused (with the same message),
// the same values, read on one thread and on all cores.

#include <boost/json/parse.hpp>
#include <ExportGenerator.h>
#include <ExportLoadError.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <RecordComparison.h>
#include <RecordDocumentParser.h>
#include <ReferenceData.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the same empty array as an empty file. A caller that must
// tell the two apart checks the size, as generated_exports does.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The view only borrows the bytes and takes their length as given, so a zero byte inside a case
// does not cut it short. An empty result means that the two parsers agree; otherwise the text
// becomes the failure message.
std::string outcome_difference(const QByteArray& bytes)
{
    return record_comparison::outcome_difference(std::string_view(bytes.constData(), bytes.size()));
}

// An object of `count` members, its keys `prefix` and a number.
QByteArray members(int count, const QByteArray& prefix)
{
    // A count of 2 with the prefix k gives {"k0":0,"k1":1}, and a count of 0 gives {}. The keys
    // are all distinct, so a row that needs a duplicate has to add it itself.
    QByteArray object = "{";
    for (int i = 0; i < count; ++i)
        object += (i > 0 ? "," : "") + ("\"" + prefix + QByteArray::number(i) + "\":") +
                  QByteArray::number(i);
    return object + "}";
}

// The elements of the top-level array, several runs of them for the parallel parse.
QByteArray many(const QByteArray& element, int count)
{
    // The element is pasted in unchecked, so it must be a whole JSON value if the array is to be
    // valid. Two elements {} give [{},{}] with a line break after the comma, and a count of 0
    // gives [].
    QByteArray text = "[";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ",\n" : "") + element;
    return text + "]";
}

} // namespace

class TestRecordDocumentParser final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the latter fills a table, and
    // the former runs once for each of its rows.
    void fixtures_data();
    void fixtures();
    void generated_exports_data();
    void generated_exports();
    void real_exports();
    void json_test_suite();
    void numbers_as_boost_keeps_them();
    void duplicate_keys_keep_first_place_last_value();
    void texts_joined_in_one_document();
    void a_joined_text_fails_as_alone();
};

void TestRecordDocumentParser::fixtures_data()
{
    // The column's name and type must match the QFETCH in fixtures(). No row states whether its
    // text is valid, because the expected outcome comes from the other parser.
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray long_key(40, 'k');
    QTest::newRow("empty array") << "[ ]"_ba;
    QTest::newRow("scalars at the top") << "  -0.0 "_ba;
    QTest::newRow("text at the top") << "\"a\\u00e9\\n\""_ba;
    // "big" is the lowest signed 64-bit integer and "u" the highest unsigned one. "over" is one
    // more than "u", so no 64-bit integer can hold it. "tiny" is the smallest double above zero.
    QTest::newRow("every kind")
        << R"([{"n":null,"t":true,"f":false,"i":-7,"big":-9223372036854775808,"u":18446744073709551615,"over":18446744073709551616,"d":1.5,"e":1e300,"tiny":5e-324,"s":"","s4":"abcd","s5":"abcde","a":[],"o":{}}])"_ba;
    // The first two numbers are the limits of a signed 32-bit integer, and the next two lie one
    // step outside them.
    QTest::newRow("small ints at the edges")
        << "[[2147483647,-2147483648,2147483648,-2147483649,0,-0]]"_ba;
    QTest::newRow("duplicate keys") << R"([{"a":1,"b":2,"a":{"x":[1]},"b":null,"c":3}])"_ba;
    QTest::newRow("duplicate long keys")
        << ("[{\"" + long_key + "\":1,\"x\":2,\"" + long_key + "\":3}]");
    // members() ends with a closing brace, which chopped(1) removes so that two more members can
    // follow. Both repeat earlier keys, k3 in the middle and k39 right after its first use, so the
    // object still has 40 distinct keys.
    QTest::newRow("duplicate keys in a large object")
        << "[" + members(40, "k").chopped(1) + ",\"k3\":\"again\",\"k39\":[]}]";
    QTest::newRow("large object") << "[" + members(200, "member ") + "]";
    QTest::newRow("large object of long keys") << "[" + members(50, long_key) + "]";
    // The same 40 characters stand as a text, then as a key, then as that key's value, so a mix-up
    // between stored keys and stored texts would show.
    QTest::newRow("long key equal to a text")
        << ("[{\"id\":\"" + long_key + "\",\"" + long_key + "\":\"" + long_key + "\"}]");
    QTest::newRow("repeated texts") << many(
        R"({"role":"assistant","status":"finished_successfully","id":"aaaaaaaa-bbbb"})", 3000);
    // The raw string leaves the escapes for the JSON parser to decode. "t" is a high surrogate
    // alone; "m" has a low one alone, then a valid pair, then a high one followed by a plain x.
    QTest::newRow("lone surrogates") << R"([{"t":"\ud800","m":"\udc00\ud83d\ude42\ud800x"}])"_ba;
    // Here the JSON escape is the double backslash, so the text is a backslash and the plain
    // letters ud800, not a surrogate.
    QTest::newRow("escaped backslash before u") << R"([{"t":"\\ud800"}])"_ba;
    // The repeated part is 10 bytes in the file and 5 once decoded (é takes two in UTF-8), so the
    // text shrinks from 3,000,000 bytes to 1,500,000.
    QTest::newRow("text longer than a piece")
        << "[{\"t\":\"" + QByteArray("ab\\n\\u00e9").repeated(300000) + "\"}]";
    QTest::newRow("key longer than a piece")
        << "[{\"" + QByteArray("k\\t").repeated(500000) + "\":1}]";
    // The 5,000 arrays sit in an object in an array, which makes 5,002 levels. The next row has
    // 10,001.
    QTest::newRow("deep nesting") << "[{\"a\":" + QByteArray(5000, '[') + QByteArray(5000, ']') +
                                         "}]";
    QTest::newRow("too deep") << "[" + QByteArray(10000, '[') + QByteArray(10000, ']') + "]";
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF[{}]"_ba;
    QTest::newRow("invalid UTF-8") << "[{\"t\":\"\xff\xfe\"}]"_ba;
    // These two bytes begin a three-byte UTF-8 character whose last byte is absent, so the closing
    // quote comes where that byte is due.
    QTest::newRow("cut UTF-8") << "[{\"t\":\"\xe2\x82\"}]"_ba;
    QTest::newRow("trailing garbage") << "[{}] x"_ba;
    QTest::newRow("two values") << "{} {}"_ba;
    QTest::newRow("ends early") << "[{\"a\":[1,2"_ba;
    QTest::newRow("empty text") << ""_ba;
    QTest::newRow("trailing comma") << "[{\"a\":1,}]"_ba;
    QTest::newRow("number out of range") << "[{\"a\":1e999999999999999999}]"_ba;
    QTest::newRow("element a number") << "[{},7]"_ba;
    QTest::newRow("bad element after many") << many(members(10, "m"), 4000) + ",{]";
    QTest::newRow("many elements") << many(members(10, "m"), 20000);
}

void TestRecordDocumentParser::fixtures()
{
    QFETCH(QByteArray, bytes);
    const std::string difference = outcome_difference(bytes);
    QVERIFY2(difference.empty(), difference.c_str());
}

void TestRecordDocumentParser::generated_exports_data()
{
    // Each option and each of its values is a list entry of its own, like the arguments of a
    // command line.
    QTest::addColumn<QStringList>("options");
    QTest::newRow("plain") << QStringList{u"--conversations"_s, u"60"_s, u"--seed"_s, u"3"_s};
    QTest::newRow("parent only") << QStringList{u"--conversations"_s, u"40"_s, u"--seed"_s, u"5"_s,
                                                u"--parent-only"_s};
    QTest::newRow("every shape") << QStringList{
        u"--conversations"_s, u"40"_s,         u"--seed"_s,  u"7"_s,        u"--citations"_s,
        u"--image-files"_s,   u"--thinking"_s, u"--tools"_s, u"--canvas"_s, u"--voice"_s,
        u"--attachments"_s};
    QTest::newRow("many") << QStringList{u"--conversations"_s, u"400"_s, u"--seed"_s, u"11"_s};
}

void TestRecordDocumentParser::generated_exports()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"conversations.json"_s);
    QVERIFY(ExportGenerator::write(path, options));
    const QByteArray bytes = read_file(path);
    // Without this check a failed read would hand over an empty text, on which both parsers could
    // agree, and the row would pass with nothing tested.
    QVERIFY(bytes.size() > 1000);
    const std::string difference = outcome_difference(bytes);
    QVERIFY2(difference.empty(), difference.c_str());
}

void TestRecordDocumentParser::real_exports()
{
    const QString folder = reference_data::path(u"real-exports");
    VELLUMINE_REQUIRE_REFERENCE(folder);
    const QFileInfoList files = QDir(folder).entryInfoList({u"*.json"_s}, QDir::Files, QDir::Name);
    // With no files the loop below would not run, and the test would pass without comparing
    // anything.
    QVERIFY(!files.isEmpty());
    for (const QFileInfo& file : files) {
        const std::string difference = outcome_difference(read_file(file.absoluteFilePath()));
        QVERIFY2(difference.empty(),
                 qPrintable(file.fileName() + u": "_s + QString::fromStdString(difference)));
    }
}

void TestRecordDocumentParser::json_test_suite()
{
    const QString folder = reference_data::json_test_suite_cases();
    VELLUMINE_REQUIRE_REFERENCE(folder);
    const QFileInfoList files = QDir(folder).entryInfoList({u"*.json"_s}, QDir::Files, QDir::Name);
    QVERIFY(files.size() > 300);
    for (const QFileInfo& file : files) {
        const QByteArray json_case = read_file(file.absoluteFilePath());
        // Alone, and as an element of a top-level array that the parallel parse takes.
        for (const QByteArray& bytes : {json_case, "[{\"case\":" + json_case + "}]"}) {
            // A case [1] is tried as [1] and as [{"case":[1]}]. It is pasted in as raw bytes, so
            // whatever is malformed in it stays so inside the array.
            const std::string difference = outcome_difference(bytes);
            QVERIFY2(difference.empty(),
                     qPrintable(file.fileName() + u": "_s + QString::fromStdString(difference)));
        }
    }
}

void TestRecordDocumentParser::numbers_as_boost_keeps_them()
{
    const RecordDocumentPtr document = RecordDocumentParser::parse_bytes(
        "[1, -2147483649, 9223372036854775808, 18446744073709551616, 2.0, 0.1]", u"numbers"_s,
        ExportParsing::IN_ONE_PIECE);
    const RecordView root = document->root();
    QCOMPARE(root.size(), std::size_t{6});
    QCOMPARE(root.at(0).if_int64(), std::optional<std::int64_t>(1));
    QCOMPARE(root.at(1).if_int64(), std::optional<std::int64_t>(-2147483649LL));
    // This is 2^63, one more than a signed 64-bit integer can hold, so it is kept as unsigned and
    // the signed accessor gives nothing.
    QCOMPARE(root.at(2).if_uint64(), std::optional<std::uint64_t>(9223372036854775808ULL));
    QVERIFY(!root.at(2).if_int64());
    // This is 2^64, past the unsigned range too, so it becomes a double. 2.0 below is a double as
    // well, because its written form decides and not its whole value.
    QCOMPARE(root.at(3).if_double(), std::optional<double>(18446744073709551616.0));
    QCOMPARE(root.at(4).if_double(), std::optional<double>(2.0));
    QCOMPARE(root.at(5).if_double(), std::optional<double>(0.1));
    QVERIFY(root.at(5).is_number());
    QVERIFY(!root.at(5).if_string());
}

void TestRecordDocumentParser::duplicate_keys_keep_first_place_last_value()
{
    for (const ExportParsing parsing : {ExportParsing::PARALLEL, ExportParsing::IN_ONE_PIECE}) {
        const RecordDocumentPtr document = RecordDocumentParser::parse_bytes(
            R"([{"a":1,"b":2,"a":"last"}])", u"duplicates"_s, parsing);
        const RecordView record = document->root().at(0);
        // Three members are written and two remain: "a" keeps its place ahead of "b" but takes the
        // later value.
        QCOMPARE(record.size(), std::size_t{2});
        QCOMPARE(record.member_at(0).key, std::string_view("a"));
        QCOMPARE(record.member_at(0).value.as_string(), std::string_view("last"));
        QCOMPARE(record.find("a").as_string(), std::string_view("last"));
        QCOMPARE(record.member_at(1).key, std::string_view("b"));
        QVERIFY(!record.find("c"));
        // The value of "a" is a text, and looking up a key in it gives an empty view instead of an
        // error.
        QVERIFY(!record.find("a").find("a"));
    }
}

void TestRecordDocumentParser::texts_joined_in_one_document()
{
    // An export's shards, each parsed whole into the one document's keys,
    // read as one top-level array; an empty shard adds nothing.
    const std::vector<std::string> texts = {R"([{"i":0},{"i":1,"a":"x"}])", "[]",
                                            R"([{"a":"y","i":2,"a":[1.5]}])"};
    auto document = std::make_shared<RecordDocument>();
    // Every store is parsed against the keys of the one document, which must therefore exist
    // first. The order of the stores is the order of the elements in the joined array.
    std::vector<std::unique_ptr<RecordStore>> stores;
    for (const std::string& text : texts) {
        MemoryChunkSource source(text.data(), text.size());
        stores.push_back(RecordDocumentParser::parse_store(source, u"shard"_s, document->keys(), {},
                                                           text.size()));
    }
    document->set_joined(std::move(stores));
    // The empty shard still counts as a store, although it adds no element.
    QCOMPARE(document->stores().size(), std::size_t{3});
    // The third shard's duplicate "a" is left in the expected text, so both sides have to resolve
    // it to [1.5] in first place.
    const boost::json::value expected =
        boost::json::parse(R"([{"i":0},{"i":1,"a":"x"},{"a":"y","i":2,"a":[1.5]}])");
    const std::string difference = record_comparison::difference(expected, document->root());
    QVERIFY2(difference.empty(), difference.c_str());
}

void TestRecordDocumentParser::a_joined_text_fails_as_alone()
{
    // The closing bracket stands where the value of the second "i" is due, so the parse fails
    // after one good element.
    const std::string text = R"([{"i":0},{"i":])";
    QString alone;
    try {
        MemoryChunkSource source(text.data(), text.size());
        RecordDocumentParser::parse(source, u"shard.json"_s, {});
        // QFAIL returns from the test, so this line is reached only when the parse did not throw.
        QFAIL("the text was to fail");
    } catch (const ExportLoadError& error) {
        alone = error.message();
    }
    RecordDocument document;
    try {
        MemoryChunkSource source(text.data(), text.size());
        RecordDocumentParser::parse_store(source, u"shard.json"_s, document.keys(), {});
        QFAIL("the text was to fail");
    } catch (const ExportLoadError& error) {
        QCOMPARE(error.message(), alone);
    }
    // Equal messages alone would not show that the source's name is in them.
    QVERIFY(alone.contains(u"shard.json"_s));
}

QTEST_GUILESS_MAIN(TestRecordDocumentParser)
#include "test_record_document_parser.moc"
