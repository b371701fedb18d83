// Limits that hold on hostile exports: whatever the file, the load gives
// conversations or the loader's error line, and every conversation it gives
// makes a title, a search text and a page, without a crash or a hang. How the
// time grows with the size is measured by bench/bench_hostile.cpp.

#include "HostileExports.h"
#include "PageScanner.h"

#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ExportReader.h>
#include <JsonDocumentParser.h>
#include <MarkdownConverter.h>
#include <MessageExtractor.h>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace HostileExports;

namespace {

// Failing loads are compared with this beginning only, so the wording of the cause after it can
// change without touching these tests.
constexpr QLatin1StringView ERROR_PREFIX{"Error loading conversations: "};

// Several callers pass a temporary string that is gone when their statement ends and read the
// records afterwards, so the result must not depend on these bytes.
ExportReadResult read_json(const std::string& bytes)
{
    return ExportReader::read_json_bytes(bytes);
}

// Counts matches that do not overlap, since the search resumes behind each match: "aa" is found
// twice in "aaaa". `what` must not be empty, or the search would stay at one position for ever.
std::size_t count(std::string_view text, std::string_view what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++found;
    return found;
}

} // namespace

// Qt Test runs each slot with the rows of the slot of the same name ending in _data. One object
// serves the whole run, so all pages come from the same renderer, and anything it kept from one
// record would show in the next.
class TestHostileExports final : public QObject
{
    Q_OBJECT

private slots:
    void nesting_at_the_parser_limit();
    void nesting_beyond_the_parser_limit();
    void chain_of_a_million_nodes();
    void cycles_data();
    void cycles();
    void hundred_thousand_conversations();
    void fifty_megabyte_message();
    void lying_zip_sizes_data();
    void lying_zip_sizes();
    void hostile_text_data();
    void hostile_text();

private:
    // The page of `record` under `query`: a notice, or a <body> page with
    // `blocks` message blocks and nothing that runs script.
    void check_page(RecordView record, const QString& query, std::size_t blocks, bool scan = true);

    // Has to stay above `renderer`, which is built from it: members are initialised in the order
    // of their declaration.
    MarkdownConverter md;
    ConversationRenderer renderer{md};
};

// A failed check returns from this function only. The calling test is then marked as failed but
// runs on, so a loop over queries or records still tries the rest.
void TestHostileExports::check_page(RecordView record, const QString& query, std::size_t blocks,
                                    bool scan)
{
    const std::string page = renderer.render_conversation(record, query).toStdString();
    QVERIFY(page.starts_with("<body>"));
    QVERIFY(page.ends_with("</body>"));
    // The exact number catches lost and repeated messages, and also message text that reaches the
    // page as markup of its own and so adds a block.
    QCOMPARE(count(page, "<div class=\"message-content\">"), blocks);
    if (scan) {
        const std::vector<std::string> problems = PageScanner::page_problems(page);
        // The message argument may be evaluated even when the check holds, so front() is kept away
        // from an empty list.
        QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());
    }
}

void TestHostileExports::nesting_at_the_parser_limit()
{
    // The message's objects fill every level that the parser accepts.
    const std::size_t depth = JsonDocumentParser::MAX_DEPTH - 4;
    // This test and the next pin the limit from both sides: MAX_DEPTH - 4 loads here and MAX_DEPTH
    // - 3 is refused there. If nested_message_export puts more or fewer levels around the message,
    // both numbers have to move together.
    const ExportReadResult result = read_json(nested_message_export(depth));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();
    QCOMPARE(ConversationProcessor::get_content_text(record), std::string("deep"));
    QCOMPARE(ConversationProcessor::generate_title(record).left(4), u"deep"_s);
    check_page(record, u"dee"_s, 1);
}

void TestHostileExports::nesting_beyond_the_parser_limit()
{
    // The first depth is one level more than the test above loads. The second would use up the
    // call stack of code that recursed once per level without a bound, so the refusal has to come
    // before the nesting is followed down.
    for (const std::size_t depth : {JsonDocumentParser::MAX_DEPTH - 3, std::size_t{1000000}}) {
        const ExportReadResult result = read_json(nested_message_export(depth));
        QVERIFY2(result.error.startsWith(ERROR_PREFIX), qPrintable(result.error));
        QVERIFY(result.conversations.empty());
    }
    // Arrays that never close, as deep as the memory of a small file allows.
    const ExportReadResult result = read_json(std::string(10'000'000, '['));
    QVERIFY2(result.error.startsWith(ERROR_PREFIX), qPrintable(result.error));
}

