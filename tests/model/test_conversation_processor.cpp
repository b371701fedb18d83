/*
 * Tests how a conversation record becomes a flat message list, a search text, a title, a sender
 * and a formatted time. For the list, a starting node is found below a node without parent, and
 * the tree is walked depth first from there, by "children" lists or, where these name nobody, by
 * "parent" links. Titles and content text build on that list, and titles also on the time format.
 * Most tests are tables of JSON and expected result. Message lists hold views into the parsed
 * record, so a record must live as long as its views are read.
 */
#include "ConversationProcessor.h"
#include "MessageExtractor.h"
#include "ReferenceData.h"

#include <boost/json.hpp>
#include <ctime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <RecordFixtures.h>
#include <TimeZoneScope.h>

using namespace Qt::StringLiterals;

namespace {

ConversationRecord parse(const QByteArray& json)
{
    return record_fixtures::record(json);
}

// The view carries its own length and need not end in a zero byte, so the size is passed on. The
// result is a copy that no longer depends on the record.
QString extracted(RecordView message)
{
    const std::string_view text = MessageExtractor::extract_text(message);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The list told by each message's text.
QStringList texts_of(const MessageList& messages)
{
    QStringList texts;
    for (const RecordView message : messages) {
        texts << extracted(message);
    }
    return texts;
}

// One node of a test tree, tied to its parent by id. The order of the nodes in the vector becomes
// the order of the mapping and also that of siblings.
struct TreeNode
{
    const char* id;
    const char* parent; // nullptr: none
    const char* text;   // nullptr: no message
};

// The same tree written twice: with "children" lists (and "parent" members),
// and as exports since 2026 write it, with "parent" members only.
ConversationRecord conversation_of(const std::vector<TreeNode>& nodes, bool with_children)
{
    boost::json::object mapping;
    for (const TreeNode& node : nodes) {
        boost::json::object value;
        value["id"] = node.id;
        // A node without parent gets an explicit null, which makes it a candidate for the search
        // of the starting node.
        value["parent"] = node.parent ? boost::json::value(node.parent) : boost::json::value();
        value["message"] = node.text ? boost::json::value({{"author", {{"role", "user"}}},
                                                           {"content", {{"parts", {node.text}}}}})
                                     : boost::json::value();
        // Without children lists the member is absent altogether, not an empty array. Rows of
        // get_messages cover the empty and null forms.
        if (with_children) {
            boost::json::array children;
            // Children are collected in vector order, the same order in which the nodes enter the
            // mapping. Only so can the walk by parent links, which takes siblings in mapping
            // order, give the same list.
            for (const TreeNode& other : nodes) {
                if (other.parent && std::string_view(other.parent) == node.id) {
                    children.push_back(boost::json::value(other.id));
                }
            }
            value["children"] = std::move(children);
        }
        mapping[node.id] = std::move(value);
    }
    return record_fixtures::record(
        boost::json::value{{"title", "tree"}, {"mapping", std::move(mapping)}});
}

} // namespace

class TestConversationProcessor final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void get_messages_data();
    void get_messages();
    void messages_point_into_the_record();
    void find_root_node_data();
    void find_root_node();
    void traverse_messages_from_any_node();
    void long_chain_is_walked_whole_data();
    void long_chain_is_walked_whole();
    void parent_links_give_the_same_list_as_children_data();
    void parent_links_give_the_same_list_as_children();
    void export_of_2026_format();

    void get_content_text_data();
    void get_content_text();

    void format_timestamp_data();
    void format_timestamp();
    void format_timestamp_of_no_value();

    void generate_title_data();
    void generate_title();

    void get_message_sender_data();
    void get_message_sender();
    void get_message_timestamp_data();
    void get_message_timestamp();
};

void TestConversationProcessor::initTestCase()
{
    // Rows that give no zone of their own are read in UTC.
    qputenv("TZ", "UTC");
    tzset();
}

