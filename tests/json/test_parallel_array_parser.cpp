/*
 * Checks that reading an export with several threads gives the same result as parsing the text in
 * one piece, which serves as the yardstick throughout. Small helpers run a text through either
 * parser and reduce the outcome to a string, so results are compared as text. The parallel parser
 * may decline a text, and the tests then require the reader built on it to report the same error
 * as the whole-text parse. Inputs range from a generated export and damaged archives to
 * hand-written faults, nesting at the limit and a reading callback that fails. The generated files
 * are written once, before the tests that read them.
 */
#include "ExportFixtures.h"

#include <boost/json/serialize.hpp>
#include <cstring>
#include <ExportDocument.h>
#include <ExportGenerator.h>
#include <ExportLoadError.h>
#include <ExportReader.h>
#include <ExportText.h>
#include <JsonDocumentParser.h>
#include <optional>
#include <ParallelArrayParser.h>
#include <QDirIterator>
#include <QTest>
#include <RecordJsonWriter.h>
#include <ReferenceData.h>

using namespace Qt::StringLiterals;

namespace {

// The tree of the whole-text parse, serialized, or its error line.
struct Parsed
{
    // Set exactly when the parse succeeded; `error` is then empty. A failed parse leaves this
    // without a value and fills the message.
    std::optional<std::string> tree;
    QString error;
};

// The tree is serialized before the function returns, because it is built in the storage of the
// local document.
Parsed in_one_piece(const QByteArray& bytes)
{
    ExportDocument document;
    MemoryChunkSource source(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    try {
        JsonDocumentParser parser(document.storage(), u"the data"_s);
        return {boost::json::serialize(parser.parse(source)), {}};
    } catch (const ExportLoadError& error) {
        return {std::nullopt, error.message()};
    }
}

// Small pieces and tasks of one element, so that even a small text is read,
// scanned and parsed by several threads in many steps.
ParallelArrayParser::Options fine_grained(int threads = 4)
{
    // Pieces of 64 bytes cut even short texts in the middle of strings, escapes and numbers: an
    // element with 5000 letters spans more than 78 of them. That is where a parser working piece
    // by piece could differ from one that sees the whole text.
    ParallelArrayParser::Options options;
    options.piece_size = 64;
    options.task_size = 1;
    options.threads = threads;
    return options;
}

// The parallel parse's tree, or nothing when it leaves the text to the
// whole-text parse. With `from_reads` the text is filled by the threads.
std::optional<std::string> in_parallel(const QByteArray& bytes,
                                       const ParallelArrayParser::Options& options,
                                       bool from_reads = false)
{
    // Only the size is fixed here. The content comes either from the copy below, before parsing,
    // or from the callback while parsing.
    ExportText text(static_cast<std::size_t>(bytes.size()));
    ParallelArrayParser::ReadRange read_range;
    // Left empty, the callback tells the parser that the text is already filled in. Otherwise it
    // copies the requested range from `bytes` and returns true for success.
    if (from_reads)
        read_range = [&bytes](char* into, std::size_t offset, std::size_t count) {
            std::memcpy(into, bytes.constData() + offset, count);
            return true;
        };
    else
        std::memcpy(text.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ExportDocument document;
    if (!ParallelArrayParser::parse(text, read_range, document, {}, options))
        return std::nullopt;
    // Serialized while the document is still alive, so the caller gets a string of its own.
    return boost::json::serialize(document.root);
}

QByteArray read_whole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the error first and then each conversation on a line of its own. Two results with equal
// descriptions therefore agree in error, number, order and content of their conversations.
QString describe(const ExportReadResult& result)
{
    QString text = result.error;
    for (const ConversationRecord& record : result.conversations)
        text += QString::fromStdString(RecordJsonWriter::write(record.value())) + u'\n';
    return text;
}

} // namespace

class TestParallelArrayParser final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void same_tree_as_the_whole_text_parse_data();
    void same_tree_as_the_whole_text_parse();
    void faults_fall_back_to_the_exact_error_data();
    void faults_fall_back_to_the_exact_error();
    void depth_limit_counts_from_the_top();
    void every_json_test_suite_case_loads_the_same();
    void files_and_archives_load_the_same();
    void read_failure_falls_back();

private:
    // Holds the generated files and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_generated_json;
    QString m_generated_zip;
};

void TestParallelArrayParser::initTestCase()
{
    // Qt Test runs this before the data functions, which is why they can already read the
    // generated files.
    QVERIFY(m_dir.isValid());
    m_generated_json = m_dir.filePath(u"generated.json"_s);
    m_generated_zip = m_dir.filePath(u"generated.zip"_s);
    // Both files are written with the same arguments, and the fixed seed keeps the export the same
    // from run to run.
    for (const QString& out : {m_generated_json, m_generated_zip})
        QVERIFY(ExportGenerator::write(out, {u"--conversations"_s, u"40"_s, u"--seed"_s, u"7"_s}));
}

void TestParallelArrayParser::same_tree_as_the_whole_text_parse_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("generated export") << read_whole(m_generated_json);
    // The real exports join when the reference data is there.
    const QString real_exports = reference_data::path(u"real-exports");
    QDirIterator real(real_exports, {u"*.json"_s});
    while (!real_exports.isEmpty() && real.hasNext()) {
        const QString path = real.next();
        QTest::newRow(qPrintable(u"real export "_s + QFileInfo(path).fileName()))
            << read_whole(path);
    }
    // `a` occurs twice with the values 1 and 3, and `x` twice with values of different kinds. Both
    // parsers must settle on the same one.
    QTest::newRow("duplicate members")
        << QByteArray(R"([{"a":1,"b":2,"a":3},{"m":{"x":[1],"x":{"y":null}}}])");
    // These sit at the edges of the number types: 18446744073709551615 is the largest unsigned
    // 64-bit integer, the next value fits no 64-bit integer, and the two exponents lie at the top
    // and bottom of what a double can hold.
    QTest::newRow("numbers") << QByteArray(
        R"([{"i":-0,"u":18446744073709551615,"big":123456789012345678901234567890,)"
        R"("d":1.7976931348623157e308,"e":5e-324,"f":0.1,"g":-1.5E+3,"t":1753705177.183282}])");
    // In a raw literal the escapes reach the parser unresolved. They cover a high half alone, a
    // low half alone, a proper pair, an escaped backslash that only looks like a surrogate, and a
    // high half before a full pair.
    QTest::newRow("lone surrogate escapes") << QByteArray(
        R"([{"a":"\ud83d","b":"\ude00x"},{"c":"\ud83d\ude00","d":"\\ud800","e":"\uD800\uD800\uDC00"}])");
    // An ordinary literal this time, so that the characters of two, three and four bytes stand in
    // the text as raw UTF-8 next to the JSON escapes.
    QTest::newRow("escapes and raw UTF-8") << QByteArray(
        "[{\"a\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x99\x82\"}]");
    QTest::newRow("nested arrays and objects")
        << QByteArray(R"([[[],{}],[{"a":[{"b":[]}]}],{"":""}])");
    // With tasks of one element, one task here is far larger than its neighbours, yet the results
    // must come out in the order of the text.
    QTest::newRow("one large element among small ones")
        << QByteArray("[{}," + fixtures::conversation(QByteArray(5000, 'x')) + ",{}]");
}

