/*
 * Parses texts that a ChunkSource hands out in pieces of a chosen size and looks at the result,
 * the error message or the interruption. parse() builds a parser and a source for each text and
 * turns what comes out into an Outcome, plain strings on either path, so that runs cut differently
 * can be compared. The last test drives the parser itself, since it needs the stop callback.
 */
#include "ChunkSource.h"
#include "ExportLoadError.h"
#include "JsonDocumentParser.h"
#include "ReferenceData.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/serialize.hpp>
#include <optional>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

namespace {

// Hands out at most `piece` bytes per read, to cut the text anywhere.
class PieceSource final : public ChunkSource
{
public:
    PieceSource(const QByteArray& bytes, std::size_t piece) : m_bytes(bytes), m_piece(piece) {}

    std::size_t read(char* buffer, std::size_t capacity) override
    {
        // The position never passes the end, so the subtraction cannot wrap, and at the end the
        // count is 0. The text [1,2,3] in pieces of 2 comes as 2, 2, 2, 1 and then 0 bytes.
        const std::size_t count =
            std::min({capacity, m_piece, static_cast<std::size_t>(m_bytes.size()) - m_position});
        std::memcpy(buffer, m_bytes.constData() + m_position, count);
        m_position += count;
        return count;
    }

private:
    QByteArray m_bytes;
    std::size_t m_piece;
    std::size_t m_position = 0;
};

struct Outcome
{
    std::optional<std::string> serialized; // on success
    QString error;
};

Outcome parse(const QByteArray& bytes, std::size_t piece = JsonDocumentParser::CHUNK_SIZE)
{
    boost::json::monotonic_resource memory;
    JsonDocumentParser parser(boost::json::storage_ptr(&memory), QStringLiteral("test.json"));
    PieceSource source(bytes, piece);
    try {
        // The value lies in the local memory resource, which is gone on return, so it is turned
        // into a string of its own here.
        return {boost::json::serialize(parser.parse(source)), {}};
    } catch (const ExportLoadError& error) {
        return {std::nullopt, error.message()};
    }
}

} // namespace

class TestJsonDocumentParser final : public QObject
{
    Q_OBJECT

private slots:
    void json_test_suite_data();
    void json_test_suite();
    void pieces_of_any_size_data();
    void pieces_of_any_size();
    void offsets_count_from_the_start_of_the_text();
    void depth_limit();
    void depth_limit_on_a_small_stack();
    void stop_request_between_pieces();
};

void TestJsonDocumentParser::json_test_suite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expect"); // 1 parses, 0 is refused, -1 either
    const QString cases_dir = reference_data::json_test_suite_cases();
    VELLUMINE_REQUIRE_REFERENCE(cases_dir);
    const QDir dir(cases_dir);
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // A nearly empty directory would otherwise pass with hardly a case run.
    QVERIFY(names.size() > 300);
    for (const QString& name : names) {
        // The order of the checks counts. The y_ and n_ prefixes decide first; names with a
        // surrogate have to be met before the general i_string rule, which would expect a refusal,
        // and names with BOM before i_structure, which would expect success. A name that no rule
        // matches stays at -1.
        int expect = -1;
        if (name.startsWith(QLatin1StringView("y_")))
            expect = 1;
        else if (name.startsWith(QLatin1StringView("n_")))
            expect = 0;
        else if (name.contains(QLatin1StringView("surrogate")) &&
                 !name.contains(QLatin1StringView("UTF8_surrogate")))
            expect = 1; // escapes of lone surrogates read as U+FFFD
        else if (name.startsWith(QLatin1StringView("i_string")) ||
                 name.contains(QLatin1StringView("BOM")))
            expect = 0; // raw bytes that are not UTF-8, or a byte-order mark
        else if (name.startsWith(QLatin1StringView("i_structure")))
            expect = 1;
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << expect;
    }
}

void TestJsonDocumentParser::json_test_suite()
{
    QFETCH(QString, path);
    QFETCH(int, expect);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Outcome outcome = parse(file.readAll());
    if (expect == 1)
        QVERIFY2(outcome.serialized.has_value(), qPrintable(outcome.error));
    else if (expect == 0)
        QVERIFY(!outcome.serialized.has_value());
    // Applies to the -1 cases too: a refusal has to carry the prefix and fit on one line.
    if (!outcome.serialized.has_value()) {
        QVERIFY(outcome.error.startsWith(QLatin1StringView(ExportLoadError::PREFIX)));
        QVERIFY(!outcome.error.contains(QLatin1Char('\n')));
    }
}