// Node records in the fixtures below: {"message": {"text": "X"}} is the
// message X.
void TestConversationProcessor::get_messages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");

    // The mapping's order is shuffled: the list order comes from "children".
    QTest::newRow("branches walked one after the other")
        << R"({"mapping": {
                "A1e": {"parent": "U1e", "children": [], "message": {"text": "A1e"}},
                "U2":  {"parent": "A1", "children": ["A2"], "message": {"text": "U2"}},
                "root": {"parent": null, "children": ["S"], "message": null},
                "U1e": {"parent": "S", "children": ["A1e"], "message": {"text": "U1e"}},
                "S":   {"parent": "root", "children": ["U1", "U1e"], "message": {"text": "S"}},
                "A2":  {"parent": "U2", "children": [], "message": {"text": "A2"}},
                "U1":  {"parent": "S", "children": ["A1"], "message": {"text": "U1"}},
                "A1":  {"parent": "U1", "children": ["U2"], "message": {"text": "A1"}}}})"_ba
        << QStringList{u"S"_s, u"U1"_s, u"A1"_s, u"U2"_s, u"A2"_s, u"U1e"_s, u"A1e"_s};
    // Without lists, siblings follow the mapping's order. U1 therefore stands before U1e here,
    // unlike in the row above, where "children" decides and U1e is written first.
    QTest::newRow("the same branches from parent links only")
        << R"({"mapping": {
                "A1e": {"parent": "U1e", "message": {"text": "A1e"}},
                "U2":  {"parent": "A1", "message": {"text": "U2"}},
                "root": {"parent": null, "message": null},
                "U1":  {"parent": "S", "message": {"text": "U1"}},
                "U1e": {"parent": "S", "message": {"text": "U1e"}},
                "S":   {"parent": "root", "message": {"text": "S"}},
                "A2":  {"parent": "U2", "message": {"text": "A2"}},
                "A1":  {"parent": "U1", "message": {"text": "A1"}}}})"_ba
        << QStringList{u"S"_s, u"U1"_s, u"A1"_s, u"U2"_s, u"A2"_s, u"U1e"_s, u"A1e"_s};
    // The walk starts at a child of the node without parent, so that node's message R never gets
    // into the list.
    QTest::newRow("root's own message left out") << R"({"mapping": {
                "r": {"parent": null, "children": ["a"], "message": {"text": "R"}},
                "a": {"parent": "r", "children": [], "message": {"text": "A"}}}})"_ba
                                                 << QStringList{u"A"_s};
    // "ghost" names no node and is passed over, so b is the first child that qualifies as a start.
    QTest::newRow("first child no key, second child starts") << R"({"mapping": {
                "r": {"children": ["ghost", "b"]},
                "b": {"parent": "r", "children": ["c"], "message": {"text": "B"}},
                "c": {"parent": "b", "message": {"text": "C"}}}})"_ba
                                                             << QStringList{u"B"_s, u"C"_s};
    // Only direct children of a candidate can start the walk. The search does not go on to b,
    // although b has a message, and the list stays empty.
    QTest::newRow("candidate whose only child has no message") << R"({"mapping": {
                "r": {"parent": null, "children": ["a"]},
                "a": {"parent": "r", "children": ["b"], "message": null},
                "b": {"parent": "a", "message": {"text": "B"}}}})"_ba
                                                               << QStringList();
    // An empty object does not count as a message, so x cannot start the walk and "ghost" is no
    // key. The search then moves on to the next node without parent, r2.
    QTest::newRow("second candidate used when first has no qualifying child")
        << R"({"mapping": {
                "r1": {"parent": null, "children": ["x", "ghost"]},
                "x":  {"parent": "r1", "message": {}},
                "r2": {"parent": null, "children": ["y"]},
                "y":  {"parent": "r2", "children": ["z"], "message": {"text": "Y"}},
                "z":  {"parent": "y", "message": {"text": "Z"}}}})"_ba
        << QStringList{u"Y"_s, u"Z"_s};
    // Both r2 and r1 would do. r2 is written first, so the list comes from its child b, and A is
    // left out.
    QTest::newRow("first of two qualifying candidates in mapping order") << R"({"mapping": {
                "r2": {"parent": null, "children": ["b"]},
                "r1": {"parent": null, "children": ["a"]},
                "a": {"parent": "r1", "message": {"text": "A"}},
                "b": {"parent": "r2", "message": {"text": "B"}}}})"_ba << QStringList{u"B"_s};
    // The walk covers s and what lies below it, not its siblings. "before" has no message and
    // cannot start; "after" would qualify but comes later than s.
    QTest::newRow("candidate's other children left out") << R"({"mapping": {
                "r": {"parent": null, "children": ["before", "s", "after"]},
                "before": {"parent": "r", "message": null, "children": ["hidden"]},
                "hidden": {"parent": "before", "message": {"text": "H"}},
                "s": {"parent": "r", "message": {"text": "S"}},
                "after": {"parent": "r", "message": {"text": "AFTER"}}}})"_ba
                                                         << QStringList{u"S"_s};
    // An empty text is still a parent value. Only null or an absent member makes a candidate, so
    // there is no start here.
    QTest::newRow("node with empty text parent is no candidate") << R"({"mapping": {
                "r": {"parent": "", "children": ["a"]},
                "a": {"parent": "r", "message": {"text": "A"}}}})"_ba
                                                                 << QStringList();
    QTest::newRow("absent parent makes a candidate") << R"({"mapping": {
                "r": {"children": ["a"]},
                "a": {"message": {"text": "A"}}}})"_ba
                                                     << QStringList{u"A"_s};
    // c leads back to r, a and b. The last two are already visited; r is not, because the walk
    // began at a, but it has no message and its only child is visited, so it adds nothing.
    QTest::newRow("cycle ends at a visited node") << R"({"mapping": {
                "r": {"parent": null, "children": ["a"]},
                "a": {"parent": "r", "children": ["b"], "message": {"text": "A"}},
                "b": {"parent": "a", "children": ["c", "a"], "message": {"text": "B"}},
                "c": {"parent": "b", "children": ["r", "a", "b"], "message": {"text": "C"}}}})"_ba
                                                  << QStringList{u"A"_s, u"B"_s, u"C"_s};
    QTest::newRow("child id no key between two keys") << R"({"mapping": {
                "r": {"parent": null, "children": ["s"]},
                "s": {"parent": "r", "children": ["a", "missing", "b"], "message": {"text": "S"}},
                "a": {"parent": "s", "message": {"text": "A"}},
                "b": {"parent": "s", "message": {"text": "B"}}}})"_ba
                                                      << QStringList{u"S"_s, u"A"_s, u"B"_s};
    // c is a child of both a and b. It is listed below a, which is walked first, and skipped below
    // b; the second "a" in the list of s is skipped too.
    QTest::newRow("id listed twice walked at first visit")
        << R"({"mapping": {
                "r": {"parent": null, "children": ["s"]},
                "s": {"parent": "r", "children": ["a", "b", "a"], "message": {"text": "S"}},
                "a": {"parent": "s", "children": ["c"], "message": {"text": "A"}},
                "b": {"parent": "s", "children": ["c"], "message": {"text": "B"}},
                "c": {"parent": "a", "message": {"text": "C"}}}})"_ba
        << QStringList{u"S"_s, u"A"_s, u"C"_s, u"B"_s};
    // The object holding an "id" and the nested array are not searched for ids. Only elements that
    // are texts themselves count.
    QTest::newRow("children elements that are no text passed over") << R"({"mapping": {
                "r": {"parent": null, "children": [1, null, {"id": "a"}, "a"]},
                "a": {"parent": "r", "children": [["b"], "b"], "message": {"text": "A"}},
                "b": {"parent": "a", "message": {"text": "B"}}}})"_ba
                                                                    << QStringList{u"A"_s, u"B"_s};
    // The text "a" is not read as a child, yet it also keeps the parent links out of use: a names
    // r as its parent and the list is still empty. An empty list or null does not have this
    // effect, as a row below shows.
    QTest::newRow("children that is no array") << R"({"mapping": {
                "r": {"parent": null, "children": "a"},
                "a": {"parent": "r", "message": {"text": "A"}}}})"_ba
                                               << QStringList();
    // x and t are no objects. They can neither be a starting node nor add a message, and the walk
    // goes on past t to a.
    QTest::newRow("node that is no object") << R"({"mapping": {
                "x": ["a"],
                "r": {"parent": null, "children": ["t", "s"]},
                "t": "text node",
                "s": {"parent": "r", "children": ["t", "a"], "message": {"text": "S"}},
                "a": {"parent": "s", "message": {"text": "A"}}}})"_ba
                                            << QStringList{u"S"_s, u"A"_s};
    // A message that is plain text is listed, and its text comes out trimmed. The empty object,
    // false and 0 count as no message at all.
    QTest::newRow("message of another kind is listed, unfilled ones are not")
        << R"({"mapping": {
                "r": {"parent": null, "children": ["s"]},
                "s": {"parent": "r", "children": ["e", "f", "z", "t"], "message": "  hello "},
                "e": {"parent": "s", "message": {}},
                "f": {"parent": "s", "message": false},
                "z": {"parent": "s", "message": 0},
                "t": {"parent": "s", "message": {"text": "T"}}}})"_ba
        << QStringList{u"hello"_s, u"T"_s};
    // One named child anywhere decides for the children lists. b is tied to the tree by its parent
    // link alone and so drops out.
    QTest::newRow("a listed child makes parent links count for nothing") << R"({"mapping": {
                "r": {"parent": null, "children": ["a"]},
                "a": {"parent": "r", "message": {"text": "A"}},
                "b": {"parent": "a", "message": {"text": "B"}}}})"_ba << QStringList{u"A"_s};
    // Lists that are empty or null name nobody, so the parent links are used just as if the lists
    // were absent.
    QTest::newRow("parent links with empty children lists") << R"({"mapping": {
                "r": {"parent": null, "children": [], "message": null},
                "a": {"parent": "r", "children": [], "message": {"text": "A"}},
                "b": {"parent": "a", "children": null, "message": {"text": "B"}}}})"_ba
                                                            << QStringList{u"A"_s, u"B"_s};
    // Only r has no parent. "lost", "self", c1 and c2 all name one, so they are no candidates, and
    // they cannot be reached from r either. The loop between c1 and c2 is never entered.
    QTest::newRow("parent links: parent naming no key, cycle, self parent")
        << R"({"mapping": {
                "lost": {"parent": "nowhere", "message": {"text": "LOST"}},
                "r": {"parent": null},
                "a": {"parent": "r", "message": {"text": "A"}},
                "self": {"parent": "self", "message": {"text": "SELF"}},
                "b": {"parent": "a", "message": {"text": "B"}},
                "c1": {"parent": "c2", "message": {"text": "C1"}},
                "c2": {"parent": "c1", "message": {"text": "C2"}}}})"_ba
        << QStringList{u"A"_s, u"B"_s};
    // u names an existing key as its parent, but that node is a text. u is therefore not attached
    // anywhere and U is missing from the list.
    QTest::newRow("parent links: a node that is no object has no children")
        << R"({"mapping": {
                "r": {"parent": null},
                "s": {"parent": "r", "message": {"text": "S"}},
                "t": "text node",
                "u": {"parent": "t", "message": {"text": "U"}},
                "v": {"parent": "s", "message": {"text": "V"}}}})"_ba
        << QStringList{u"S"_s, u"V"_s};
    QTest::newRow("no mapping") << R"({"title": "x"})"_ba << QStringList();
    QTest::newRow("mapping null") << R"({"mapping": null})"_ba << QStringList();
    QTest::newRow("mapping array") << R"({"mapping": [{"children": ["a"]}]})"_ba << QStringList();
    QTest::newRow("empty mapping") << R"({"mapping": {}})"_ba << QStringList();
    QTest::newRow("record that is no object") << R"([{"mapping": {}}])"_ba << QStringList();
}

