/*
 * Tests how the text of a message record is found and how a whole conversation is judged to hold
 * text or not. Qt Test runs a slot once per row of the table filled by the slot of the same name
 * ending in `_data`; here a row is JSON, or a recipe for it, with the expected result. The JSON
 * becomes a record, whose view goes to MessageExtractor. Extracted text is a view into the
 * record's memory, so the record has to outlive it. Conversations of the wrong shape are expected
 * to raise ExportFormatError.
 */
#include "MessageExtractor.h"

#include <boost/json/parse_options.hpp>
#include <memory>
#include <QTest>
#include <QThread>
#include <RecordFixtures.h>
#include <RecordStoreBuilder.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

ConversationRecord parse(const QByteArray& json)
{
    return record_fixtures::record(json);
}

// Copies the extracted view into a QString, so the result stays valid after the record behind
// `value` is gone. The size is passed along because a string_view need not end in a null
// character.
QString extracted(RecordView value)
{
    const std::string_view text = MessageExtractor::extract_text(value);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The record of `json`, nested deeper than the fixtures' parse allows. The
// parser recurses once per level, so it runs on a thread with room for that
// (the loader gives its parse a large stack for the same reason); the walk
// under test needs no such room.
ConversationRecord deep_record(const std::string& json)
{
    // 536870912 bytes, which still fits the 32-bit uint that setStackSize takes.
    constexpr uint PARSE_STACK_SIZE = 512u * 1024u * 1024u;
    auto document = std::make_shared<RecordDocument>();
    bool parsed = false;
    // The lambda holds references to locals of this function. That works only because the function
    // waits for the thread before it reads or leaves them.
    std::unique_ptr<QThread> thread(QThread::create([&document, &json, &parsed] {
        boost::json::parse_options options;
        // Boost.JSON stops at 32 levels by default. The deepest text built here has 100001 levels,
        // well below this limit.
        options.max_depth = 1'000'000;
        // The builder works with the keys of the same document that receives its store below, so
        // keys and store belong together.
        RecordStoreBuilder builder(document->keys(), options);
        parsed = builder.parse(json.data(), json.size());
        if (parsed)
            document->set_whole(builder.take_store());
    }));
    // Has to come before start(), since the stack size of a running thread can't be changed.
    thread->setStackSize(PARSE_STACK_SIZE);
    thread->start();
    // Besides keeping the captured locals alive, the wait makes the thread's writes to `parsed`
    // and `document` visible here, so neither needs a lock.
    thread->wait();
    if (!parsed)
        return {};
    // Taken before the return statement because arguments are evaluated in no fixed order: with
    // document->root() written beside std::move(document), the pointer could already be empty when
    // it is followed.
    const RecordView root = document->root();
    return ConversationRecord(std::move(document), root);
}

// `depth` objects, each the "content" of the one around it, around the JSON
// text `innermost`.
std::string nested_in_content(const std::string& innermost, int depth)
{
    // With depth 2 and the innermost text "x" in quotes, the result is
    // {"content":{"content":"x"}}. Depth 0 gives `innermost` unchanged.
    std::string json;
    // Each level adds 12 characters, the 11 of {"content": and one closing brace, so 100000 levels
    // take 1200000 characters and the string grows without reallocating.
    json.reserve(innermost.size() + static_cast<std::size_t>(depth) * 12);
    for (int i = 0; i < depth; ++i)
        json += R"({"content":)";
    json += innermost;
    json.append(static_cast<std::size_t>(depth), '}');
    return json;
}

// has_meaningful_content answers with a bool or throws, so a row needs three possible outcomes
// rather than two.
enum class Outcome
{
    Meaningful,
    NotMeaningful,
    Fails
};

} // namespace

// Specialises a Qt template, which has to happen at global scope; hence it stands after the
// anonymous namespace is closed.
Q_DECLARE_METATYPE(Outcome)