void TestJsonDocumentParser::pieces_of_any_size_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("escapes and surrogates") << QByteArray(
        R"({"a":["\ud83d\ude00 \ud83d x \udc00","\\ud800",1.5e3,true,null],"b":{"c":"é"}})");
    QTest::newRow("cut UTF-8 sequence") << QByteArray("[\"abc\xc3\"]");
    QTest::newRow("cut three-byte sequence") << QByteArray("[\"abc\xe2\x82\"]");
    QTest::newRow("bad continuation") << QByteArray("[\"ab\xe2\x82x\"]");
    QTest::newRow("valid sequences before an error") << QByteArray("[\"\xc3\xa9\xe2\x82\xac\" x]");
    QTest::newRow("syntax error") << QByteArray(R"([1, 2, "\ud800" ,, 3])");
}

void TestJsonDocumentParser::pieces_of_any_size()
{
    QFETCH(QByteArray, text);
    const Outcome whole = parse(text);
    // Size 1 cuts inside each multi-byte character and escape; 13 is one more than the 12 bytes of
    // an escaped surrogate pair. Neither the value nor the message with its offset may depend on
    // the cut.
    for (std::size_t piece = 1; piece <= 13; ++piece) {
        const Outcome cut = parse(text, piece);
        QCOMPARE(cut.serialized, whole.serialized);
        QCOMPARE(cut.error, whole.error);
    }
}

void TestJsonDocumentParser::offsets_count_from_the_start_of_the_text()
{
    // The bracket is byte 0 and the spaces are bytes 1 to 3145728, so the x is at 3145729.
    const QByteArray text = "[" + QByteArray(3 * 1024 * 1024, ' ') + "x]";
    const Outcome outcome = parse(text);
    QVERIFY(outcome.error.contains(
        QStringLiteral("at byte offset %1 of test.json").arg(3 * 1024 * 1024 + 1)));
}

void TestJsonDocumentParser::depth_limit()
{
    const auto nested = [](std::size_t depth) {
        return QByteArray(static_cast<qsizetype>(depth), '[') +
               QByteArray(static_cast<qsizetype>(depth), ']');
    };
    QVERIFY(parse(nested(JsonDocumentParser::MAX_DEPTH)).serialized.has_value());
    // The bracket that is one too many is the 10001st, at offset 10000 counted from 0.
    const Outcome deeper = parse(nested(JsonDocumentParser::MAX_DEPTH + 1));
    QVERIFY(deeper.error.contains(
        QLatin1StringView("nesting deeper than 10000 levels at byte offset 10000")));
    // Far deeper input is refused just the same, without running out of stack.
    QVERIFY(!parse(nested(5'000'000)).serialized.has_value());
}

void TestJsonDocumentParser::depth_limit_on_a_small_stack()
{
    // The deepest accepted text on a thread with an ordinary 8 MiB stack, cut
    // into pieces (resuming the parse recurses again).
    bool parsed = false;
    std::unique_ptr<QThread> thread(QThread::create([&parsed] {
        const QByteArray text = QByteArray(JsonDocumentParser::MAX_DEPTH, '[') +
                                QByteArray(JsonDocumentParser::MAX_DEPTH, ']');
        // The 20000 bytes take five pieces of at most 4096, so the parse resumes four times, at
        // depths of up to 8192.
        parsed = parse(text, 4096).serialized.has_value();
    }));
    // The stack size counts only if it is set before start(). Once wait() succeeds the thread has
    // ended, so parsed can be read without a lock.
    thread->setStackSize(8u * 1024u * 1024u);
    thread->start();
    QVERIFY(thread->wait(60000));
    QVERIFY(parsed);
}

void TestJsonDocumentParser::stop_request_between_pieces()
{
    boost::json::monotonic_resource memory;
    JsonDocumentParser parser(boost::json::storage_ptr(&memory), QStringLiteral("test.json"));
    PieceSource source(QByteArray("[1,2,3]"), 2);
    int asked = 0;
    // The callback says no twice and yes the third time. A count that stays at 3 shows that the
    // parser does not ask again after the yes. The stop comes out as ExportLoadInterrupted, not as
    // an ExportLoadError with a message.
    QVERIFY_THROWS_EXCEPTION(ExportLoadInterrupted,
                             parser.parse(source, [&asked] { return ++asked > 2; }));
    QCOMPARE(asked, 3);
}

QTEST_GUILESS_MAIN(TestJsonDocumentParser)
#include "test_json_document_parser.moc"
