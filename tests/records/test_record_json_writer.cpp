// RecordJsonWriter writes a record as JSON text that reads back to the very
// values it was parsed from: the same kinds (a whole double stays a double),
// numbers to the bit, texts byte for byte, members in their order. Each row
// is parsed into records, written, and the text parsed again; Boost.JSON's
// own parse of the row is what both must equal.

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <QTest>
#include <RecordComparison.h>
#include <RecordFixtures.h>
#include <RecordJsonWriter.h>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// As deep as the fixtures' parse allows (10000) is more than any export
// needs; half of it keeps Boost's recursive parse and the recursive
// comparison well within a main thread's stack.
constexpr int DEEP = 5000;

boost::json::value parse_expected(std::string_view json)
{
    boost::json::parse_options options;
    options.max_depth = 10000;
    return boost::json::parse(json, {}, options);
}

// `depth` levels of `open` around `innermost`, closed by `close`.
QByteArray nested(const QByteArray& open, const QByteArray& innermost, const QByteArray& close,
                  int depth)
{
    return open.repeated(depth) + innermost + close.repeated(depth);
}

// An object of `count` members "k0", "k1", ... valued by their number, the
// keys then `extra` members.
QByteArray object_of(int count, const QByteArray& extra = {})
{
    QByteArray object = "{";
    for (int i = 0; i < count; ++i)
        object +=
            (i > 0 ? "," : "") + "\"k"_ba + QByteArray::number(i) + "\":" + QByteArray::number(i);
    if (!extra.isEmpty())
        object += (count > 0 ? "," : "") + extra;
    return object + "}";
}

QByteArray every_control_byte()
{
    std::string text;
    for (int byte = 0; byte < 0x20; ++byte)
        text += static_cast<char>(byte);
    text += '\x7f';
    const std::string json = boost::json::serialize(boost::json::value(text));
    return QByteArray(json.data(), static_cast<qsizetype>(json.size()));
}

QByteArray to_bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Where `actual` first differs from `expected`, as a text QCOMPARE shows;
// walked on a large stack, as the rows nest thousands of levels deep.
QString difference(const boost::json::value& expected, RecordView actual)
{
    return QString::fromStdString(record_comparison::difference_of_deep(expected, actual));
}

} // namespace

class TestRecordJsonWriter final : public QObject
{
    Q_OBJECT

private slots:
    void reads_back_the_same_data();
    void reads_back_the_same();
    void writes_data();
    void writes();
    void no_value_is_null();
    void appends_to_what_is_there();
    void top_level_array_over_several_stores();
};

void TestRecordJsonWriter::reads_back_the_same_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("null") << "null"_ba;
    QTest::newRow("true") << "true"_ba;
    QTest::newRow("false") << "false"_ba;
    QTest::newRow("empty text") << R"("")"_ba;
    QTest::newRow("short text") << R"("abcd")"_ba;
    QTest::newRow("text") << R"("a text longer than a slot holds")"_ba;
    QTest::newRow("long text") << "\"" + QByteArray(100000, 'x') + "\"";
    QTest::newRow("quotes and backslashes") << R"("\"quoted\" \\ back\\slash \\\" \/")"_ba;
    QTest::newRow("short escapes") << R"("\b\f\n\r\t")"_ba;
    QTest::newRow("every control byte and DEL") << every_control_byte();
    QTest::newRow("NUL inside a text") << R"("before\u0000after")"_ba;
    QTest::newRow("non-ASCII") << "\"é 日本語 😀 \xE2\x80\xA8 \xEF\xBB\xBF\""_ba;
    QTest::newRow("non-ASCII escaped") << R"("\u00e9 \u65e5 \ud83d\ude00 \u2028 \ufeff")"_ba;
    QTest::newRow("zero") << "0"_ba;
    QTest::newRow("negative zero integer") << "-0"_ba;
    QTest::newRow("small integers") << "[1,-1,2147483647,-2147483648]"_ba;
    QTest::newRow("integers past 32 bits") << "[2147483648,-2147483649,4294967296]"_ba;
    QTest::newRow("int64 limits") << "[9223372036854775807,-9223372036854775808]"_ba;
    QTest::newRow("uint64 above INT64_MAX") << "[9223372036854775808,18446744073709551615]"_ba;
    QTest::newRow("past uint64, a double") << "[18446744073709551616,-9223372036854775809]"_ba;
    QTest::newRow("whole double") << "1.0"_ba;
    QTest::newRow("negative zero double") << "-0.0"_ba;
    QTest::newRow("huge double") << "1e300"_ba;
    QTest::newRow("one tenth") << "0.1"_ba;
    QTest::newRow("doubles")
        << "[1.5,-2.25,1e-7,3.141592653589793,2.5e15,123456789.125,1E2,-1e-300]"_ba;
    QTest::newRow("double extremes")
        << "[1.7976931348623157e308,-1.7976931348623157e308,2.2250738585072014e-308,5e-324]"_ba;
    QTest::newRow("times as exports write them") << "[1700000000.123456,1699999999.9999998]"_ba;
    QTest::newRow("empty array") << "[]"_ba;
    QTest::newRow("empty object") << "{}"_ba;
    QTest::newRow("empty containers inside") << R"([[],{},[[]],{"a":{}},{"b":[]},[{},[],""]])"_ba;
    QTest::newRow("nested") << R"({"title":"t","mapping":{"r":{"children":["a"],"parent":null},
        "a":{"message":{"content":{"parts":["hi",{"x":[1,2.5,true]}]}}}}})"_ba;
    QTest::newRow("keys with escapes and non-ASCII")
        << R"({"":0,"k\"ey":1,"back\\slash":2,"line\nbreak":3,"clé":4,"\u0001":5})"_ba;
    QTest::newRow("long key") << "{\"" + QByteArray(300, 'k') + "\":1,\"short\":2}";
    QTest::newRow("object found by scanning") << object_of(16);
    QTest::newRow("object found by hash") << object_of(40);
    QTest::newRow("duplicate keys") << R"({"a":1,"b":2,"a":3})"_ba;
    QTest::newRow("duplicate keys, hashed") << object_of(20, R"("k3":"again","k19":[])"_ba);
    QTest::newRow("duplicate keys, nested")
        << R"({"a":{"x":1,"x":{"y":2}},"a":[{"z":0,"z":1}]})"_ba;
    QTest::newRow("deep arrays") << nested("["_ba, "1"_ba, "]"_ba, DEEP);
    QTest::newRow("deep objects") << nested(R"({"a":)"_ba, R"("bottom")"_ba, "}"_ba, DEEP);
    QTest::newRow("deep, arrays and objects") << nested(R"([{"k":)"_ba, "[]"_ba, "}]"_ba, DEEP / 2);
    QTest::newRow("deep with siblings")
        << nested(R"({"before":1,"inner":[)"_ba, "{}"_ba, R"(],"after":"x"})"_ba, DEEP / 2);
}