void TestHostileExports::chain_of_a_million_nodes()
{
    // The count includes the node at the head of the chain, which gives no message. The messages
    // are therefore m1 to m999999, one fewer than the nodes.
    constexpr std::size_t NODES = 1'000'000;
    const ExportReadResult result = read_json(chain_export(NODES));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();

    const MessageList messages = ConversationProcessor::get_messages(record);
    QCOMPARE(messages.size(), NODES - 1);
    QCOMPARE(MessageExtractor::extract_text(messages.front()), std::string_view("m1"));
    QCOMPARE(MessageExtractor::extract_text(messages.back()), std::string_view("m999999"));
    const std::string content = ConversationProcessor::get_content_text(record);
    // Both ends are compared because the text has to hold the whole chain in order, joined by
    // single spaces; a walk that stopped early would lose the end.
    QVERIFY(content.starts_with("m1 m2 m3 "));
    QVERIFY(content.ends_with(" m999998 m999999"));
    QVERIFY(ConversationProcessor::generate_title(record).startsWith(u"chain @ "));
    // The query matches eleven messages near the end, m99999 and m999990 to m999999. With the scan
    // off, the page's frame and its 999,999 blocks are still checked.
    check_page(record, u"m99999"_s, NODES - 1, false);
}

// A row holds only the "mapping" object, which cycles() wraps in a conversation. The number beside
// it is how many messages must come out: one for each node that has a message and can be reached,
// however many links lead to it.
void TestHostileExports::cycles_data()
{
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<int>("messages");
    // The text goes in without JSON escaping, so it must be free of quotes and backslashes.
    const auto message = [](const char* text) {
        return R"({"author":{"role":"user"},"content":")"_ba + text + "\"}";
    };
    QTest::newRow("node is its own child")
        << R"({"r":{"children":["a"]},"a":{"message":)"_ba + message("a") + R"(,"children":["a"]}})"
        << 1;
    QTest::newRow("root is its own child")
        << R"({"r":{"parent":null,"message":)"_ba + message("r") + R"(,"children":["r"]}})" << 1;
    // The walk goes from r to a, then to b, whose child a has already been visited, so it ends
    // with two messages.
    QTest::newRow("two nodes in a cycle")
        << R"({"r":{"children":["a"]},"a":{"message":)"_ba + message("a") +
               R"(,"children":["b"]},"b":{"message":)" + message("b") + R"(,"children":["a"]}})"
        << 2;
    // The children are the root, the node itself, an id that the mapping does not hold, and the
    // root once more. None of them may add a message or fail the load.
    QTest::newRow("child back to the root")
        << R"({"r":{"children":["a"]},"a":{"message":)"_ba + message("a") +
               R"(,"children":["r","a","x","r"]}})"
        << 1;

    // A chain of 10,000 whose last node leads back to the first.
    QByteArray ring = R"({"r":{"children":["n0"]})";
    // The remainder closes the ring: node 9999 names (9999 + 1) % 10000 = 0 as its child. The
    // mapping's own brace stays open until the row is added.
    for (int i = 0; i < 10000; ++i)
        ring += ",\"n" + QByteArray::number(i) + "\":{\"message\":" + message("x") +
                ",\"children\":[\"n" + QByteArray::number((i + 1) % 10000) + "\"]}";
    QTest::newRow("ring of ten thousand") << ring + "}" << 10000;

    // One node that lists its child 200,000 times, and 500 nodes that list every node.
    QByteArray repeated =
        R"({"r":{"children":["a"]},"a":{"message":)"_ba + message("a") + R"(,"children":[)";
    // Only the first entry goes without a comma. The 200,000 links all lead to b, so a and b give
    // two messages in all.
    for (int i = 0; i < 200000; ++i)
        repeated += i > 0 ? ",\"b\"" : "\"b\"";
    QTest::newRow("child listed 200,000 times")
        << repeated + R"(]},"b":{"message":)" + message("b") + "}}" << 2;
    QByteArray everyone;
    for (int i = 0; i < 500; ++i)
        everyone += (i > 0 ? ",\"k" : "\"k") + QByteArray::number(i) + "\"";
    QByteArray complete = R"({"r":{"children":["k0"]})";
    // 500 nodes with 500 children each make 250,000 links, but only 500 messages. A walk that
    // followed every path instead of marking visited nodes would not come to an end.
    for (int i = 0; i < 500; ++i)
        complete += ",\"k" + QByteArray::number(i) + "\":{\"message\":" + message("k") +
                    ",\"children\":[" + everyone + "]}";
    QTest::newRow("every node lists every node") << complete + "}" << 500;
}