void TestParallelArrayParser::same_tree_as_the_whole_text_parse()
{
    QFETCH(QByteArray, text);
    QVERIFY(!text.isEmpty());
    const Parsed expected = in_one_piece(text);
    QVERIFY2(expected.tree.has_value(), qPrintable(expected.error));
    // A top-level object (some real exports hold one conversation) is left
    // to the whole-text parse; every array here is taken.
    const bool array = expected.tree->front() == '[';
    // Three thread counts and two ways of filling the text make six fine-grained parses per row,
    // before the one with the default options.
    for (const int threads : {1, 2, 4}) {
        for (const bool from_reads : {false, true}) {
            const std::optional<std::string> tree =
                in_parallel(text, fine_grained(threads), from_reads);
            // Comes before the tree is read: a failed comparison leaves the test, so an empty
            // result is not dereferenced.
            QCOMPARE(tree.has_value(), array);
            if (array)
                QCOMPARE(*tree, *expected.tree);
        }
    }
    // The default options as the loader uses them.
    const std::optional<std::string> tree = in_parallel(text, ParallelArrayParser::Options());
    QCOMPARE(tree.has_value(), array);
    if (array)
        QCOMPARE(*tree, *expected.tree);
}

void TestParallelArrayParser::faults_fall_back_to_the_exact_error_data()
{
    QTest::addColumn<QByteArray>("text");

    // A sound conversation leads most of these texts, so the fault turns up after an element that
    // parses well.
    const QByteArray good = fixtures::conversation("Good", "1");
    QTest::newRow("syntax error in the middle element")
        << "[" + good + ",{\"a\":tru}," + good + "]";
    QTest::newRow("invalid UTF-8 in an element") << "[" + good + ",{\"a\":\"\xC3\x28\"}]";
    QTest::newRow("overlong UTF-8") << "[" + good + ",{\"a\":\"\xC0\xAF\"}]";
    QTest::newRow("control character in a text") << "[" + good + ",{\"a\":\"x\ty\"}]";
    QTest::newRow("trailing comma in an element") << "[" + good + ",{\"a\":1,}]";
    QTest::newRow("trailing comma in the array") << "[" + good + "," + good + ",]";
    QTest::newRow("missing comma") << "[" + good + " " + good + "]";
    QTest::newRow("cut short") << "[" + good + "," + good.left(good.size() / 2);
    QTest::newRow("extra data") << "[" + good + "] []";
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF[" + good + "]";
    // This row and the next are valid JSON whose last element is not an object, so the fault lies
    // in the shape of the export and not in its syntax.
    QTest::newRow("number element") << "[" + good + ",7]";
    QTest::newRow("array element") << "[" + good + ",[]]";
    QTest::newRow("exponent overflow") << "[" + good + ",{\"a\":1e99999}]";
    QTest::newRow("null mapping") << "[" + good + ",{\"mapping\":null}]";
    // The second conversation gives its key as the JSON string "2024" where the first has the
    // number 1.
    QTest::newRow("keys that cannot be compared")
        << "[" + good + "," + fixtures::conversation("Text", "\"2024\"") + "]";
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("single object") << good;
}