void TestConversationProcessor::get_messages()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    // The messages are views into the temporary record, so their texts must be read within this
    // one statement, before the record is destroyed.
    QCOMPARE(texts_of(ConversationProcessor::get_messages(parse(json).value())), expected);
}

void TestConversationProcessor::messages_point_into_the_record()
{
    const ConversationRecord record = parse(R"({"mapping": {
        "r": {"children": ["a"]}, "a": {"message": {"text": "A"}}}})"_ba);
    // The list owns no messages. record has to stay alive for as long as the views in it are
    // compared.
    const MessageList messages = ConversationProcessor::get_messages(record.value());
    QCOMPARE(messages.size(), size_t(1));
    QVERIFY(messages.front() == record->find("mapping").find("a").find("message"));
}

void TestConversationProcessor::find_root_node_data()
{
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<QString>("expected"); // empty: no starting node

    QTest::newRow("child of the root")
        << R"({"x": {"parent": "r", "message": {"text": "X"}}, "r": {"children": ["x"]}})"_ba
        << u"x"_s;
    // x fails for want of a message. Its child y has one, but the search looks one level below the
    // root and no deeper.
    QTest::newRow("candidate without qualifying child")
        << R"({"r": {"children": ["x"]}, "x": {"parent": "r", "message": null, "children": ["y"]},
               "y": {"parent": "x", "message": {"text": "Y"}}})"_ba
        << QString();
    QTest::newRow("derived from parent links")
        << R"({"x": {"parent": "r", "message": {"text": "X"}}, "r": {"parent": null}})"_ba
        << u"x"_s;
    QTest::newRow("empty") << "{}"_ba << QString();
}