class TestMessageExtractor final : public QObject
{
    Q_OBJECT

private slots:
    void extract_text_data();
    void extract_text();
    void extract_text_of_no_value();
    void extract_text_is_a_view_into_the_record();
    void extract_text_follows_deep_nesting_data();
    void extract_text_follows_deep_nesting();
    void has_meaningful_content_data();
    void has_meaningful_content();
    void failure_text_is_one_line();
};

void TestMessageExtractor::extract_text_data()
{
    // QFETCH looks a column up by name and expects exactly its type, so the rows use `_ba` and
    // `_s` literals to match QByteArray and QString.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // Typical message records of ChatGPT's export.
    QTest::newRow("user text message") << R"({"author": {"role": "user"},
               "content": {"content_type": "text", "parts": ["How do magnets work?\n"]}})"_ba
                                       << u"How do magnets work?"_s;
    // The final line break is trimmed while those between the lines of code stay.
    QTest::newRow("assistant code message") << R"({"author": {"role": "assistant"},
               "content": {"content_type": "code", "language": "python",
                           "text": "def f():\n    return 1\nprint(f())\n"}})"_ba
                                            << u"def f():\n    return 1\nprint(f())"_s;
    // The image part comes first but holds its strings under keys that are not searched, so it
    // yields nothing and the walk goes on to the next part.
    QTest::newRow("multimodal message") << R"({"author": {"role": "user"},
               "content": {"content_type": "multimodal_text",
                           "parts": [{"content_type": "image_asset_pointer",
                                      "asset_pointer": "file-service://file-abc",
                                      "size_bytes": 12345, "width": 640, "height": 480},
                                     "What is in this picture?"]}})"_ba
                                        << u"What is in this picture?"_s;
    // There is a non-blank "text" under "metadata", and the empty result shows that the walk does
    // not go in there.
    QTest::newRow("hidden system message") << R"({"author": {"role": "system"},
               "content": {"content_type": "text", "parts": [""]},
               "metadata": {"is_visually_hidden_from_conversation": true, "text": "hidden"}})"_ba
                                           << QString();
    QTest::newRow("tool output") << R"({"author": {"role": "tool"},
               "content": {"content_type": "execution_output", "text": "4"}})"_ba
                                 << u"4"_s;
    QTest::newRow("browsing result without extraction keys") << R"({"author": {"role": "tool"},
               "content": {"content_type": "tether_browsing_display",
                           "result": "page", "summary": "sum", "assets": []}})"_ba
                                                             << QString();
    // The walk ends at the first text that is not blank; parts are not joined.
    QTest::newRow("only first of several parts")
        << R"({"content": {"parts": ["First.", "Second."]}})"_ba << u"First."_s;
    QTest::newRow("record that is text") << R"("  hello")"_ba << u"hello"_s;

    // Edge cases.
    QTest::newRow("blank text") << R"(" \n\t ")"_ba << QString();
    QTest::newRow("inner white space kept") << R"("  a  b\n\nc  ")"_ba << u"a  b\n\nc"_s;
    // A "content" that yields nothing does not end the search: the later keys of the same object
    // are still tried.
    QTest::newRow("empty content then own text")
        << R"({"content": {}, "text": "Hi"})"_ba << u"Hi"_s;
    QTest::newRow("content is text") << R"({"content": "  direct  "})"_ba << u"direct"_s;
    QTest::newRow("empty part then text")
        << R"({"content": {"parts": ["", "Second"]}})"_ba << u"Second"_s;
    // The blank part sends the walk back out of the array to "body", a later key of the object
    // that holds "parts".
    QTest::newRow("blank single part, later key")
        << R"({"content": {"parts": [" "]}, "body": "from body"})"_ba << u"from body"_s;
    QTest::newRow("parts of numbers and nulls")
        << R"({"content": {"parts": [1, null, 2.5, true]}})"_ba << QString();
    QTest::newRow("nested content in content in message")
        << R"({"message": {"content": {"content": "  deep  "}}})"_ba << u"deep"_s;
    QTest::newRow("key differing in case") << R"({"Content": "x", "TEXT": "y"})"_ba << QString();
    QTest::newRow("other members never read")
        << R"({"value": "x", "metadata": {"text": "y"}})"_ba << QString();
    // From here to the "messages before chat_messages" row, the key that should win stands second
    // in the JSON. A walk that followed the order of members in the document, instead of its own
    // order of keys, would return the other text.
    QTest::newRow("content wins over text")
        << R"({"text": "later", "content": {"parts": ["first"]}})"_ba << u"first"_s;
    QTest::newRow("parts before text") << R"({"text": "t", "parts": ["p"]})"_ba << u"p"_s;
    QTest::newRow("text before message") << R"({"message": "m", "text": "t"})"_ba << u"t"_s;
    QTest::newRow("message before body") << R"({"body": "b", "message": "m"})"_ba << u"m"_s;
    QTest::newRow("body before segments") << R"({"segments": ["s"], "body": "b"})"_ba << u"b"_s;
    QTest::newRow("segments before messages")
        << R"({"messages": ["m"], "segments": ["s"]})"_ba << u"s"_s;
    QTest::newRow("messages before chat_messages")
        << R"({"chat_messages": ["c"], "messages": [{"text": "m"}]})"_ba << u"m"_s;
    // Even the key that gives way to the others is read when no other known key is present.
    QTest::newRow("chat_messages last")
        << R"({"chat_messages": [{"body": "c"}], "other": "x"})"_ba << u"c"_s;
    QTest::newRow("null content, then parts")
        << R"({"content": null, "parts": ["x"]})"_ba << u"x"_s;
    QTest::newRow("number text") << R"({"text": 42})"_ba << QString();
    QTest::newRow("boolean text") << R"({"text": true})"_ba << QString();
    QTest::newRow("null") << "null"_ba << QString();
    QTest::newRow("number") << "3"_ba << QString();
    QTest::newRow("boolean") << "true"_ba << QString();
    QTest::newRow("empty array") << "[]"_ba << QString();
    QTest::newRow("empty object") << "{}"_ba << QString();
    QTest::newRow("array of one blank text") << R"([" "])"_ba << QString();
    // Elements are tried in order: the empty text and the null yield nothing, the object yields
    // "t", and "u" is not reached.
    QTest::newRow("array goes on to later element")
        << R"(["", null, {"text": " t "}, "u"])"_ba << u"t"_s;
    QTest::newRow("nested arrays") << R"([[[], [[" x "]]], "y"])"_ba << u"x"_s;
    // An ordinary literal with doubled backslashes, so that the parser receives JSON escapes; JSON
    // does not allow these control characters raw inside a string.
    QTest::newRow("information separators trimmed")
        << "{\"text\": \"\\u001C\\u001Fx\\u001D\"}"_ba << u"x"_s;
    QTest::newRow("non-latin text")
        << R"({"content": {"parts": ["\u00a0 Καλημέρα \u3000"]}})"_ba << u"Καλημέρα"_s;
    // Each level's "content" is named by two key lists; walking it twice per
    // level would take 2^64 steps before giving up.
    QTest::newRow("blank content chain 64 deep")
        << (QByteArray(R"({"content":)").repeated(64) + R"({"content": " "})" +
            QByteArray("}").repeated(64))
        << QString();
    // Two keys alternate here, 32 pairs making 64 levels, and "parts" holds an object instead of
    // an array, which the walk has to enter just the same.
    QTest::newRow("blank parts and text chain 64 deep")
        << (QByteArray(R"({"parts":{"text":)").repeated(32) + R"("")" +
            QByteArray("}}").repeated(32))
        << QString();
}