void TestParallelArrayParser::faults_fall_back_to_the_exact_error()
{
    QFETCH(QByteArray, text);
    const std::string_view bytes(text.constData(), static_cast<std::size_t>(text.size()));
    const ExportReadResult expected =
        ExportReader::read_json_bytes(bytes, ExportReader::Parsing::IN_ONE_PIECE);
    // Read with the default way of parsing. The description, including the error line, must not
    // show which way was taken.
    const ExportReadResult result = ExportReader::read_json_bytes(bytes);
    QCOMPARE(describe(result), describe(expected));
    QCOMPARE(result.single_object, expected.single_object);
    // Whatever the parallel parse makes of it matches the whole-text parse.
    const Parsed whole = in_one_piece(text);
    const std::optional<std::string> tree = in_parallel(text, fine_grained());
    // Declining the text is fine, but a returned tree must be right. If the whole-text parse
    // failed, the comparison is with an empty string, which no serialized tree equals, so
    // accepting a faulty text fails the test.
    if (tree.has_value())
        QCOMPARE(*tree, whole.tree.value_or(std::string()));
}

void TestParallelArrayParser::depth_limit_counts_from_the_top()
{
    // The array is one level; an element may fill every other level.
    const auto nested = [](std::size_t levels) {
        // Adds one outer array around the given number of levels: `nested(2)` gives `[[[]]]`,
        // three levels deep.
        return "[" + QByteArray(static_cast<qsizetype>(levels), '[') +
               QByteArray(static_cast<qsizetype>(levels), ']') + "]";
    };
    // With the outer array this is exactly `MAX_DEPTH` levels, the deepest text that is accepted.
    // The one below has a single level more and must be refused by both parsers, which catches a
    // count that starts inside the element.
    const QByteArray deepest = nested(JsonDocumentParser::MAX_DEPTH - 1);
    QVERIFY(in_one_piece(deepest).tree.has_value());
    QCOMPARE(in_parallel(deepest, fine_grained()), in_one_piece(deepest).tree);
    const QByteArray too_deep = nested(JsonDocumentParser::MAX_DEPTH);
    QVERIFY(!in_one_piece(too_deep).tree.has_value());
    QVERIFY(!in_parallel(too_deep, fine_grained()).has_value());
    const std::string_view bytes(too_deep.constData(), static_cast<std::size_t>(too_deep.size()));
    QCOMPARE(ExportReader::read_json_bytes(bytes).error,
             ExportReader::read_json_bytes(bytes, ExportReader::Parsing::IN_ONE_PIECE).error);
}

