/*
 * Holds ElementParser against Boost.JSON's own parser. An element's text goes through parse() into
 * an arena; a value that comes back has to equal the one expected_value() gets, and a faulty text
 * has to give an empty optional and leave the parser usable. Parser and arena are used again
 * within a test, because memory kept from earlier elements could change later ones. DocumentMemory
 * is declared ahead of the values and so destroyed after them, as they may point into it.
 */
#include "DocumentArena.h"
#include "ElementParser.h"
#include "JsonDocumentParser.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <QTest>
#include <string>

namespace json = boost::json;

namespace {

// An object whose members have keys and texts of every length around the
// limits of sharing: the short-text buffer of a value (14 bytes), the longest
// shared text (64 bytes).
std::string lengths_object(char letter)
{
    // Member n has a key of n letters and a text of n times v, so n = 2 with 'k' gives "kk":"vv".
    // Going from 0 to 66 takes in both sides of 14 and of 64, and no key comes twice.
    std::string object = "{";
    for (std::size_t length = 0; length <= 66; ++length) {
        const std::string key(length, letter);
        object += (length == 0 ? "\"" : ",\"") + key + "\":\"" + std::string(length, 'v') + "\"";
    }
    return object + "}";
}

std::string repeated(const std::string& element, int times)
{
    std::string list = "[";
    for (int i = 0; i < times; ++i)
        list += (i == 0 ? "" : ",") + element;
    return list + "]";
}

std::string times(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

json::value expected_value(const std::string& text)
{
    // The value lives in default storage, apart from the arena, so a block overwritten there
    // cannot alter the expected value as well. A text that Boost.JSON refuses throws here.
    return json::parse(text, {}, JsonDocumentParser::parse_options());
}

} // namespace

class TestElementParser final : public QObject
{
    Q_OBJECT

private slots:
    void same_value_as_the_boost_parser_data();
    void same_value_as_the_boost_parser();
    void faults_give_nothing_data();
    void faults_give_nothing();
    void texts_in_parts_keep_memory_of_their_own();
    void repeated_keys_and_texts_share_memory();
    void a_records_own_keys_are_its_own();
};

void TestElementParser::same_value_as_the_boost_parser_data()
{
    QTest::addColumn<std::string>("text");

    QTest::newRow("keys and texts of every length near the limits")
        << "{\"a\":" + lengths_object('k') + ",\"b\":" + lengths_object('k') +
               ",\"c\":" + lengths_object('q') + "}";
    QTest::newRow("the same bytes as keys and as texts")
        << std::string(R"({"m":{"finished_successfully":"finished_successfully",)"
                       R"("x":["finished_successfully",{"finished_successfully":1}]}})");
    // The last member of a name wins in Boost.JSON: m keeps {"role":"role"}, and n keeps
    // "assistant" beside its null name. The parser has to drop the earlier values in the same way.
    QTest::newRow("members named twice")
        << std::string(R"({"m":{"role":"assistant","role":"user","role":{"role":"role"}},)"
                       R"("n":{"role":"user","name":null,"role":"assistant"}})");
    // The escaped and the raw spelling decode to the same characters, so these members are
    // duplicates too, and keys have to be compared after decoding.
    QTest::newRow("escaped keys and texts")
        << std::string(R"({"m":{"r\u00f4le":"caf\u00e9 au lait, s'il vous pla\u00eet","rôle":)"
                       R"("café au lait, s'il vous plaît","a\nb":"a\nb","a\nb":"a\nb"}})");
    // Escaped texts longer than the parser's own buffer come in parts.
    // Escaped texts longer than the parser's own buffer come in parts.
    QTest::newRow("long escaped texts in parts")
        << "{\"m\":[\"" + times("\\u00e9", 3000) + "\",\"" + times("\\u00e9", 3000) + "\"],\"" +
               std::string(5000, 'k') + "\\n\":1,\"" + std::string(5000, 'k') + "\\n\":2}";
    QTest::newRow("nested arrays of repeated objects")
        << repeated(R"({"author":{"role":"user","name":null,"metadata":{}},)"
                    R"("status":"finished_successfully","weight":1.0,"end_turn":true})",
                    200);
    // The kinds of number have to agree as well: 18446744073709551615 is the largest unsigned
    // 64-bit value, the 30-digit one no longer fits and becomes a double, and 5e-324 is the
    // smallest double above zero.
    QTest::newRow("numbers") << std::string(
        R"({"i":-0,"u":18446744073709551615,"big":123456789012345678901234567890,)"
        R"("d":1.7976931348623157e308,"e":5e-324,"t":1753705177.183282})");
    QTest::newRow("a scalar element") << std::string("\"a text of its own, long enough\"");
}

void TestElementParser::same_value_as_the_boost_parser()
{
    QFETCH(std::string, text);
    const json::value expected = expected_value(text);
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    ElementParser parser(JsonDocumentParser::parse_options());
    // Several times into the same arena: later parses meet the keys and
    // texts of the earlier ones.
    for (int round = 0; round < 3; ++round) {
        const std::optional<json::value> value = parser.parse(text.data(), text.size(), arena);
        QVERIFY(value.has_value());
        // Boost.JSON compares objects without regard to the order of their members, so the
        // serialized texts are compared as well; they show a changed order.
        QCOMPARE(json::serialize(*value), json::serialize(expected));
        QVERIFY(*value == expected);
    }
}

void TestElementParser::faults_give_nothing_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::size_t>("max_depth");

    QTest::newRow("extra data") << std::string(R"({"a":"some text to share"} {})")
                                << std::size_t{9};
    QTest::newRow("cut short") << std::string(R"({"a":"some text to share","b":)")
                               << std::size_t{9};
    QTest::newRow("invalid UTF-8")
        << std::string("{\"a\":\"\xC3\x28 and some more text\"}") << std::size_t{9};
    QTest::newRow("a comment") << std::string(R"({"a":1 /* no */})") << std::size_t{9};
    QTest::newRow("a trailing comma") << std::string(R"({"a":1,})") << std::size_t{9};
    // Three objects and the array make four levels, one more than the limit.
    QTest::newRow("too deep") << std::string(R"({"a":{"b":{"c":[1]}}})") << std::size_t{3};
    QTest::newRow("empty") << std::string() << std::size_t{9};
}

void TestElementParser::faults_give_nothing()
{
    QFETCH(std::string, text);
    QFETCH(std::size_t, max_depth);
    json::parse_options options = JsonDocumentParser::parse_options();
    options.max_depth = max_depth;
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    ElementParser parser(options);
    QVERIFY(!parser.parse(text.data(), text.size(), arena).has_value());
    // The parser is fit for the next element after a fault.
    const std::string good = R"({"a":{"b":"some text to share"}})";
    // The same parser and arena are used after the fault. The text in good also stands in the
    // first two faulty rows, so memory filled during a failed parse may be met again here.
    const std::optional<json::value> value = parser.parse(good.data(), good.size(), arena);
    QVERIFY(value.has_value());
    QVERIFY(*value == expected_value(good));
}

void TestElementParser::texts_in_parts_keep_memory_of_their_own()
{
    // Escaped texts longer than the parser's own buffer (4 kB) come in parts,
    // cut at the same places in two elements of the same shape. These pairs
    // end in the same last part, of every length up to the longest shared
    // text and beyond, yet differ before it.
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    ElementParser parser(JsonDocumentParser::parse_options());
    for (std::size_t tail = 0; tail <= 70; ++tail) {
        const std::string last_part = std::string(tail, 't') + "\"}}";
        // Decoded, the x and 2040 two-byte characters make 4081 bytes, so with the tail the text
        // grows from 4081 to 4151 bytes and reaches 4096 at a tail of 15. The two elements differ
        // only in the first letter of the text.
        const std::string x = "{\"m\":{\"t\":\"x" + times("\\u00e9", 2040) + last_part;
        const std::string y = "{\"m\":{\"t\":\"y" + times("\\u00e9", 2040) + last_part;
        const std::optional<json::value> first = parser.parse(x.data(), x.size(), arena);
        const std::optional<json::value> second = parser.parse(y.data(), y.size(), arena);
        QVERIFY(first && second);
        // The first value is checked only after the second parse, so that bytes the second wrote
        // into memory of the first would show.
        QVERIFY(*first == expected_value(x));
        QVERIFY(*second == expected_value(y));
    }
}

void TestElementParser::repeated_keys_and_texts_share_memory()
{
    const std::string text = R"({"m":{"content_type":"finished_successfully"},)"
                             R"("n":[{"content_type":"finished_successfully"}]})";
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    ElementParser parser(JsonDocumentParser::parse_options());
    const std::optional<json::value> first = parser.parse(text.data(), text.size(), arena);
    const std::optional<json::value> second = parser.parse(text.data(), text.size(), arena);
    QVERIFY(first && second);
    // m and n lie in one element, later in the next one parsed into the same arena. They are
    // nested objects, since a record's own keys are treated differently, as the next test shows.
    const json::object& m = first->at("m").as_object();
    const json::object& n = first->at("n").as_array().at(0).as_object();
    const json::object& later = second->at("m").as_object();
    QCOMPARE(m.begin()->key().data(), n.begin()->key().data());
    QCOMPARE(m.begin()->key().data(), later.begin()->key().data());
    QCOMPARE(m.begin()->value().as_string().data(), n.begin()->value().as_string().data());
    QCOMPARE(m.begin()->value().as_string().data(), later.begin()->value().as_string().data());
}

void TestElementParser::a_records_own_keys_are_its_own()
{
    // The search fetches a record's memory from its first key on.
    const std::string text = R"({"title":"the same title for both","m":{"title":1}})";
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    ElementParser parser(JsonDocumentParser::parse_options());
    const std::optional<json::value> first = parser.parse(text.data(), text.size(), arena);
    const std::optional<json::value> second = parser.parse(text.data(), text.size(), arena);
    QVERIFY(first && second);
    // Compares addresses: the key has the same bytes in both values, yet each value needs its own
    // copy.
    QVERIFY(first->as_object().begin()->key().data() != second->as_object().begin()->key().data());
    // Its texts are shared all the same.
    QCOMPARE(first->at("title").as_string().data(), second->at("title").as_string().data());
}

QTEST_GUILESS_MAIN(TestElementParser)
#include "test_element_parser.moc"