void TestConversationProcessor::find_root_node()
{
    QFETCH(QByteArray, mapping);
    QFETCH(QString, expected);
    // Kept in a named variable because the id found is a view that is read in the statements
    // below.
    const ConversationRecord value = parse(mapping);
    const std::optional<std::string_view> root =
        ConversationProcessor::_find_root_node(value.value());
    QCOMPARE(root ? QString::fromUtf8(root->data(), static_cast<qsizetype>(root->size()))
                  : QString(),
             expected);
    // An empty id and no id at all would both become an empty QString above. This check tells them
    // apart.
    QCOMPARE(root.has_value(), !expected.isEmpty());
}

void TestConversationProcessor::traverse_messages_from_any_node()
{
    const ConversationRecord mapping = parse(R"({
        "r": {"children": ["a"], "message": {"text": "R"}},
        "a": {"children": ["b"], "message": {"text": "A"}},
        "b": {"message": {"text": "B"}}})"_ba);
    // The walk itself lists the message of the node it starts from, here R. It is get_messages
    // that leaves the root's message out, by starting one level lower.
    QCOMPARE(texts_of(ConversationProcessor::_traverse_messages("r", mapping.value())),
             (QStringList{u"R"_s, u"A"_s, u"B"_s}));
    QCOMPARE(texts_of(ConversationProcessor::_traverse_messages("a", mapping.value())),
             (QStringList{u"A"_s, u"B"_s}));
    // A starting id that is no key gives an empty list.
    QCOMPARE(texts_of(ConversationProcessor::_traverse_messages("none", mapping.value())),
             QStringList());
}

void TestConversationProcessor::long_chain_is_walked_whole_data()
{
    QTest::addColumn<bool>("with_children");
    QTest::newRow("children lists") << true;
    QTest::newRow("parent links") << false;
}

void TestConversationProcessor::long_chain_is_walked_whole()
{
    QFETCH(bool, with_children);
    // The tree is one branch of 100000 levels, so a walk that called itself once per level would
    // need as many stack frames.
    constexpr int LENGTH = 100000;

    // Written last node first, so the mapping's order helps nothing.
    boost::json::object mapping;
    mapping.reserve(LENGTH + 1);
    for (int i = LENGTH - 1; i >= 0; --i) {
        const std::string id = "n" + std::to_string(i);
        boost::json::object node;
        // n0 hangs on the root, and each later node on the one before it: n5 has the parent n4.
        node["parent"] = i == 0 ? "root" : "n" + std::to_string(i - 1);
        node["message"] = {{"text", "m" + std::to_string(i)}};
        // The last node, n99999, gets no list, since n100000 does not exist.
        if (with_children && i + 1 < LENGTH) {
            node["children"] = boost::json::array{"n" + std::to_string(i + 1)};
        }
        mapping[id] = std::move(node);
    }
    boost::json::object root{{"parent", nullptr}};
    if (with_children) {
        root["children"] = boost::json::array{"n0"};
    }
    mapping["root"] = std::move(root);
    const ConversationRecord conversation =
        record_fixtures::record(boost::json::value{{"mapping", std::move(mapping)}});

    const MessageList messages = ConversationProcessor::get_messages(conversation.value());
    // The root has no message, so the count is that of the chain without it.
    QCOMPARE(messages.size(), size_t(LENGTH));
    // Samples both ends and the middle, positions 0, 1, 50000 and 99999. Each text holds its own
    // index, so a shifted or reversed list fails.
    for (int i : {0, 1, LENGTH / 2, LENGTH - 1}) {
        QCOMPARE(extracted(messages[static_cast<size_t>(i)]), u"m%1"_s.arg(i));
    }
}

void TestConversationProcessor::parent_links_give_the_same_list_as_children_data()
{
    QTest::addColumn<int>("tree");
    QTest::newRow("branches, root first") << 0;
    QTest::newRow("branches, root last, leaves first") << 1;
    QTest::newRow("root without message among several top nodes") << 2;
}

void TestConversationProcessor::parent_links_give_the_same_list_as_children()
{
    QFETCH(int, tree);
    std::vector<TreeNode> nodes;
    switch (tree) {
    case 0:
        // The walk gives S, U1, A1, U2, A1r, U1e, A1e: the reply A1r waits until the branch below
        // A1 is done.
        nodes = {{"root", nullptr, nullptr}, {"S", "root", "S"},   {"U1", "S", "U1"},
                 {"A1", "U1", "A1"},         {"A1r", "U1", "A1r"}, {"U2", "A1", "U2"},
                 {"U1e", "S", "U1e"},        {"A1e", "U1e", "A1e"}};
        break;
    case 1:
        // The same tree with A1r written before A1, so the two change places: S, U1, A1r, A1, U2,
        // U1e, A1e. Children stand before their parents, so links must be resolved for nodes that
        // appear later.
        nodes = {{"A1e", "U1e", "A1e"}, {"U2", "A1", "U2"},        {"A1r", "U1", "A1r"},
                 {"U1", "S", "U1"},     {"A1", "U1", "A1"},        {"U1e", "S", "U1e"},
                 {"S", "root", "S"},    {"root", nullptr, nullptr}};
        break;
    case 2:
        // "stray" has no parent but also no child, so the search goes on to "root" and starts at
        // a. The result is A, C; b is a sibling of the start and is left out.
        nodes = {{"stray", nullptr, "STRAY"},
                 {"root", nullptr, nullptr},
                 {"a", "root", "A"},
                 {"b", "root", "B"},
                 {"c", "a", "C"}};
        break;
    }
    const QStringList from_children =
        texts_of(ConversationProcessor::get_messages(conversation_of(nodes, true).value()));
    const QStringList from_parents =
        texts_of(ConversationProcessor::get_messages(conversation_of(nodes, false).value()));
    // The two lists are only compared with each other, so without this check two empty lists would
    // pass.
    QVERIFY(!from_children.isEmpty());
    QCOMPARE(from_parents, from_children);
}

