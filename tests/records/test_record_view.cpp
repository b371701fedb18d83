// What the program reads of a record through RecordView: kinds, lookups in
// small and hashed objects, keys kept in the load and in the store, and the
// top-level array of a parse on all cores, whose elements lie in several stores.

#include <QTest>
#include <RecordComparison.h>
#include <RecordDocumentParser.h>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

RecordDocumentPtr parse(std::string_view text)
{
    return RecordDocumentParser::parse_bytes(text, u"test"_s, ExportParsing::IN_ONE_PIECE);
}

// Where a text's bytes lie: a text of up to four bytes lies in its own value,
// in the members of its object or the elements of its array.
bool holds(std::span<const std::byte> range, std::string_view text)
{
    const auto* at = reinterpret_cast<const std::byte*>(text.data());
    return at >= range.data() && at + text.size() <= range.data() + range.size();
}

// Every text in `value`, with whether it is a member's value.
void texts_in(RecordView value, bool in_object,
              std::vector<std::pair<std::string_view, bool>>& texts)
{
    if (value.is_string())
        texts.emplace_back(value.as_string(), in_object);
    for (const RecordMember member : value.members())
        texts_in(member.value, true, texts);
    for (const RecordView element : value.elements())
        texts_in(element, false, texts);
}

// An object of `count` members named `prefix` and a number, valued by their number.
std::string object_of(int count, const std::string& prefix)
{
    std::string object = "{";
    for (int i = 0; i < count; ++i)
        object +=
            (i > 0 ? "," : "") + ("\"" + prefix + std::to_string(i) + "\":") + std::to_string(i);
    return object + "}";
}

} // namespace

class TestRecordView final : public QObject
{
    Q_OBJECT

private slots:
    void missing_value_reads_as_nothing();
    void lookups_data();
    void lookups();
    void texts_of_every_length();
    void top_level_array_over_several_stores();
    void extent_holds_a_record_and_none_of_its_neighbours_data();
    void extent_holds_a_record_and_none_of_its_neighbours();
};

void TestRecordView::missing_value_reads_as_nothing()
{
    const RecordDocumentPtr document = parse(R"({"a":[1,"x"],"n":null})");
    const RecordView missing = document->root().find("b");
    QVERIFY(!missing);
    QVERIFY(missing.is_null());
    QCOMPARE(missing.size(), std::size_t{0});
    QVERIFY(!missing.find("a"));
    QVERIFY(!missing.if_string());
    QVERIFY(missing.elements().begin() == missing.elements().end());
    // A member that is null is there, unlike one that is missing.
    QVERIFY(document->root().find("n"));
    QVERIFY(document->root().find("n").is_null());
    // An array has no members, a text no elements.
    const RecordView array = document->root().find("a");
    QVERIFY(!array.find("0"));
    QVERIFY(!array.if_object());
    QCOMPARE(array.at(1).size(), std::size_t{0});
    QVERIFY(array.at(1).members().begin() == array.at(1).members().end());
}

void TestRecordView::lookups_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("scanned, keys numbered") << 16 << u"k"_s;
    QTest::newRow("hashed, keys numbered") << 17 << u"k"_s;
    QTest::newRow("scanned, keys in the store") << 5 << QString(40, u'x');
    QTest::newRow("hashed, keys in the store") << 300 << QString(40, u'x');
    QTest::newRow("hashed, both kinds of keys") << 100 << QString(31, u'y');
}

void TestRecordView::lookups()
{
    QFETCH(int, count);
    QFETCH(QString, prefix);
    const std::string key_prefix = prefix.toStdString();
    const RecordDocumentPtr document = parse("[" + object_of(count, key_prefix) + "]");
    const RecordView object = document->root().at(0);
    QCOMPARE(object.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string key = key_prefix + std::to_string(i);
        QCOMPARE(object.find(key).if_int64(), std::optional<std::int64_t>(i));
        QCOMPARE(object.member_at(static_cast<std::size_t>(i)).key, std::string_view(key));
    }
    QVERIFY(!object.find(key_prefix + std::to_string(count)));
    QVERIFY(!object.find(key_prefix));
    QVERIFY(!object.find(""));
}

