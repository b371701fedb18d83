#include "ConversationProcessor.h"

#include "AppConfig.h"
#include "LocalTimestamp.h"
#include "MessageExtractor.h"
#include "TextRules.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t NO_NODE = std::numeric_limits<std::uint32_t>::max();

// The mapping's nodes by their position in it, each with the positions of its
// children, made in one pass over the mapping in its own order. The walk then
// follows positions instead of ids: the lookups of ids all happen in that
// pass, where no lookup waits for the one before, and a child id is first
// compared with the key of the member after its parent, where exports put the
// next node of a conversation, before it is looked up by its hash.
//
// Where the child lists come from: older exports list them in each node's
// "children"; exports since mid-2026 leave "children" out and name only each
// node's "parent". For a mapping in which no node has a filled "children" the
// child lists are derived from the "parent" members instead, keeping the
// mapping's order among siblings. A mapping in which any node lists children
// is read from "children" alone. Child ids that are no key of the mapping are
// left out, since the walk would pass over them.
class MappingTree final
{
public:
    explicit MappingTree(RecordView mapping) : m_mapping(mapping), m_nodes(mapping.members())
    {
        bool from_parents = true;
        for (const RecordMember member : m_nodes) {
            from_parents = from_parents && !TextRules::is_filled(member.value.find("children"));
        }
        m_size = static_cast<std::uint32_t>(m_nodes.size());
        m_from_parents = from_parents;
        if (from_parents) {
            _link_parents();
        } else {
            _link_children();
        }
    }

    std::uint32_t size() const { return m_size; }

    std::uint32_t position_of(std::string_view node_id, std::uint32_t near) const
    {
        if (near < m_size && m_nodes[near].key == node_id) {
            return near;
        }
        return _position_by_hash(node_id);
    }

    RecordView node(std::uint32_t position) const { return m_nodes[position].value; }
    std::string_view node_id(std::uint32_t position) const { return m_nodes[position].key; }

    // The node's children are what the walk follows; whether it has children
    // decides whether a parentless node is a root candidate. A "children"
    // that is filled without being a list of ids still counts here.
    bool has_children(std::uint32_t position) const
    {
        if (!m_from_parents) {
            return TextRules::is_filled(node(position).find("children"));
        }
        return m_first_child[position] != m_first_child[position + 1];
    }

    const std::uint32_t* children_begin(std::uint32_t position) const
    {
        return m_children.data() + m_first_child[position];
    }
    const std::uint32_t* children_end(std::uint32_t position) const
    {
        return m_children.data() + m_first_child[position + 1];
    }

private:
    // The mapping's own lookup finds a node's place (through its index, for
    // a mapping of more than a few nodes).
    std::uint32_t _position_by_hash(std::string_view node_id) const
    {
        const std::optional<std::size_t> place = m_mapping.place_of(node_id);
        return place ? static_cast<std::uint32_t>(*place) : NO_NODE;
    }

    void _link_children()
    {
        m_first_child.resize(std::size_t{m_size} + 1);
        m_children.reserve(m_size);
        for (std::uint32_t position = 0; position < m_size; ++position) {
            m_first_child[position] = static_cast<std::uint32_t>(m_children.size());
            // Elements of "children" that are not text name no node; a
            // "children" that is no array has no elements.
            for (const RecordView id : node(position).find("children").elements()) {
                const std::optional<std::string_view> text = id.if_string();
                if (!text) {
                    continue;
                }
                const std::uint32_t child = position_of(*text, position + 1);
                if (child != NO_NODE) {
                    m_children.push_back(child);
                }
            }
        }
        m_first_child[m_size] = static_cast<std::uint32_t>(m_children.size());
    }

    // Counted first, then placed: each parent's children stand together, in
    // mapping order.
    void _link_parents()
    {
        std::vector<std::uint32_t> parent_of(m_size, NO_NODE);
        m_first_child.assign(std::size_t{m_size} + 1, 0);
        for (std::uint32_t position = 0; position < m_size; ++position) {
            const std::optional<std::string_view> parent =
                node(position).find("parent").if_string();
            if (!parent) {
                continue;
            }
            const std::uint32_t found = position_of(*parent, position - 1);
            // A node that is not an object has no members, so no children
            // either, whatever other nodes name it as their parent.
            if (found != NO_NODE && node(found).is_object()) {
                parent_of[position] = found;
                ++m_first_child[found + 1];
            }
        }
        for (std::uint32_t position = 0; position < m_size; ++position) {
            m_first_child[position + 1] += m_first_child[position];
        }
        m_children.resize(m_first_child[m_size]);
        std::vector<std::uint32_t> placed(m_first_child.begin(), m_first_child.end() - 1);
        for (std::uint32_t position = 0; position < m_size; ++position) {
            if (parent_of[position] != NO_NODE) {
                m_children[placed[parent_of[position]]++] = position;
            }
        }
    }

    RecordView m_mapping;
    // The mapping's members in its order, read by position.
    RecordView::Range<RecordMember> m_nodes;
    std::uint32_t m_size = 0;
    bool m_from_parents = false;
    // Node p's children are m_children[m_first_child[p] .. m_first_child[p + 1]).
    std::vector<std::uint32_t> m_first_child;
    std::vector<std::uint32_t> m_children;
};

bool carries_message(RecordView node)
{
    return TextRules::is_filled(node.find("message"));
}

bool is_root_candidate(const MappingTree& tree, std::uint32_t position)
{
    const RecordView node = tree.node(position);
    if (!node.is_object()) {
        return false;
    }
    // A missing "parent" reads as null.
    if (!node.find("parent").is_null()) {
        return false;
    }
    return tree.has_children(position);
}