void TestParallelArrayParser::every_json_test_suite_case_loads_the_same()
{
    // Each case alone and as a member of conversations in an array, so that
    // both the texts the scanner refuses and those inside elements are met.
    const QString cases_dir = reference_data::json_test_suite_cases();
    VELLUMINE_REQUIRE_REFERENCE(cases_dir);
    QDirIterator cases(cases_dir, {u"*.json"_s});
    int count = 0;
    while (cases.hasNext()) {
        const QByteArray json_case = read_whole(cases.next());
        // The case appears as a member of the second conversation and inside an array as the third
        // element. A case that is not valid JSON makes the whole wrapped text invalid.
        const QByteArray wrapped =
            fixtures::array({fixtures::conversation("A", "1"),
                             fixtures::conversation("B", "2", "Hi", "\"extra\":" + json_case),
                             "[" + json_case + "]"});
        for (const QByteArray& text : {json_case, wrapped}) {
            const std::string_view bytes(text.constData(), static_cast<std::size_t>(text.size()));
            QCOMPARE(describe(ExportReader::read_json_bytes(bytes)),
                     describe(ExportReader::read_json_bytes(bytes,
                                                            ExportReader::Parsing::IN_ONE_PIECE)));
            const std::optional<std::string> tree = in_parallel(text, fine_grained(2));
            if (tree.has_value())
                QCOMPARE(*tree, in_one_piece(text).tree.value_or(std::string()));
        }
        ++count;
    }
    // Guards against a folder with only a few cases, where the comparison would pass having tested
    // little.
    QVERIFY(count > 300);
}

void TestParallelArrayParser::files_and_archives_load_the_same()
{
    for (const QString& path : {m_generated_json, m_generated_zip}) {
        const ExportReadResult result = ExportReader::read_file(path);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY(!result.conversations.empty());
        QCOMPARE(describe(result),
                 describe(ExportReader::read_file(path, {}, ExportReader::Parsing::IN_ONE_PIECE)));
    }
    // A stored member and a damaged one take the same way as the plain reader.
    const QByteArray text = read_whole(m_generated_json);
    // Flips one bit of the byte in the middle. The size check makes sure that the middle lies well
    // past the headers, so the damage hits the compressed data and not the archive's structure.
    QByteArray damaged = fixtures::zip_archive({{"conversations.json", text}});
    QVERIFY(damaged.size() > 1000);
    // In the middle of the deflated data.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    for (const QByteArray& archive :
         {fixtures::zip_archive({{"conversations.json", text, false}}), damaged}) {
        const std::string_view bytes(archive.constData(), static_cast<std::size_t>(archive.size()));
        // For the damaged archive this compares the errors, and any conversations delivered with
        // them.
        QCOMPARE(
            describe(ExportReader::read_zip_bytes(bytes)),
            describe(ExportReader::read_zip_bytes(bytes, ExportReader::Parsing::IN_ONE_PIECE)));
    }
}

void TestParallelArrayParser::read_failure_falls_back()
{
    const QByteArray text = read_whole(m_generated_json);
    ExportText exported(static_cast<std::size_t>(text.size()));
    ExportDocument document;
    // Atomic because the parser's threads call the callback at the same time. The increment and
    // the comparison use one value, so exactly one call sees 5 and fails, whichever thread makes
    // it.
    std::atomic<int> reads = 0;
    const ParallelArrayParser::ReadRange failing = [&](char* into, std::size_t offset,
                                                       std::size_t count) {
        if (++reads == 5)
            return false;
        std::memcpy(into, text.constData() + offset, count);
        return true;
    };
    ParallelArrayParser::Options options = fine_grained();
    // Larger pieces than in the other tests, but the text still has to be long enough for five
    // reads. With fewer, no read would fail and the check below would not hold.
    options.piece_size = 4096;
    QVERIFY(!ParallelArrayParser::parse(exported, failing, document, {}, options));
}

QTEST_GUILESS_MAIN(TestParallelArrayParser)
#include "test_parallel_array_parser.moc"