void TestRecordView::texts_of_every_length()
{
    std::string text = "[";
    for (int length = 0; length < 80; ++length)
        text +=
            (length > 0 ? ",\"" : "\"") + std::string(static_cast<std::size_t>(length), 'a') + "\"";
    // The same texts again: kept once in the store, read the same.
    for (int length = 0; length < 80; ++length)
        text += ",\"" + std::string(static_cast<std::size_t>(length), 'a') + "\"";
    const RecordDocumentPtr document = parse(text + "]");
    const RecordView root = document->root();
    QCOMPARE(root.size(), std::size_t{160});
    for (std::size_t i = 0; i < root.size(); ++i)
        QCOMPARE(root.at(i).as_string(), std::string_view(std::string(i % 80, 'a')));
}

void TestRecordView::top_level_array_over_several_stores()
{
    std::string text = "[";
    for (int i = 0; i < 50; ++i)
        text += (i > 0 ? ",{\"i\":" : "{\"i\":") + std::to_string(i) + "}";
    text += "]";
    const RecordDocumentPtr parsed = record_comparison::parse_in_small_slices(text);
    QVERIFY(parsed != nullptr);
    const RecordDocument& document = *parsed;
    QVERIFY(document.stores().size() > 1);
    const RecordView root = document.root();
    QVERIFY(root.is_array());
    QCOMPARE(root.size(), std::size_t{50});
    std::int64_t expected = 0;
    for (const RecordView record : root.elements())
        QCOMPARE(record.find("i").if_int64(), std::optional<std::int64_t>(expected++));
    QCOMPARE(expected, std::int64_t{50});
}

// The shapes of conversations: a mapping large enough to be hashed, whose
// first node closes first; a small object; texts in arrays of arrays. Every
// text of the record is its own (none is kept once for a neighbour too), so
// each lies in the part of the extent that its kind says, and none of the
// neighbours' does.
void TestRecordView::extent_holds_a_record_and_none_of_its_neighbours_data()
{
    QTest::addColumn<QString>("shape");
    std::string mapping;
    for (int i = 0; i < 40; ++i) {
        mapping += (i > 0 ? "," : "") +
                   ("\"node-%-" + std::to_string(i) + "-0123456789abcdef0123456789\":");
        mapping += "{\"id\":\"n%" + std::to_string(i) + "\",\"message\":" +
                   (i == 0 ? std::string("null")
                           : "{\"content\":{\"parts\":[\"text %" + std::to_string(i) +
                                 " of a message long enough not to be kept once\",\"p%\"]},"
                                 "\"weight\":1.25,\"tag\":\"t%\"}") +
                   ",\"children\":[\"c%" + std::to_string(i) + "\"]}";
    }
    QTest::newRow("conversation") << QString::fromStdString(
        "{\"title\":\"Title % of the conversation, long enough\","
        "\"create_time\":1700000000.123,\"mapping\":{" +
        mapping + "},\"current_node\":\"x%\"}");
    QTest::newRow("small object")
        << u"{\"a\":\"s%\",\"b\":{\"c\":\"d%\"},\"e\":\"long text % that is its own\"}"_s;
    QTest::newRow("arrays of arrays")
        << u"{\"rows\":[[\"a%\",\"b%\"],[\"c%\",[\"e%\"]]],\"name\":\"%\"}"_s;
}

void TestRecordView::extent_holds_a_record_and_none_of_its_neighbours()
{
    QFETCH(QString, shape);
    // Three records of the shape, each text marked with its record's letter.
    std::string text = "[";
    for (const char mark : {'A', 'B', 'C'}) {
        QString record = shape;
        text +=
            (mark != 'A' ? "," : "") + record.replace(u'%', QChar::fromLatin1(mark)).toStdString();
    }
    const RecordDocumentPtr document = parse(text + "]");
    const RecordView records = document->root();
    QCOMPARE(records.size(), std::size_t{3});
    const RecordExtent extent = records.at(1).extent();
    QVERIFY(!extent.members.empty());
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<std::pair<std::string_view, bool>> texts;
        texts_in(records.at(i), false, texts);
        QVERIFY(!texts.empty());
        for (const auto& [text, in_object] : texts) {
            const bool held = holds(
                text.size() <= 4 ? (in_object ? extent.members : extent.elements) : extent.bytes,
                text);
            if (held != (i == 1))
                QFAIL(qPrintable(u"record %1, text \"%2\""_s.arg(i).arg(QString::fromUtf8(text))));
        }
    }
}

QTEST_GUILESS_MAIN(TestRecordView)
#include "test_record_view.moc"