void TestMessageExtractor::extract_text()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // The temporary record lives until the end of this whole expression, long enough for
    // extracted() to copy the text out of it.
    QCOMPARE(extracted(parse(json).value()), expected);
}

void TestMessageExtractor::extract_text_of_no_value()
{
    // A default-constructed view stands for no value at all, which differs from the JSON null of
    // the table above.
    QVERIFY(MessageExtractor::extract_text(RecordView()).empty());
}

void TestMessageExtractor::extract_text_is_a_view_into_the_record()
{
    const ConversationRecord record = parse(R"({"content": {"parts": ["  in place  "]}})"_ba);
    const std::string_view part = record->find("content").find("parts").at(0).as_string();
    const std::string_view text = MessageExtractor::extract_text(record.value());
    // Cast to void pointers so that addresses are compared: QCOMPARE treats char pointers as C
    // strings and would accept a copy with equal content. The offset 2 skips the two leading
    // spaces, and the 8 below is the length of "in place".
    QCOMPARE(static_cast<const void*>(text.data()), static_cast<const void*>(part.data() + 2));
    QCOMPARE(text.size(), size_t(8));
}

void TestMessageExtractor::extract_text_follows_deep_nesting_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("objects with text at the bottom") << 0 << u"bottom"_s;
    QTest::newRow("objects with blank text at the bottom") << 1 << QString();
    QTest::newRow("arrays with text at the bottom") << 2 << u"bottom"_s;
    // The whole chain below "content" comes up blank first, so the walk has to find its way back
    // to the outermost object to read "body".
    QTest::newRow("blank bottom, text in an outer later key") << 3 << u"outer"_s;
}