std::uint32_t find_root_node(const MappingTree& tree)
{
    for (std::uint32_t position = 0; position < tree.size(); ++position) {
        if (!is_root_candidate(tree, position)) {
            continue;
        }
        for (const std::uint32_t* child = tree.children_begin(position);
             child != tree.children_end(position); ++child) {
            if (carries_message(tree.node(*child))) {
                return *child;
            }
        }
    }
    return NO_NODE;
}

MessageList traverse_messages(std::uint32_t start, const MappingTree& tree)
{
    MessageList messages;
    if (start == NO_NODE) {
        return messages;
    }
    // Pre-order depth first without recursion: children go onto the stack in
    // reverse so the first child comes off first, and a node is checked when
    // it comes off, which visits nodes in the order of the recursive walk.
    std::vector<bool> visited(tree.size(), false);
    std::vector<std::uint32_t> pending{start};
    while (!pending.empty()) {
        const std::uint32_t position = pending.back();
        pending.pop_back();
        if (visited[position]) {
            continue;
        }
        visited[position] = true;
        const RecordView message = tree.node(position).find("message");
        if (TextRules::is_filled(message)) {
            messages.push_back(message);
        }
        for (const std::uint32_t* child = tree.children_end(position);
             child != tree.children_begin(position);) {
            pending.push_back(*--child);
        }
    }
    return messages;
}

RecordView first_filled(RecordView first, RecordView second)
{
    return TextRules::is_filled(first) ? first : second;
}

} // namespace

MessageList ConversationProcessor::get_messages(RecordView conversation)
{
    const RecordView mapping = conversation.find("mapping");
    if (!mapping.is_object()) {
        return {};
    }
    const MappingTree tree(mapping);
    return traverse_messages(find_root_node(tree), tree);
}

std::optional<std::string_view> ConversationProcessor::_find_root_node(RecordView mapping)
{
    const MappingTree tree(mapping);
    const std::uint32_t start = find_root_node(tree);
    if (start == NO_NODE) {
        return std::nullopt;
    }
    return tree.node_id(start);
}

MessageList ConversationProcessor::_traverse_messages(std::string_view start_node_id,
                                                      RecordView mapping)
{
    const MappingTree tree(mapping);
    return traverse_messages(tree.position_of(start_node_id, 0), tree);
}

std::string ConversationProcessor::get_content_text(RecordView conversation)
{
    std::string text;
    for (const RecordView message : get_messages(conversation)) {
        const std::string_view part = MessageExtractor::extract_text(message);
        if (part.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += part;
    }
    return text;
}

QString ConversationProcessor::format_timestamp(RecordView value)
{
    const std::optional<LocalTimestamp> time = LocalTimestamp::read(value);
    return time ? time->formatted() : QString();
}

RecordView ConversationProcessor::conversation_time_value(RecordView conversation)
{
    return first_filled(conversation.find("create_time"), conversation.find("inserted_at"));
}

RecordView ConversationProcessor::message_time_value(RecordView message)
{
    // A message value that is not an object has neither member.
    return first_filled(message.find("create_time"), message.find("timestamp"));
}

std::optional<LocalTimestamp> ConversationProcessor::conversation_time(RecordView conversation)
{
    return LocalTimestamp::read(conversation_time_value(conversation));
}

std::optional<LocalTimestamp> ConversationProcessor::message_time(RecordView message)
{
    return LocalTimestamp::read(message_time_value(message));
}

QString ConversationProcessor::title_text(RecordView conversation)
{
    QString title;
    if (const std::optional<std::string_view> title_value =
            conversation.find("title").if_string()) {
        title = TextRules::to_qstring(TextRules::trimmed(*title_value));
    }
    if (title.isEmpty()) {
        std::string_view text;
        for (const RecordView message : get_messages(conversation)) {
            if (message.find("author").find("role").if_string() == std::string_view("user")) {
                text = MessageExtractor::extract_text(message);
                break;
            }
        }
        if (text.empty()) {
            title = QString(AppConfig::DEFAULT_TITLE);
        } else {
            // Cut after TITLE_MAX_LENGTH code points, never inside one.
            size_t end = 0;
            qsizetype code_points = 0;
            while (end < text.size()) {
                if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
                    if (code_points == AppConfig::TITLE_MAX_LENGTH) {
                        break;
                    }
                    ++code_points;
                }
                ++end;
            }
            title = TextRules::to_qstring(text.substr(0, end));
            if (end < text.size()) {
                title += QLatin1StringView("...");
            }
        }
    }
    return title;
}

QString ConversationProcessor::generate_title(RecordView conversation)
{
    QString title = title_text(conversation);
    if (const std::optional<LocalTimestamp> time = conversation_time(conversation)) {
        title += QLatin1StringView(" @ ") + time->formatted();
    }
    return title;
}

QStringList ConversationProcessor::generate_titles(const ConversationList& conversations)
{
    QStringList titles;
    titles.reserve(static_cast<qsizetype>(conversations.size()));
    for (const ConversationRecord& record : conversations)
        titles.append(generate_title(record.value()));
    return titles;
}

QString ConversationProcessor::get_message_sender(RecordView message)
{
    if (const std::optional<std::string_view> role =
            message.find("author").find("role").if_string()) {
        if (*role == "user") {
            return QStringLiteral("user");
        }
        if (*role == "assistant") {
            return QStringLiteral("assistant");
        }
    }
    return QStringLiteral("unknown");
}

QString ConversationProcessor::get_message_timestamp(RecordView message)
{
    const std::optional<LocalTimestamp> time = message_time(message);
    return time ? time->formatted() : QString();
}