void TestConversationProcessor::export_of_2026_format()
{
    const QString path =
        reference_data::real_export(u"j1jaewon__j1jaewon.github.io__conversations-001.json"_s);
    VELLUMINE_REQUIRE_REFERENCE(path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const ConversationRecord document = parse(file.readAll());
    const RecordView conversations = document->if_array();
    QCOMPARE(conversations.size(), size_t(2));

    const std::vector<size_t> expected_counts{2, 26};
    for (size_t i = 0; i < conversations.size(); ++i) {
        const MessageList messages = ConversationProcessor::get_messages(conversations.at(i));
        QCOMPARE(messages.size(), expected_counts[i]);
        // One chain: each message's node is the child of the one before.
        const RecordView mapping = conversations.at(i).find("mapping").if_object();
        QVERIFY(mapping);
        // The key of the node that holds no listed message but is the parent of the first one.
        std::string_view previous_id = "client-created-root";
        for (const RecordView message : messages) {
            const std::optional<std::string_view> id = message.find("id").if_string();
            QVERIFY(id);
            // The message's own id serves as the key of its node. The node's parent must be the
            // message listed just before, so a gap or a swap in the order fails here.
            QCOMPARE(mapping.find(*id).find("parent").if_string(),
                     std::optional<std::string_view>(previous_id));
            previous_id = *id;
        }
        QCOMPARE(ConversationProcessor::get_message_sender(messages.front()), u"user"_s);
        QVERIFY(!ConversationProcessor::get_content_text(conversations.at(i)).empty());
    }
}

void TestConversationProcessor::get_content_text_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // The texts are trimmed and joined by one blank. The empty one in the middle must not leave a
    // second blank between "Hi" and "there".
    QTest::newRow("empty texts leave no trace") << R"({"mapping": {"r": {"children": ["a"]},
               "a": {"message": {"text": " Hi "}, "children": ["b"]},
               "b": {"message": {"content": {"parts": [""]}}, "children": ["c"]},
               "c": {"message": {"text": "there\n"}}}})"_ba
                                                << u"Hi there"_s;
    // Trimming and joining touch only the ends of each text, so the blank line inside the first
    // message survives.
    QTest::newRow("inner line breaks stay") << R"({"mapping": {"r": {"children": ["a"]},
               "a": {"message": {"text": "one\n\ntwo"}, "children": ["b"]},
               "b": {"message": {"text": "three"}}}})"_ba
                                            << u"one\n\ntwo three"_s;
    QTest::newRow("no mapping") << R"({"title": "x"})"_ba << QString();
    QTest::newRow("no text at all")
        << R"({"mapping": {"r": {"children": ["a"]}, "a": {"message": {"text": 5}}}})"_ba
        << QString();
}

void TestConversationProcessor::get_content_text()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const std::string text = ConversationProcessor::get_content_text(parse(json).value());
    QCOMPARE(QString::fromStdString(text), expected);
}

