// The grouping is what every form of a page shares (the HTML page, and any
// other writer that walks the items): these tests read the items alone.

#include "ConversationProcessor.h"
#include "MessageBranches.h"
#include "PageItemGrouper.h"
#include "RecordFixtures.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "kind(detail)" for each item, "+" before one that carries a branch mark.
QString outline_of(const PageItems& items)
{
    QStringList parts;
    for (const PageItem& item : items) {
        // Version 2 of 2 that was shown last gives "+2/2* ", and the space parts the mark from the
        // kind.
        QString part = item.branch ? u"+%1/%2%3 "_s.arg(item.branch->version)
                                         .arg(item.branch->count)
                                         .arg(item.branch->shown_last ? u"*"_s : QString())
                                   : QString();
        // A kind of content that none of these branches handles leaves an empty part, so a new
        // kind needs its own branch to be seen by the tests.
        if (const auto* block = std::get_if<MessageBlock>(&item.content)) {
            // The two-argument arg() fills both places at once, so a "%2" inside a message's text
            // is not taken for a placeholder. A block with one image and no text reads "block(
            // images 1)".
            part += u"block(%1%2)"_s.arg(
                QString::fromUtf8(block->text.view().data(), qsizetype(block->text.view().size())),
                block->image_ids.empty() ? QString()
                                         : u" images %1"_s.arg(block->image_ids.size()));
        } else if (std::holds_alternative<ErrorNote>(item.content)) {
            part += u"error"_s;
        } else if (const auto* fold = std::get_if<ToolFold>(&item.content)) {
            // The number counts the messages in the fold, replies included: a call, its reply and
            // another call give 3.
            part += u"tools(%1: %2)"_s.arg(QString::fromStdString(fold->summary))
                        .arg(fold->entries.size());
        } else if (const auto* reasoning = std::get_if<ReasoningFold>(&item.content)) {
            QStringList steps;
            for (const ReasoningFold::Step& step : reasoning->steps)
                steps << (std::holds_alternative<ThoughtsStep>(step) ? u"thoughts"_s : u"tools"_s);
            // Reasoning without a recap leaves the title empty, as in "reasoning(: thoughts)".
            part += u"reasoning(%1: %2)"_s.arg(
                QString::fromUtf8(reasoning->recap_text.data(),
                                  qsizetype(reasoning->recap_text.size())),
                steps.join(u", "_s));
        } else if (const auto* card = std::get_if<CanvasCard>(&item.content)) {
            // A card without content reads "canvas(-)", which keeps it apart from one whose
            // content is empty, "canvas()".
            part += u"canvas(%1)"_s.arg(card->content ? QString::fromStdString(*card->content)
                                                      : u"-"_s);
        }
        parts << part;
    }
    return parts.join(u" "_s);
}

// Gives the grouper the conversation together with the message list walked from that same
// conversation. The branch marks depend on the two agreeing, as the last test shows.
PageItems group(RecordView conversation)
{
    return PageItemGrouper::group(conversation, ConversationProcessor::get_messages(conversation));
}

// A conversation whose mapping is `nodes` (id, parent, message JSON), the
// children listed in the order given, or left out for the parent-only layout.
ConversationRecord tree(const std::vector<std::tuple<std::string, std::string, std::string>>& nodes,
                        std::string_view current = {}, bool with_children = true)
{
    boost::json::object mapping;
    mapping["root"] = {{"parent", nullptr}, {"message", nullptr}};
    if (with_children)
        mapping["root"].as_object()["children"] = boost::json::array{};
    for (const auto& [id, parent, message] : nodes) {
        // Each message must be valid JSON, or parse() throws. It need not be an object: one row
        // passes a bare string on purpose.
        boost::json::object node{{"parent", parent}, {"message", boost::json::parse(message)}};
        if (with_children) {
            node["children"] = boost::json::array{};
            // The parent must come earlier in `nodes`. An unknown key would be inserted as null,
            // and as_object() throws on that.
            mapping[parent].as_object()["children"].as_array().emplace_back(id);
        }
        mapping[id] = std::move(node);
    }
    boost::json::object conversation{{"mapping", mapping}};
    // Without `current` the key is left out altogether rather than stored as an empty string.
    if (!current.empty())
        conversation["current_node"] = current;
    return record_fixtures::record(conversation);
}

std::string text(std::string_view role, std::string_view words)
{
    return boost::json::serialize(boost::json::value{
        {"author", {{"role", role}}},
        {"content", {{"content_type", "text"}, {"parts", boost::json::array{words}}}}});
}

// Taking a json::value lets callers pass nested braces directly. The result is text because the
// test tables hold messages as strings, which tree() parses again.
std::string json(const boost::json::value& value)
{
    return boost::json::serialize(value);
}

// Hidden and empty, so it adds no item to an outline. It serves as the common parent under which
// prompts become alternatives.
const std::string HIDDEN_SYSTEM =
    json({{"author", {{"role", "system"}}},
          {"content", {{"content_type", "text"}, {"parts", {""}}}},
          {"metadata", {{"is_visually_hidden_from_conversation", true}}}});