void TestMessageExtractor::extract_text_follows_deep_nesting()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    // A walk that made one nested call per level would need 100000 stack frames on the ordinary
    // stack of the test's thread.
    constexpr int DEPTH = 100000;

    std::string json;
    switch (kind) {
    case 0:
        json = nested_in_content(R"("  bottom ")", DEPTH);
        break;
    case 1:
        json = nested_in_content(R"("  ")", DEPTH);
        break;
    case 2:
        json = std::string(DEPTH, '[') + R"("bottom")" + std::string(DEPTH, ']');
        break;
    case 3:
        json = R"({"content":)" + nested_in_content(R"("")", DEPTH) + R"(,"body":"outer"})";
        break;
    }
    const ConversationRecord record = deep_record(json);
    // Tells a failed parse from a walk that found nothing. Without it, the row that expects no
    // text could pass on a document that was never built.
    QVERIFY(!record.is_null());
    QCOMPARE(extracted(record.value()), expected);
}

void TestMessageExtractor::has_meaningful_content_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Outcome>("outcome");
    // Texts that the failure's description must name.
    QTest::addColumn<QStringList>("named");

    // A record without "mapping" counts as a conversation with no text, whereas a "mapping" that
    // is present but not an object, null included, is a failure in the rows further down.
    QTest::newRow("no mapping") << R"({"title": "t"})"_ba << Outcome::NotMeaningful
                                << QStringList();
    QTest::newRow("empty mapping")
        << R"({"mapping": {}})"_ba << Outcome::NotMeaningful << QStringList();
    QTest::newRow("messages absent, null or blank")
        << R"({"mapping": {"a": {}, "b": {"message": null},
                           "c": {"message": {"content": {"parts": [""]}}},
                           "d": {"message": {}}, "e": {"message": "  "}}})"_ba
        << Outcome::NotMeaningful << QStringList();
    QTest::newRow("only root's own message has text")
        << R"({"mapping": {"root": {"parent": null, "children": ["c"],
                                    "message": {"content": {"parts": ["root text"]}}},
                           "c": {"parent": "root", "message": null}}})"_ba
        << Outcome::Meaningful << QStringList();
    QTest::newRow("node message is text")
        << R"({"mapping": {"a": {"message": " hi "}}})"_ba << Outcome::Meaningful << QStringList();
    // The node's parent does not exist, so following parent and child links would miss it. The
    // nodes have to be taken from the mapping itself.
    QTest::newRow("node not reached by the tree walk counts")
        << R"({"mapping": {"orphan": {"parent": "nowhere", "message": {"text": "x"}}}})"_ba
        << Outcome::Meaningful << QStringList();
    // The answer is settled at the first node with text, so the malformed node "b" after it raises
    // nothing. In the "first node is text" row the malformed node comes first, and there it does.
    QTest::newRow("text node after a meaningful node")
        << R"({"mapping": {"a": {"message": {"text": "x"}}, "b": "not a node"}})"_ba
        << Outcome::Meaningful << QStringList();
    QTest::newRow("record is an array")
        << R"([{"mapping": {}}])"_ba << Outcome::Fails << QStringList{u"array"_s};
    QTest::newRow("record is text")
        << R"("conversation")"_ba << Outcome::Fails << QStringList{u"text"_s};
    // The description has to name the key in quotes, the kind of value found, and the title and id
    // by which a user can recognise the conversation.
    QTest::newRow("mapping is null")
        << R"({"title": "Trip planning", "id": "c-1", "mapping": null})"_ba << Outcome::Fails
        << QStringList{u"\"mapping\""_s, u"null"_s, u"Trip planning"_s, u"c-1"_s};
    QTest::newRow("mapping is an array")
        << R"({"mapping": []})"_ba << Outcome::Fails << QStringList{u"\"mapping\""_s, u"array"_s};
    QTest::newRow("mapping is a number")
        << R"({"mapping": 3})"_ba << Outcome::Fails << QStringList{u"number"_s};
    QTest::newRow("mapping is a boolean")
        << R"({"mapping": false})"_ba << Outcome::Fails << QStringList{u"boolean"_s};
    // Here the id is given as "conversation_id" instead of "id", and the description has to
    // include it all the same.
    QTest::newRow("first node is text")
        << R"({"title": "Trip planning", "conversation_id": "c-2",
               "mapping": {"node-7": "text", "b": {"message": {"text": "x"}}}})"_ba
        << Outcome::Fails << QStringList{u"\"node-7\""_s, u"text"_s, u"Trip planning"_s, u"c-2"_s};
    QTest::newRow("node is null after blank nodes")
        << R"({"mapping": {"a": {"message": null}, "n": null}})"_ba << Outcome::Fails
        << QStringList{u"\"n\""_s, u"null"_s};
}