void TestConversationProcessor::format_timestamp_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // Each of these rows runs in all three zones, because its result must not depend on the zone.
    for (const QByteArray& zone : {"UTC"_ba, "Europe/Berlin"_ba, "America/New_York"_ba}) {
        const char* z = zone.constData();
        // Text is shown as written in every zone.
        QTest::addRow("%s: text with Z", z)
            << zone << R"("2024-03-05T14:07:09Z")"_ba << u"05/03/2024 @ 14:07:09"_s;
        // The fraction is dropped, and the offset is not used to shift the time: 14:07:09 stays
        // 14:07:09.
        QTest::addRow("%s: text with fraction and offset", z)
            << zone << R"("2024-03-05T14:07:09.123456+02:00")"_ba << u"05/03/2024 @ 14:07:09"_s;
        QTest::addRow("%s: date alone", z)
            << zone << R"("2024-03-05")"_ba << u"05/03/2024 @ 00:00:00"_s;
        QTest::addRow("%s: number written as text", z) << zone << R"("1700000000")"_ba << QString();
        // Read as seconds, this number lies far past 253402300799, the end of the year 9999, so it
        // gives no text instead of a wrong date.
        QTest::addRow("%s: milliseconds", z) << zone << "1700000000000"_ba << QString();
        // Zero counts as no time and is not shown as the first second of 1970.
        QTest::addRow("%s: zero", z) << zone << "0"_ba << QString();
        QTest::addRow("%s: fraction zero", z) << zone << "0.0"_ba << QString();
    }

    QTest::newRow("UTC: number") << "UTC"_ba
                                 << "1700000000"_ba << u"14/11/2023 @ 22:13:20"_s;
    QTest::newRow("UTC: number with fraction") << "UTC"_ba
                                               << "1700000000.987"_ba << u"14/11/2023 @ 22:13:20"_s;
    QTest::newRow("Berlin: winter time, one hour ahead")
        << "Europe/Berlin"_ba
        << "1700000000"_ba << u"14/11/2023 @ 23:13:20"_s;
    QTest::newRow("Berlin: number with fraction")
        << "Europe/Berlin"_ba
        << "1700000000.987"_ba << u"14/11/2023 @ 23:13:20"_s;
    QTest::newRow("Berlin: summer time, two hours ahead")
        << "Europe/Berlin"_ba
        << "1720000000"_ba << u"03/07/2024 @ 11:46:40"_s;
    // This and the next row are one second apart. The local clock jumps from 01:59:59 to 03:00:00,
    // so the offset must be looked up for the moment itself and not be fixed per zone.
    QTest::newRow("Berlin: last second before the switch")
        << "Europe/Berlin"_ba
        << "1711846799"_ba << u"31/03/2024 @ 01:59:59"_s;
    QTest::newRow("Berlin: first second after the switch")
        << "Europe/Berlin"_ba
        << "1711846800"_ba << u"31/03/2024 @ 03:00:00"_s;
    QTest::newRow("New York: five hours behind") << "America/New_York"_ba
                                                 << "1700000000"_ba << u"14/11/2023 @ 17:13:20"_s;
    QTest::newRow("New York: summer, four hours behind")
        << "America/New_York"_ba
        << "1720000000"_ba << u"03/07/2024 @ 05:46:40"_s;

    // Negative numbers are valid times; only zero stands for none.
    QTest::newRow("before the epoch") << "UTC"_ba
                                      << "-1"_ba << u"31/12/1969 @ 23:59:59"_s;
    // Rounding down turns -0.5 into -1, the last second of 1969. Cutting the fraction off would
    // give 0 instead.
    QTest::newRow("fraction before the epoch rounds down")
        << "UTC"_ba
        << "-0.5"_ba << u"31/12/1969 @ 23:59:59"_s;
    QTest::newRow("last second of 9999") << "UTC"_ba
                                         << "253402300799"_ba << u"31/12/9999 @ 23:59:59"_s;
    // The same second as in the row above is 00:59:59 on 01/01/10000 in Berlin. The limit applies
    // to the local year, so there is no text.
    QTest::newRow("year 10000 in a zone ahead") << "Europe/Berlin"_ba
                                                << "253402300799"_ba << QString();
    QTest::newRow("first second of year 1") << "UTC"_ba
                                            << "-62135596800"_ba << u"01/01/0001 @ 00:00:00"_s;
    // One second before the row above, and so already outside the years 1 to 9999 that are shown.
    QTest::newRow("year 0") << "UTC"_ba
                            << "-62135596801"_ba << QString();
    QTest::newRow("huge number") << "UTC"_ba
                                 << "1e300"_ba << QString();
    // This is 2^64 - 1. Forced into a signed 64-bit integer it would become -1 and be shown as
    // 31/12/1969, so the range must be checked first.
    QTest::newRow("huge unsigned") << "UTC"_ba
                                   << "18446744073709551615"_ba << QString();
    QTest::newRow("lowest integer") << "UTC"_ba
                                    << "-9223372036854775808"_ba << QString();

    // A blank may stand in place of the T, and missing seconds are shown as 00.
    QTest::newRow("space separator, no seconds")
        << "UTC"_ba
        << R"("2024-03-05 14:07")"_ba << u"05/03/2024 @ 14:07:00"_s;
    // Applying the offset would move the time to 05:00 on the next day, 6 March.
    QTest::newRow("negative offset not applied")
        << "UTC"_ba
        << R"("2024-03-05T23:30:00-05:30")"_ba << u"05/03/2024 @ 23:30:00"_s;
    QTest::newRow("short fraction with Z")
        << "UTC"_ba
        << R"("2024-12-31T23:59:59.5Z")"_ba << u"31/12/2024 @ 23:59:59"_s;
    QTest::newRow("leap day") << "UTC"_ba
                              << R"("2024-02-29")"_ba << u"29/02/2024 @ 00:00:00"_s;
    // The date must exist in the calendar. It is refused, not carried over to 1 March.
    QTest::newRow("30th of February") << "UTC"_ba
                                      << R"("2024-02-30")"_ba << QString();
    QTest::newRow("29th of February outside leap year")
        << "UTC"_ba
        << R"("2023-02-29T10:00:00")"_ba << QString();
    QTest::newRow("month 13") << "UTC"_ba
                              << R"("2024-13-01")"_ba << QString();
    QTest::newRow("hour 24") << "UTC"_ba
                             << R"("2024-03-05T24:00:00")"_ba << QString();
    QTest::newRow("minute 60") << "UTC"_ba
                               << R"("2024-03-05T10:60")"_ba << QString();
    QTest::newRow("year 0 text") << "UTC"_ba
                                 << R"("0000-01-01")"_ba << QString();
    QTest::newRow("first day of year 1") << "UTC"_ba
                                         << R"("0001-01-01")"_ba << u"01/01/0001 @ 00:00:00"_s;
    QTest::newRow("five-digit year") << "UTC"_ba
                                     << R"("10000-01-01")"_ba << QString();
    QTest::newRow("hours without minutes") << "UTC"_ba
                                           << R"("2024-03-05T14")"_ba << QString();
    // Unlike titles and message texts, a time written as text is not trimmed; the whole text has
    // to fit the form.
    QTest::newRow("leading blank") << "UTC"_ba
                                   << R"(" 2024-03-05")"_ba << QString();
    QTest::newRow("trailing text") << "UTC"_ba
                                   << R"("2024-03-05T14:07:09 x")"_ba << QString();
    QTest::newRow("Z then offset") << "UTC"_ba
                                   << R"("2024-03-05T14:07:09Z+01:00")"_ba << QString();
    QTest::newRow("lower-case z") << "UTC"_ba
                                  << R"("2024-03-05T14:07:09z")"_ba << QString();
    // The offset has no influence on the time shown, yet it is still checked, and an impossible
    // one makes the whole text unreadable.
    QTest::newRow("offset hour 24") << "UTC"_ba
                                    << R"("2024-03-05T14:07:09+24:00")"_ba << QString();
    QTest::newRow("date with T and nothing after") << "UTC"_ba
                                                   << R"("2024-03-05T")"_ba << QString();
    QTest::newRow("empty text") << "UTC"_ba
                                << R"("")"_ba << QString();
    QTest::newRow("blank text") << "UTC"_ba
                                << R"(" ")"_ba << QString();
    QTest::newRow("null") << "UTC"_ba
                          << "null"_ba << QString();
    QTest::newRow("false") << "UTC"_ba
                           << "false"_ba << QString();
    // Must not pass for the number 1, which would give one second past midnight on 01/01/1970.
    QTest::newRow("true") << "UTC"_ba
                          << "true"_ba << QString();
    QTest::newRow("array") << "UTC"_ba
                           << "[1700000000]"_ba << QString();
    QTest::newRow("object") << "UTC"_ba
                            << R"({"t": 1700000000})"_ba << QString();
}