void TestHostileExports::cycles()
{
    QFETCH(QByteArray, mapping);
    QFETCH(int, messages);
    const std::string json =
        R"([{"title":"t","create_time":1,"mapping":)" + mapping.toStdString() + "}]";
    const ExportReadResult result = read_json(json);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();
    QCOMPARE(ConversationProcessor::get_messages(record).size(), std::size_t(messages));
    QVERIFY(!ConversationProcessor::get_content_text(record).empty());
    // The query matches the message text in the rows that use "a" and none in those that use only
    // "r", "x" or "k", so pages with and without a match are both made.
    check_page(record, u"a"_s, std::size_t(messages));
}

void TestHostileExports::hundred_thousand_conversations()
{
    constexpr std::size_t COUNT = 100'000;
    const ExportReadResult result = read_json(many_conversations_export(COUNT));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), COUNT);
    // Newest first: "create_time" is the position in the file.
    QCOMPARE(result.conversations.front()->find("title").as_string(), "c99999");
    // Front and back together show that the order of the file was reversed, as its last
    // conversation has the highest "create_time".
    QCOMPARE(result.conversations.back()->find("title").as_string(), "c0");
    // What the search does with every record on every keystroke.
    std::size_t text = 0;
    for (const ConversationRecord& conversation : result.conversations) {
        text += ConversationProcessor::get_content_text(conversation.value()).size();
        QVERIFY(!ConversationProcessor::generate_title(conversation.value()).isEmpty());
    }
    // The sum must pass 900,000 bytes, more than nine per conversation on average, so texts that
    // go missing in bulk fail here although no single one is checked.
    QVERIFY(text > COUNT * 9);
    check_page(result.conversations.front().value(), u"message"_s, 1);
}

void TestHostileExports::fifty_megabyte_message()
{
    // The division rounds down, so the repeats add up to at most 50,000,000 bytes at size() - 1
    // bytes a line. The check of the content leaves a margin of a million.
    const std::size_t repeats = 50'000'000 / (PROSE_LINE_JSON.size() - 1);
    const ExportReadResult result = read_json(single_message_export(PROSE_LINE_JSON, repeats));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();
    const std::string content = ConversationProcessor::get_content_text(record);
    QVERIFY(content.size() > 49'000'000);
    QVERIFY(content.ends_with("needle"));
    const QString title = ConversationProcessor::generate_title(record);
    // The title keeps 50 characters of the text, up to and including the "3", and then adds three
    // dots. The Markdown signs count as characters and stay as written.
    QVERIFY2(title.startsWith(u"The quick *brown* fox jumps over the `lazy` dog, 3..."_s),
             qPrintable(title));
    check_page(record, QString(), 1, false);
    // The match is the last word of the text, so the search has to get through the whole message
    // to find it.
    check_page(record, u"needle"_s, 1, false);
}