// The extra braces around the thought matter: boost::json reads a list of string-keyed pairs as an
// object, and the outer list, whose one element is such an object, as an array.
const std::string THOUGHTS =
    json({{"author", {{"role", "assistant"}}},
          {"content",
           {{"content_type", "thoughts"}, {"thoughts", {{{"summary", "s"}, {"content", "c"}}}}}}});
// Ends a stretch of reasoning and gives the fold its title.
const std::string RECAP =
    json({{"author", {{"role", "assistant"}}},
          {"content", {{"content_type", "reasoning_recap"}, {"content", "Thought for 2s"}}}});
// The recipient makes this a tool call instead of an answer; it shows up as "Searched the web".
const std::string SEARCH =
    json({{"author", {{"role", "assistant"}}},
          {"recipient", "web"},
          {"content", {{"content_type", "code"}, {"text", "search(\"x\")"}}}});
// One message that yields two items: the fold with the tool's message, and a block that carries
// the image but not the words "Made it.".
const std::string IMAGE = json(
    {{"author", {{"role", "tool"}, {"name", "dalle.text2im"}}},
     {"content",
      {{"content_type", "multimodal_text"},
       {"parts",
        {{{"content_type", "image_asset_pointer"}, {"asset_pointer", "file-service://file-Img1"}},
         "Made it."}}}}});
// Also an image from a tool, but hidden, so no block follows its fold. The fold's title is the
// tool's name here.
const std::string HIDDEN_IMAGE =
    json({{"author", {{"role", "tool"}, {"name", "internal_tool"}}},
          {"content",
           {{"content_type", "multimodal_text"},
            {"parts",
             {{{"content_type", "image_asset_pointer"}, {"asset_pointer", "sediment://file_2"}},
              "again"}}}},
          {"metadata", {{"is_visually_hidden_from_conversation", true}}}});

} // namespace

class TestPageItemGrouper final : public QObject
{
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void alternatives_data();
    void alternatives();
    void a_walk_that_differs_marks_nothing();
};

void TestPageItemGrouper::items_data()
{
    QTest::addColumn<std::vector<std::string>>("messages"); // one chain
    QTest::addColumn<QString>("outline");

    QTest::newRow("prompt and answer")
        << std::vector{text("user", "q"), text("assistant", "a")} << u"block(q) block(a)"_s;
    // The recap has closed the reasoning, so the search that follows gets a fold of its own.
    QTest::newRow("reasoning, then a search after it")
        << std::vector{text("user", "q"), THOUGHTS, RECAP, SEARCH, text("assistant", "a")}
        << u"block(q) reasoning(Thought for 2s: thoughts) tools(Searched the web: 1) block(a)"_s;
    // The second thoughts show that the reasoning went on, which makes the search one of its
    // steps. The three steps keep the order of the messages.
    QTest::newRow("a search between thoughts belongs to the reasoning")
        << std::vector{THOUGHTS, SEARCH, THOUGHTS, RECAP}
        << u"reasoning(Thought for 2s: thoughts, tools, thoughts)"_s;
    // With neither thoughts nor a recap after it, the search is not counted as part of the
    // reasoning.
    QTest::newRow("a search after the last thoughts, before any recap, does not")
        << std::vector{THOUGHTS, SEARCH, text("assistant", "a")}
        << u"reasoning(: thoughts) tools(Searched the web: 1) block(a)"_s;
    // The preamble is written after the thoughts yet comes out before their fold, and it does not
    // split the reasoning: the recap still reaches the fold.
    QTest::newRow("a preamble written while thinking comes before the fold")
        << std::vector{THOUGHTS,
                       json({{"author", {{"role", "assistant"}}},
                             {"content", {{"content_type", "text"}, {"parts", {"Looking."}}}},
                             {"metadata", {{"is_thinking_preamble_message", true}}}}),
                       RECAP, text("assistant", "a")}
        << u"block(Looking.) reasoning(Thought for 2s: thoughts) block(a)"_s;
    // Thoughts that follow a recap start a new fold instead of joining the one before.
    QTest::newRow("two stretches of reasoning stay apart")
        << std::vector{THOUGHTS, RECAP, THOUGHTS, RECAP}
        << u"reasoning(Thought for 2s: thoughts) reasoning(Thought for 2s: thoughts)"_s;
    QTest::newRow("a generated image is shown after its fold")
        << std::vector{text("user", "draw"), IMAGE, text("assistant", "a")}
        << u"block(draw) tools(Created an image: 1) block( images 1) block(a)"_s;
    QTest::newRow("a hidden image stays in its fold")
        << std::vector{HIDDEN_IMAGE} << u"tools(internal_tool: 1)"_s;
    // The call, its reply and the second call share one fold, and both cards wait until it ends.
    // The second card shows the document after the update: the pattern "doc" in the text "doc" is
    // replaced, which gives "document".
    QTest::newRow("a canvas card follows the fold of its calls")
        << std::
               vector{json({{"author", {{"role", "assistant"}}},
                            {"recipient", "canmore.create_textdoc"},
                            {"content",
                             {{"content_type", "text"},
                              {"parts",
                               {R"({"name": "n", "type": "document", "content": "doc"})"}}}}}),
                      json({{"author", {{"role", "tool"}, {"name", "canmore.create_textdoc"}}},
                            {"content", {{"content_type", "text"}, {"parts", {"ok"}}}}}),
                      json(
                          {{"author", {{"role", "assistant"}}},
                           {"recipient", "canmore.update_textdoc"},
                           {"content",
                            {{"content_type", "text"},
                             {"parts",
                              {R"({"updates": [{"pattern": "doc", "replacement": "document"}]})"}}}}})}
        << u"tools(Edited the canvas: 3) canvas(doc) canvas(document)"_s;
    // The stray string is a node of its own and the prompt hangs below it, so the walk has to pass
    // through it to reach the prompt.
    QTest::newRow("a message that is not an object goes unseen")
        << std::vector{std::string("\"stray text\""), text("user", "q")} << u"block(q)"_s;
}