void TestMessageExtractor::has_meaningful_content()
{
    QFETCH(QByteArray, json);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, named);

    const ConversationRecord record = parse(json);
    try {
        const bool meaningful = MessageExtractor::has_meaningful_content(record.value());
        // Reached only when the call returned normally, so a row that expects a failure is caught
        // here. The reverse case, an unexpected exception, is caught in the handler, which prints
        // the description.
        QVERIFY2(outcome != Outcome::Fails, "no failure raised");
        QCOMPARE(meaningful, outcome == Outcome::Meaningful);
    } catch (const ExportFormatError& error) {
        const QString description = QString::fromUtf8(error.what());
        QVERIFY2(outcome == Outcome::Fails, qPrintable(description));
        for (const QString& name : named) {
            QVERIFY2(description.contains(name), qPrintable(description));
        }
    }
}

void TestMessageExtractor::failure_text_is_one_line()
{
    const ConversationRecord record = parse(
        R"({"title": "Line one\nLine two\u2028three", "id": "x\r\ny", "mapping": {"a\nb": 1}})"_ba);
    // Makes sure that the call throws before it is repeated below. The checks of the description
    // stand in a handler, and without this line they would be skipped silently if nothing were
    // thrown.
    QVERIFY_THROWS_EXCEPTION(ExportFormatError,
                             MessageExtractor::has_meaningful_content(record.value()));
    try {
        MessageExtractor::has_meaningful_content(record.value());
    } catch (const ExportFormatError& error) {
        const QString description = QString::fromUtf8(error.what());
        // U+2028 is the Unicode line separator, which also breaks lines when displayed. For the
        // id, which holds a carriage return and a line feed together, only the absence of breaks
        // is checked, not the spacing left behind.
        QVERIFY2(!description.contains(u'\n') && !description.contains(u'\r') &&
                     !description.contains(QChar(0x2028)),
                 qPrintable(description));
        QVERIFY2(description.contains(u"Line one Line two three"_s), qPrintable(description));
        QVERIFY2(description.contains(u"\"a b\""_s), qPrintable(description));
    }
}

// Supplies a main() with a QCoreApplication, so no display is needed. The class is defined in a
// source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestMessageExtractor)
#include "test_message_extractor.moc"