void TestHostileExports::lying_zip_sizes_data()
{
    QTest::addColumn<QByteArray>("archive");
    const std::string good = R"([{"title":"t","create_time":1,"mapping":{"r":{"children":["a"]},)"
                             R"("a":{"message":{"content":"hi"}}}}])";
    // The length is passed along because an archive contains zero bytes, at which a plain C string
    // would end.
    const auto row = [](const char* name, const ZipMember& member) {
        const std::string archive = zip_archive({member});
        QTest::newRow(name) << QByteArray(archive.data(), qsizetype(archive.size()));
    };
    ZipMember member = zip_member("conversations.json", good);
    row("true sizes, stored", member);
    // 0xFFFFFF00 is 4,294,967,040, just under 0xFFFFFFFF, which the ZIP format reserves to say
    // that the size stands in a ZIP64 field. The claim is thus read as a plain size. `member`
    // keeps its claims from row to row until they are set again or reset.
    member.claimed_size = member.claimed_compressed_size = 0xFFFFFF00u;
    row("stored, claims 4 GB", member);
    // Too small is the other way to lie: three bytes would cut the JSON off in its first object.
    member.claimed_size = member.claimed_compressed_size = 3;
    row("stored, claims 3 bytes", member);
    member.claimed_compressed_size.reset();
    member.claimed_size = 0xFFFFFF00u;
    row("stored, claims 4 GB uncompressed only", member);

    ZipMember deflated = zip_member("conversations.json", good, true);
    row("true sizes, deflated", deflated);
    deflated.claimed_size = 0xFFFFFF00u;
    row("deflated, claims 4 GB uncompressed", deflated);
    deflated.claimed_size = 10;
    row("deflated, claims 10 bytes uncompressed", deflated);
    deflated.claimed_size.reset();
    deflated.claimed_compressed_size = 0xFFFFFF00u;
    row("deflated, claims 4 GB compressed", deflated);

    ZipMember zip64 = zip_member("conversations.json", good);
    // 2^60 bytes, a size that fits only the 64-bit field; memory reserved on the strength of it
    // could not be had.
    zip64.zip64_size = std::uint64_t{1} << 60;
    row("ZIP64, claims an exabyte", zip64);

    // Eight members that each claim 4 GB, in front of the real one.
    std::vector<ZipMember> many;
    // Together the eight claim 34,359,736,320 bytes while each holds an empty array, so limits
    // that look at one member at a time are tried as well as their sum.
    for (int i = 0; i < 8; ++i) {
        ZipMember liar = zip_member("conversations-00" + std::to_string(i) + ".json", "[]", true);
        liar.claimed_size = 0xFFFFFF00u;
        many.push_back(liar);
    }
    many.push_back(zip_member("conversations.json", good));
    const std::string archive = zip_archive(many);
    QTest::newRow("many members claim 4 GB")
        << QByteArray(archive.data(), qsizetype(archive.size()));

    // A small archive whose single member inflates to 200 MB of white space.
    std::string spaces = "[" + std::string(200'000'000, ' ') + "]";
    // `spaces` is moved from here and must not be read afterwards. Its content is a valid empty
    // array, so a load that succeeds gives no conversations.
    const std::string bomb =
        zip_archive({zip_member("conversations.json", std::move(spaces), true)});
    QTest::newRow("200 MB of white space") << QByteArray(bomb.data(), qsizetype(bomb.size()));
}

void TestHostileExports::lying_zip_sizes()
{
    QFETCH(QByteArray, archive);
    const ExportReadResult result =
        ExportReader::read_zip_bytes(std::string_view(archive.constData(), archive.size()));
    // The rows do not say which outcome they expect: a refusal and a load are both accepted. A
    // refusal must carry the error line and no conversations, and whatever is loaded must be the
    // true content, with its one message.
    if (!result.ok()) {
        QVERIFY2(result.error.startsWith(ERROR_PREFIX), qPrintable(result.error));
        QVERIFY(result.conversations.empty());
        return;
    }
    for (const ConversationRecord& conversation : result.conversations)
        check_page(conversation.value(), u"hi"_s, 1);
}

void TestHostileExports::hostile_text_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("repeats");
    // The piece also serves as the row's name, which is read up to a zero byte, so each piece
    // needs one behind its text. Repeats bring the row to about 2 MB: a piece of 4 bytes is
    // repeated 500,000 times. An empty piece would divide by zero.
    for (const std::string_view piece : HOSTILE_PIECES_JSON)
        QTest::newRow(piece.data())
            << QByteArray(piece.data(), qsizetype(piece.size())) << int(2'000'000 / piece.size());
    // Joining the pieces puts the end of one against the start of the next, which the rows of a
    // single piece cannot do.
    std::string mixed;
    for (const std::string_view piece : HOSTILE_PIECES_JSON)
        mixed += piece;
    QTest::newRow("all mixed") << QByteArray(mixed.data(), qsizetype(mixed.size()))
                               << int(2'000'000 / mixed.size());
}

void TestHostileExports::hostile_text()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, repeats);
    const ExportReadResult result =
        read_json(single_message_export(piece.toStdString(), std::size_t(repeats)));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();
    QVERIFY(ConversationProcessor::get_content_text(record).ends_with("needle"));
    QVERIFY(!ConversationProcessor::generate_title(record).isEmpty());
    // An empty query gives the page without a search. The others match characters that are escaped
    // in HTML or open a formula, where a highlight put in the wrong place would break the markup,
    // and U+FFFD, which stands for bytes that could not be decoded.
    for (const QString& query : {QString(), u"\\"_s, u"&"_s, u"<"_s, u"\\["_s, u"\uFFFD"_s})
        check_page(record, query, 1);
}

// The tests run without a GUI application, so the loading and rendering used here must not come to
// need one.
QTEST_GUILESS_MAIN(TestHostileExports)
#include "test_hostile_exports.moc"