void TestConversationProcessor::format_timestamp()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // Has to be in place before the call below, since numbers are shown in local time.
    const TimeZoneScope time_zone(zone);
    const ConversationRecord value = parse(json);
    QCOMPARE(ConversationProcessor::format_timestamp(value.value()), expected);
}

void TestConversationProcessor::format_timestamp_of_no_value()
{
    // A view without any value, unlike the JSON null of the table above. It gives an empty text
    // too.
    QCOMPARE(ConversationProcessor::format_timestamp(RecordView()), QString());
}

void TestConversationProcessor::generate_title_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // The text is pasted in as raw JSON, so callers pass it with its quotes. A system message
    // stands before the user's, so each row also shows that the title does not simply come from
    // the first message. There is no time member, so nothing is appended.
    const auto with_first_user_message = [](const QByteArray& text) {
        return R"({"mapping": {"r": {"children": ["s"]},
                   "s": {"message": {"author": {"role": "system"}, "content": {"parts": ["sys"]}},
                         "children": ["u"]},
                   "u": {"message": {"author": {"role": "user"}, "content": {"parts": [)"_ba +
               text + R"(]}}}}})"_ba;
    };

    QTest::newRow("title with time")
        << R"({"title": "Trip planning", "create_time": 1700000000})"_ba
        << u"Trip planning @ 14/11/2023 @ 22:13:20"_s;
    // Trimming also removes the no-break space, not just ASCII blanks. The line break between the
    // words is kept.
    QTest::newRow("title trimmed, inner line break kept")
        << R"({"title": " \u00a0Trip\nplanning \n"})"_ba << u"Trip\nplanning"_s;
    // The 50th code point is the blank after "the". It stays in front of the dots, as the cut text
    // is not trimmed again.
    QTest::newRow("73 code points cut after the 50th")
        << with_first_user_message(
               R"("Write a short poem about the sea at night for the children who love boats")"_ba)
        << u"Write a short poem about the sea at night for the ..."_s;
    QTest::newRow("50 code points whole")
        << with_first_user_message(R"("12345678901234567890123456789012345678901234567890")"_ba)
        << u"12345678901234567890123456789012345678901234567890"_s;
    QTest::newRow("51 code points cut")
        << with_first_user_message(R"("123456789012345678901234567890123456789012345678901")"_ba)
        << u"12345678901234567890123456789012345678901234567890..."_s;
    // 49 digits and two emoji make 51 code points, so the first emoji is the last one kept.
    // Counting UTF-16 units would cut after 50 units, in the middle of that emoji.
    QTest::newRow("emoji counted as one code point")
        << with_first_user_message(
               R"("1234567890123456789012345678901234567890123456789\ud83d\ude00\ud83d\ude01")"_ba)
        << u"1234567890123456789012345678901234567890123456789\U0001F600..."_s;
    // 50 code points, but 100 UTF-16 units and 200 bytes in UTF-8. Only a count by code points
    // leaves the text whole.
    QTest::newRow("50 emoji whole")
        << with_first_user_message(
               QByteArray("\xF0\x9F\x98\x80").repeated(50).prepend('"').append('"'))
        << QString::fromUtf8(QByteArray("\xF0\x9F\x98\x80").repeated(50));
    QTest::newRow("line break in message stays")
        << with_first_user_message(R"("  two\nlines  ")"_ba) << u"two\nlines"_s;
    // After trimming, nothing is left of the title, the ideographic space included, so it counts
    // as missing.
    QTest::newRow("title of blanks: first user message")
        << R"({"title": " \t\u3000", "mapping": {"r": {"children": ["u"]},
               "u": {"message": {"author": {"role": "user"}, "content": {"parts": ["Hello"]}}}}})"_ba
        << u"Hello"_s;
    QTest::newRow("null title: first user message")
        << R"({"title": null, "mapping": {"r": {"children": ["u"]},
               "u": {"message": {"author": {"role": "user"}, "text": "Hello"}}}})"_ba
        << u"Hello"_s;
    QTest::newRow("title that is no text: first user message")
        << R"({"title": ["Not", "this"], "mapping": {"r": {"children": ["u"]},
               "u": {"message": {"author": {"role": "user"}, "text": "Hello"}}}})"_ba
        << u"Hello"_s;
    // The limit of 50 holds for titles taken from a message. One that the record brings itself is
    // never cut.
    QTest::newRow("title of 200 code points whole with time")
        << (R"({"create_time": 1700000000, "title": ")"_ba + QByteArray("x").repeated(200) +
            R"("})"_ba)
        << QString(200, u'x') + u" @ 14/11/2023 @ 22:13:20"_s;
    // The choice between the two members falls before the value is read. "yesterday" is a filled
    // value, so inserted_at is not tried even though it would work.
    QTest::newRow("unreadable create_time beside good inserted_at: no time")
        << R"({"title": "T", "create_time": "yesterday", "inserted_at": 1700000000})"_ba << u"T"_s;
    // Zero counts as unfilled, like the null in the next row, so here inserted_at does take its
    // place.
    QTest::newRow("create_time zero beside good inserted_at")
        << R"({"title": "T", "create_time": 0, "inserted_at": "2024-03-05T14:07:09Z"})"_ba
        << u"T @ 05/03/2024 @ 14:07:09"_s;
    QTest::newRow("null create_time beside good inserted_at")
        << R"({"title": "T", "create_time": null, "inserted_at": 1700000000})"_ba
        << u"T @ 14/11/2023 @ 22:13:20"_s;
    // Only the first user message is asked for a text. It holds just an asset, so the default
    // title is used and "Later" is not.
    QTest::newRow("first user message without text, later one with text")
        << R"({"create_time": 1700000000, "mapping": {"r": {"children": ["a"]},
               "a": {"message": {"author": {"role": "user"},
                                 "content": {"parts": [{"asset_pointer": "file-1"}]}},
                     "children": ["b"]},
               "b": {"message": {"author": {"role": "user"}, "text": "Later"}}}})"_ba
        << u"Untitled Conversation @ 14/11/2023 @ 22:13:20"_s;
    QTest::newRow("role User is not the user") << R"({"mapping": {"r": {"children": ["a"]},
               "a": {"message": {"author": {"role": "User"}, "text": "Capital"}, "children": ["b"]},
               "b": {"message": {"author": {"role": "user"}, "text": "Small"}}}})"_ba
                                               << u"Small"_s;
    // Neither the plain text "user" nor an author that is a text tells a role. The search goes on
    // until c, whose author is an object.
    QTest::newRow("message values that are no object skipped")
        << R"({"mapping": {"r": {"children": ["a"]},
               "a": {"message": "user", "children": ["b"]},
               "b": {"message": {"author": "user", "text": "B"}, "children": ["c"]},
               "c": {"message": {"author": {"role": "user"}, "text": "C"}}}})"_ba
        << u"C"_s;
    QTest::newRow("no user message") << R"({"mapping": {"r": {"children": ["a"]},
               "a": {"message": {"author": {"role": "assistant"}, "text": "A"}}}})"_ba
                                     << u"Untitled Conversation"_s;
    QTest::newRow("no mapping, no title") << "{}"_ba << u"Untitled Conversation"_s;
    QTest::newRow("record that is no object") << "[1]"_ba << u"Untitled Conversation"_s;
}