void TestRecordJsonWriter::reads_back_the_same()
{
    QFETCH(QByteArray, json);
    const std::string_view text(json.constData(), static_cast<std::size_t>(json.size()));
    const boost::json::value expected = parse_expected(text);

    const RecordDocumentPtr parsed = record_fixtures::document(text);
    QCOMPARE(difference(expected, parsed->root()), QString());
    const std::string written = RecordJsonWriter::write(parsed->root());

    const RecordDocumentPtr reread = record_fixtures::document(written);
    QCOMPARE(difference(expected, reread->root()), QString());
    // Boost.JSON reads the text the same way.
    QCOMPARE(difference(parse_expected(written), parsed->root()), QString());
    // Written again, the values read back give the same text.
    QCOMPARE(to_bytes(RecordJsonWriter::write(reread->root())), to_bytes(written));
}

void TestRecordJsonWriter::writes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("white space left out") << " { \"a\" : [ 1 , 2 ] , \"b\" : { } } "_ba
                                          << R"({"a":[1,2],"b":{}})"_ba;
    QTest::newRow("members in their order") << R"({"z":1,"a":2,"m":3})"_ba
                                            << R"({"z":1,"a":2,"m":3})"_ba;
    QTest::newRow("duplicate key: first place, last value") << R"({"a":1,"b":2,"a":3})"_ba
                                                            << R"({"a":3,"b":2})"_ba;
    QTest::newRow("only what JSON requires is escaped")
        << R"("\"\\\/\u00e9\u2028\t\n\r\b\f\u0001\u001f\u007f")"_ba
        << "\"\\\"\\\\/\xC3\xA9\xE2\x80\xA8\\t\\n\\r\\u0008\\u000c\\u0001\\u001f\x7f\""_ba;
    QTest::newRow("integers exactly")
        << "[-0,9223372036854775807,-9223372036854775808,18446744073709551615]"_ba
        << "[0,9223372036854775807,-9223372036854775808,18446744073709551615]"_ba;
    QTest::newRow("doubles as Boost.JSON writes them")
        << "[1.0,-0.0,1e300,0.1,2.5]"_ba
        << to_bytes(boost::json::serialize(parse_expected("[1.0,-0.0,1e300,0.1,2.5]")));
    QTest::newRow("empty containers") << "[[],{},\"\"]"_ba
                                      << "[[],{},\"\"]"_ba;
}

void TestRecordJsonWriter::writes()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, written);
    const RecordDocumentPtr parsed =
        record_fixtures::document(std::string_view(json.constData(), json.size()));
    QCOMPARE(to_bytes(RecordJsonWriter::write(parsed->root())), written);
}

void TestRecordJsonWriter::no_value_is_null()
{
    QCOMPARE(to_bytes(RecordJsonWriter::write(RecordView())), "null"_ba);
    const RecordDocumentPtr parsed = record_fixtures::document(R"({"a":1})");
    QCOMPARE(to_bytes(RecordJsonWriter::write(parsed->root().find("missing"))), "null"_ba);
}

void TestRecordJsonWriter::appends_to_what_is_there()
{
    const RecordDocumentPtr parsed = record_fixtures::document(R"({"a":[1,"x"]})");
    std::string out = "before:";
    RecordJsonWriter::append(out, parsed->root().find("a"));
    RecordJsonWriter::append(out, parsed->root());
    QCOMPARE(to_bytes(out), R"(before:[1,"x"]{"a":[1,"x"]})"_ba);
}

// A parse on all cores leaves the top-level array's elements in several
// stores; written, they read as one array again.
void TestRecordJsonWriter::top_level_array_over_several_stores()
{
    // Objects and arrays only: a parse on all cores takes no other elements.
    const std::string_view text =
        R"([{"title":"one","n":1.0},[],{"k":{"deep":[1,-0.0,"é"]}},["text",null],)"
        R"([18446744073709551615],{"a":1,"a":2},{}])";
    const RecordDocumentPtr sliced = record_comparison::parse_in_small_slices(text);
    QVERIFY(sliced != nullptr);
    QVERIFY(sliced->stores().size() > 1);
    const std::string written = RecordJsonWriter::write(sliced->root());
    QCOMPARE(difference(parse_expected(text), record_fixtures::document(written)->root()),
             QString());
    QCOMPARE(to_bytes(written),
             to_bytes(RecordJsonWriter::write(record_fixtures::document(text)->root())));
}

QTEST_GUILESS_MAIN(TestRecordJsonWriter)
#include "test_record_json_writer.moc"