void TestPageItemGrouper::items()
{
    QFETCH(std::vector<std::string>, messages);
    QFETCH(QString, outline);
    // Chains the messages, m0 below root, m1 below m0 and so on, so that no node has a sibling and
    // no item gets a branch mark.
    std::vector<std::tuple<std::string, std::string, std::string>> nodes;
    std::string parent = "root";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string id = "m" + std::to_string(i);
        nodes.emplace_back(id, parent, messages[i]);
        parent = id;
    }
    // Kept as one expression: the temporary record lives until its end, so the items are turned
    // into text while the record still exists.
    QCOMPARE(outline_of(group(tree(nodes).value())), outline);
}

void TestPageItemGrouper::alternatives_data()
{
    // Both rows expect the same outline. Without child lists, the order of siblings can only come
    // from the order of the nodes in the mapping, as the nodes carry no times.
    QTest::addColumn<bool>("with_children"); // else the tree is known from "parent" alone
    QTest::newRow("children") << true;
    QTest::newRow("parents only") << false;
}

void TestPageItemGrouper::alternatives()
{
    QFETCH(bool, with_children);
    // The prompt edited once; the first version's answer regenerated, with a
    // search before one of them; an alternative that shows nothing (an empty
    // hidden answer) is no version.
    const std::string empty_hidden =
        json({{"author", {{"role", "assistant"}}},
              {"content", {{"content_type", "text"}, {"parts", {""}}}},
              {"metadata", {{"is_visually_hidden_from_conversation", true}}}});
    const auto conversation = tree(
        {
            {"sys", "root", HIDDEN_SYSTEM},
            {"u1", "sys", text("user", "first")},
            {"s1", "u1", SEARCH},
            {"a1", "s1", text("assistant", "one")},
            {"a2", "u1", text("assistant", "two")},
            {"u2", "sys", text("user", "edited")},
            {"e", "u2", empty_hidden},
            {"a3", "u2", text("assistant", "three")},
        },
        "a3", with_children);
    // The mark sits on the first item an alternative shows, so the search before "one" carries 1/2
    // and the block after it carries none. The star is on "edited", the version that leads to the
    // current node a3. "three" has no mark because its only sibling shows nothing.
    QCOMPARE(outline_of(group(conversation.value())),
             u"+1/2 block(first) +1/2 tools(Searched the web: 1) block(one) +2/2 block(two) "
             u"+2/2* block(edited) block(three)"_s);
}

void TestPageItemGrouper::a_walk_that_differs_marks_nothing()
{
    const auto conversation = tree({
        {"sys", "root", HIDDEN_SYSTEM},
        {"u1", "sys", text("user", "first")},
        {"u2", "sys", text("user", "second")},
    });
    MessageList messages = ConversationProcessor::get_messages(conversation.value());
    // The walk goes through both alternatives, giving sys, u1 and u2 in that order; the indices
    // below rely on it.
    QCOMPARE(messages.size(), std::size_t(3));
    // One flag for each message, by its index in the list: the hidden system message shows
    // nothing, the two prompts do.
    const std::vector<bool> shown{false, true, true};
    const MessageBranches branches(conversation.value(), messages, shown);
    // Confirms that the unchanged list does get marks; without this the checks after the swap
    // could pass for the wrong reason.
    QVERIFY(branches.starts_alternative(1) && branches.starts_alternative(2));
    QCOMPARE(branches.mark(2)->version, std::size_t(2));

    // Another list than the walk's: nothing is marked.
    std::swap(messages[1], messages[2]);
    // The messages are the same but two have changed places, so an index no longer means the same
    // message as in the walk. Leaving out the marks avoids putting them on the wrong messages.
    const MessageBranches other(conversation.value(), messages, shown);
    QVERIFY(!other.starts_alternative(2));
    QVERIFY(!other.mark(1) && !other.mark(2));
}

QTEST_APPLESS_MAIN(TestPageItemGrouper)
#include "test_page_item_grouper.moc"