void TestConversationProcessor::generate_title()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const ConversationRecord conversation = parse(json);
    QCOMPARE(ConversationProcessor::generate_title(conversation.value()), expected);
    // title_text is the same title without the time that is appended to it.
    const QString plain = ConversationProcessor::title_text(conversation.value());
    // Must come before the last check: once plain is known to be a prefix, its length is a valid
    // position for sliced.
    QVERIFY2(expected.startsWith(plain), qPrintable(plain));
    // The group is optional, so the remainder may be empty, as for "Hello", or exactly one time,
    // as in " @ 14/11/2023 @ 22:13:20". Dots added by the cut belong to title_text and would not
    // match here.
    static const QRegularExpression time(u"^( @ \\d\\d/\\d\\d/\\d{4} @ \\d\\d:\\d\\d:\\d\\d)?$"_s);
    QVERIFY2(time.match(expected.sliced(plain.size())).hasMatch(), qPrintable(plain));
}

void TestConversationProcessor::get_message_sender_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("user") << R"({"author": {"role": "user"}})"_ba << u"user"_s;
    QTest::newRow("assistant") << R"({"author": {"role": "assistant"}})"_ba << u"assistant"_s;
    // Only the exact texts "user" and "assistant" are passed on. Other roles, different case or an
    // extra blank all give "unknown".
    QTest::newRow("system") << R"({"author": {"role": "system"}})"_ba << u"unknown"_s;
    QTest::newRow("tool") << R"({"author": {"role": "tool"}})"_ba << u"unknown"_s;
    QTest::newRow("capital User") << R"({"author": {"role": "User"}})"_ba << u"unknown"_s;
    QTest::newRow("role with blank") << R"({"author": {"role": "user "}})"_ba << u"unknown"_s;
    QTest::newRow("role not text") << R"({"author": {"role": ["user"]}})"_ba << u"unknown"_s;
    QTest::newRow("no role") << R"({"author": {}})"_ba << u"unknown"_s;
    QTest::newRow("author not object") << R"({"author": "user"})"_ba << u"unknown"_s;
    // The role is looked up inside "author" only; one on the message itself is ignored.
    QTest::newRow("no author") << R"({"role": "user"})"_ba << u"unknown"_s;
    QTest::newRow("message is text") << R"("user")"_ba << u"unknown"_s;
}

void TestConversationProcessor::get_message_sender()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(ConversationProcessor::get_message_sender(parse(json).value()), expected);
}

void TestConversationProcessor::get_message_timestamp_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // create_time wins when both are filled. Taking "timestamp" would show one second past
    // midnight on 01/01/1970.
    QTest::newRow("create_time") << R"({"create_time": 1700000000, "timestamp": 1})"_ba
                                 << u"14/11/2023 @ 22:13:20"_s;
    QTest::newRow("timestamp when create_time is null")
        << R"({"create_time": null, "timestamp": "2024-03-05"})"_ba << u"05/03/2024 @ 00:00:00"_s;
    // As with inserted_at in titles, the second member steps in for an unfilled value, not for one
    // that cannot be read.
    QTest::newRow("unreadable create_time: timestamp not tried")
        << R"({"create_time": "soon", "timestamp": 1700000000})"_ba << QString();
    QTest::newRow("neither") << R"({"text": "x"})"_ba << QString();
    // format_timestamp would accept this number, but here the value is taken for the message
    // itself, which has no members to look in.
    QTest::newRow("message is no object") << "1700000000"_ba << QString();
}

void TestConversationProcessor::get_message_timestamp()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(ConversationProcessor::get_message_timestamp(parse(json).value()), expected);
}

QTEST_GUILESS_MAIN(TestConversationProcessor)
#include "test_conversation_processor.moc"
