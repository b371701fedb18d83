/*
 * Hands texts to ArrayElementScanner and checks the byte ranges it reports as elements of a
 * top-level array, or that it calls the text unsuited. Both ways go through scan(), which feeds
 * the text piece by piece, lets finish() judge the rest and copies the ranges out as strings. The
 * table-driven tests use texts shorter than a piece, so they reach finish() alone; the two at the
 * end move quotes, brackets and backslashes across block and piece boundaries.
 */
#include "ArrayElementScanner.h"

#include <QTest>
#include <string>
#include <vector>

namespace {

using Element = ArrayElementScanner::Element;
using State = ArrayElementScanner::State;

struct Scan
{
    State state;
    std::vector<std::string> elements;
};

// The scanner fed `text` in pieces of `piece` bytes (a multiple of 64), as
// the parsing threads hand the pieces over.
Scan scan(const std::string& text, std::size_t piece)
{
    ArrayElementScanner scanner;
    std::vector<Element> found;
    std::size_t end = 0;
    // The comparison is strict, so the last piece goes to finish() even when it is a full one: 128
    // bytes in pieces of 64 give one scan() up to 64, then finish() with 128. Each call gets the
    // start of the whole text and a new end, not the start of the piece.
    while (end + piece < text.size() && scanner.state() == State::SCANNING) {
        end += piece;
        scanner.scan(text.data(), end, found);
    }
    // finish() can still add elements, and for a text no longer than one piece it adds all of
    // them, so found is read only afterwards.
    Scan result{scanner.finish(text.data(), text.size(), found), {}};
    for (const Element& element : found)
        result.elements.push_back(text.substr(element.begin, element.end - element.begin));
    return result;
}

// A text of `filler` bytes inside a string, so that what follows crosses
// block and piece boundaries at every offset.
std::string padding(std::size_t filler)
{
    // The object is filler + 10 bytes long. Behind the array's opening bracket a filler of 52
    // takes bytes 1 to 62, which puts the comma at 63 and starts the next element on the block
    // boundary at 64.
    return "{\"pad\":\"" + std::string(filler, 'x') + "\"}";
}

} // namespace

class TestArrayElementScanner final : public QObject
{
    Q_OBJECT

private slots:
    void elements_data();
    void elements();
    void unsuited_texts_data();
    void unsuited_texts();
    void elements_split_across_pieces();
    void escape_runs_across_block_boundaries();
};

void TestArrayElementScanner::elements_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("two objects") << QByteArray(R"([{"a":1},{"b":[2,3]}])")
                                 << QList<QByteArray>{R"({"a":1})", R"({"b":[2,3]})"};
    QTest::newRow("white space everywhere")
        << QByteArray(" \n[\t{\"a\":1} ,\r\n {} ]\n ") << QList<QByteArray>{R"({"a":1})", "{}"};
    QTest::newRow("arrays as elements")
        << QByteArray("[[1,[2]],[]]") << QList<QByteArray>{"[1,[2]]", "[]"};
    QTest::newRow("brackets inside texts")
        << QByteArray(R"([{"a":"]},[{"},{"b":"[[["}])")
        << QList<QByteArray>{R"({"a":"]},[{"})", R"({"b":"[[["})"};
    QTest::newRow("escaped quotes") << QByteArray(R"([{"a":"\"]\"},{"},{"b":"\\"}])")
                                    << QList<QByteArray>{R"({"a":"\"]\"},{"})", R"({"b":"\\"})"};
    // Backslashes pair off from the left. Four before the quote are two pairs, so the quote closes
    // the text; three are a pair and an escape, so the quote and the brace after it still belong
    // to the text.
    QTest::newRow("escaped backslash before a closing quote")
        << QByteArray(R"([{"a":"\\\\"},{"b":"x\\\"}"}])")
        << QList<QByteArray>{R"({"a":"\\\\"})", R"({"b":"x\\\"}"})"};
    QTest::newRow("keys with brackets")
        << QByteArray(R"([{"}":{"]":"{"}}])") << QList<QByteArray>{R"({"}":{"]":"{"}})"};
    // The elements are not checked here; parsing each one does that.
    QTest::newRow("malformed element, well separated")
        << QByteArray("[{], {\"a\" 1}]") << QList<QByteArray>{"{]", "{\"a\" 1}"};
}

void TestArrayElementScanner::elements()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, expected);
    const Scan result = scan(text.toStdString(), 64);
    QCOMPARE(result.state, State::ENDED);
    QList<QByteArray> elements;
    for (const std::string& element : result.elements)
        elements.append(QByteArray::fromStdString(element));
    QCOMPARE(elements, expected);
}

void TestArrayElementScanner::unsuited_texts_data()
{
    // Unsuited is not the same as invalid: a single object, an empty array, [{},1] and a bare 12
    // are valid JSON, but not an array made up of one or more objects or arrays.
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("a single object") << QByteArray(R"({"title":"x"})");
    QTest::newRow("an empty array") << QByteArray("[ ]");
    QTest::newRow("a number element") << QByteArray("[{},1]");
    QTest::newRow("a text element") << QByteArray(R"([{},"{}"])");
    QTest::newRow("null first") << QByteArray("[null,{}]");
    QTest::newRow("trailing comma") << QByteArray("[{},]");
    QTest::newRow("two commas") << QByteArray("[{},,{}]");
    QTest::newRow("missing comma") << QByteArray("[{}{}]");
    QTest::newRow("leading comma") << QByteArray("[,{}]");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[{}]");
    QTest::newRow("text after the array") << QByteArray("[{}] x");
    QTest::newRow("second array") << QByteArray("[{}][{}]");
    QTest::newRow("never closed") << QByteArray("[{},{}");
    QTest::newRow("element never closed") << QByteArray(R"([{"a":"}]"])");
    QTest::newRow("closed with a brace") << QByteArray("[{}}");
    QTest::newRow("a number") << QByteArray("12");
    QTest::newRow("nothing") << QByteArray("");
    QTest::newRow("white space only") << QByteArray(" \n ");
    QTest::newRow("stray backslash between elements") << QByteArray("[{}, \\ {}]");
    QTest::newRow("non-ASCII between elements") << QByteArray("[{},\xC2\xA0{}]");
}

void TestArrayElementScanner::unsuited_texts()
{
    QFETCH(QByteArray, text);
    QCOMPARE(scan(text.toStdString(), 64).state, State::UNSUITED);
}

void TestArrayElementScanner::elements_split_across_pieces()
{
    // Elements that begin and end at every offset of a block and cross
    // pieces of every tested size give the same elements.
    for (std::size_t filler = 0; filler < 140; ++filler) {
        const std::string first = padding(filler);
        const std::string second = R"({"a":"]\"[","b":[{"c":"}"}]})";
        const std::string text = "[" + first + "," + second + "," + first + "]";
        for (const std::size_t piece : {64, 128, 192, 4096}) {
            const Scan result = scan(text, piece);
            QCOMPARE(result.state, State::ENDED);
            QCOMPARE(result.elements, (std::vector<std::string>{first, second, first}));
        }
    }
}

void TestArrayElementScanner::escape_runs_across_block_boundaries()
{
    // A run of backslashes that ends at a block boundary or crosses it: an
    // even run leaves the quote after it closing the text, an odd run escapes it.
    for (std::size_t offset = 50; offset < 80; ++offset) {
        for (std::size_t run = 1; run <= 6; ++run) {
            // The run starts at byte 7 + offset. With offset 55 and run 3 the backslashes are
            // bytes 62, 63 and 64, so whether the quote at 65 is escaped depends on two blocks
            // and, as pieces are 64 bytes too, on what the scanner keeps between calls.
            std::string text = "[{\"a\":\"" + std::string(offset, 'x') + std::string(run, '\\');
            const bool escaped = run % 2 == 1;
            // Behind an escaped quote the bracket and brace are text, and the next quote closes
            // it. Were the first quote taken as closing, they would count as structure.
            text += escaped ? "\"]}\"}," : "\"},";
            text += "{\"b\":\"]\"}]";
            const Scan result = scan(text, 64);
            QCOMPARE(result.state, State::ENDED);
            QCOMPARE(result.elements.size(), std::size_t{2});
            QCOMPARE(result.elements.back(), std::string(R"({"b":"]"})"));
        }
    }
}

QTEST_GUILESS_MAIN(TestArrayElementScanner)
#include "test_array_element_scanner.moc"
