/*
 * Repeats the tree walk that made the message list and works out which stretch of the list each
 * branch fills. ChildLists turns the mapping's IDs into positions and child ranges; the
 * constructor walks these depth first from start(), then derives each branch's end, the shown
 * messages and the marks. Nodes are handled as positions in the mapping, with NO_NODE for none.
 * The results are two vectors indexed like the message list, which stay empty when the constructor
 * returns early.
 */
#include "MessageBranches.h"

#include "TextRules.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <limits>

namespace {

constexpr std::uint32_t NO_NODE = std::numeric_limits<std::uint32_t>::max();

bool carries_message(const boost::json::value& node)
{
    return TextRules::is_filled(TextRules::member(&node, "message"));
}

// The mapping's child lists by node position: from the nodes' "children", or,
// in a mapping where no node has a filled "children", from their "parent".
// All lists share one array, so a long conversation costs no allocation per
// node.
class ChildLists final
{
public:
    explicit ChildLists(const boost::json::object& mapping)
        : m_mapping(mapping), m_size(static_cast<std::uint32_t>(mapping.size()))
    {
        // One filled "children" settles the source for the whole mapping; the two sources are
        // never mixed.
        for (const auto& [id, node] : mapping) {
            if (TextRules::is_filled(TextRules::member(&node, "children"))) {
                m_from_parents = false;
                break;
            }
        }
        // Node p's children lie from m_first[p] up to m_first[p + 1], so the last node needs one
        // slot more.
        m_first.assign(std::size_t{m_size} + 1, 0);
        if (m_from_parents)
            _link_parents();
        else
            _link_children();
    }

    std::uint32_t size() const { return m_size; }
    const boost::json::value& node(std::uint32_t position) const
    {
        // Boost.JSON keeps an object's entries in one array, so a position indexes it directly and
        // holds as long as the mapping is not changed.
        return m_mapping.begin()[position].value();
    }
    const std::uint32_t* begin(std::uint32_t position) const
    {
        return m_children.data() + m_first[position];
    }
    const std::uint32_t* end(std::uint32_t position) const
    {
        return m_children.data() + m_first[position + 1];
    }
    bool branches() const
    {
        for (std::uint32_t position = 0; position < m_size; ++position)
            if (m_first[position + 1] - m_first[position] > 1)
                return true;
        return false;
    }

    std::uint32_t position_of(std::string_view id) const
    {
        const auto found = m_mapping.find(id);
        return found == m_mapping.end() ? NO_NODE
                                        : static_cast<std::uint32_t>(found - m_mapping.begin());
    }

    // The first child with a message of the first root candidate that has
    // one, as the walk begins.
    std::uint32_t start() const
    {
        // Candidates are nodes whose parent is missing or null, tried in mapping order. One with
        // no child that carries a message is passed over for the next.
        for (std::uint32_t position = 0; position < m_size; ++position) {
            const boost::json::value& node = this->node(position);
            if (!node.is_object())
                continue;
            const boost::json::value* parent = node.get_object().if_contains("parent");
            if (parent != nullptr && !parent->is_null())
                continue;
            const bool has_children =
                m_from_parents ? begin(position) != end(position)
                               : TextRules::is_filled(TextRules::member(&node, "children"));
            if (!has_children)
                continue;
            for (const std::uint32_t* child = begin(position); child != end(position); ++child)
                if (carries_message(this->node(*child)))
                    return *child;
        }
        return NO_NODE;
    }

private:
    void _link_children()
    {
        m_children.reserve(m_size);
        for (std::uint32_t position = 0; position < m_size; ++position) {
            // Written before the checks that may skip the node, so a node without children still
            // gets a valid, empty range.
            m_first[position] = static_cast<std::uint32_t>(m_children.size());
            const boost::json::value* children = TextRules::member(&node(position), "children");
            if (children == nullptr || !children->is_array())
                continue;
            for (const boost::json::value& id : children->get_array()) {
                // IDs that are not strings or name no node are dropped. A repeated ID is kept here
                // and passed over later by the walk.
                const std::uint32_t child = id.is_string() ? position_of(id.get_string()) : NO_NODE;
                if (child != NO_NODE)
                    m_children.push_back(child);
            }
        }
        m_first[m_size] = static_cast<std::uint32_t>(m_children.size());
    }

    // Counted first, then placed, each parent's children in mapping order.
    void _link_parents()
    {
        std::vector<std::uint32_t> parent_of(m_size, NO_NODE);
        for (std::uint32_t position = 0; position < m_size; ++position) {
            const boost::json::value* parent = TextRules::member(&node(position), "parent");
            if (parent == nullptr || !parent->is_string())
                continue;
            const std::uint32_t found = position_of(parent->get_string());
            if (found != NO_NODE && node(found).is_object()) {
                parent_of[position] = found;
                // The count goes one slot ahead, so the running sum below turns counts into
                // beginnings: child counts 2, 0, 1, 0 are stored as 0, 2, 0, 1, 0 and become 0, 2,
                // 2, 3, 3.
                ++m_first[found + 1];
            }
        }
        for (std::uint32_t position = 0; position < m_size; ++position)
            m_first[position + 1] += m_first[position];
        m_children.resize(m_first[m_size]);
        // The next free slot of each parent, kept as a copy because m_first must go on holding the
        // beginnings.
        std::vector<std::uint32_t> placed(m_first.begin(), m_first.end() - 1);
        for (std::uint32_t position = 0; position < m_size; ++position)
            if (parent_of[position] != NO_NODE)
                m_children[placed[parent_of[position]]++] = position;
    }

    const boost::json::object& m_mapping;
    const std::uint32_t m_size;
    bool m_from_parents = true;
    std::vector<std::uint32_t> m_first;
    std::vector<std::uint32_t> m_children;
};

} // namespace

MessageBranches::MessageBranches(const boost::json::value& conversation,
                                 const MessageList& messages, const std::vector<bool>& shown)
{
    const boost::json::value* mapping_value = TextRules::member(&conversation, "mapping");
    if (mapping_value == nullptr || !mapping_value->is_object())
        return;
    const ChildLists lists(mapping_value->get_object());
    // Without a node of several children there is nothing to mark.
    if (!lists.branches())
        return;
    const std::uint32_t start = lists.start();
    if (start == NO_NODE)
        return;

    // The walk again, noting for each node where in the message list its
    // branch begins and from which node it was reached.
    const std::uint32_t size = lists.size();
    std::vector<std::uint32_t> reached_from(size, NO_NODE);
    std::vector<std::uint32_t> visit_order(size, NO_NODE);
    std::vector<std::size_t> first_message(size, 0);
    std::vector<std::uint32_t> visited;
    MessageList found;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{start, NO_NODE}};
    while (!pending.empty()) {
        const auto [position, from] = pending.back();
        pending.pop_back();
        // A node reachable twice, or through a cycle, belongs to the place that reached it first.
        // This keeps the walk finite and makes reached_from a tree.
        if (visit_order[position] != NO_NODE)
            continue;
        visit_order[position] = static_cast<std::uint32_t>(visited.size());
        visited.push_back(position);
        reached_from[position] = from;
        // Taken before the node's own message is added: it is the index of that message or, for a
        // node without one, of the next message found.
        first_message[position] = found.size();
        if (carries_message(lists.node(position)))
            found.push_back(TextRules::member(&lists.node(position), "message"));
        // Pushed last to first, so that the first child is popped first and its whole branch is
        // walked before its siblings.
        for (const std::uint32_t* child = lists.end(position); child != lists.begin(position);)
            pending.emplace_back(*--child, position);
    }
    // All indexes below refer to both lists alike, so they must agree entry for entry, and `shown`
    // must have one flag for each message.
    if (found != messages || shown.size() != messages.size())
        return;

    // A branch fills the list from its first message up to the end of its
    // last node's; in pre-order each branch's nodes follow one another.
    std::vector<std::size_t> end_message(size, 0);
    std::vector<std::uint32_t> end_order(size, 0);
    for (const std::uint32_t position : visited) {
        // Ends are exclusive and at first cover the node alone; a node without a message begins
        // with an empty stretch.
        end_message[position] = first_message[position] + (carries_message(lists.node(position)));
        end_order[position] = visit_order[position] + 1;
    }
    std::vector<std::vector<std::uint32_t>> alternatives(size);
    // In reverse visit order a node's descendants come before it, so one pass carries the ends up
    // to every ancestor. In a chain of three nodes with one message each, the ends 1, 2, 3 become
    // 3, 3, 3.
    for (auto node = visited.rbegin(); node != visited.rend(); ++node) {
        const std::uint32_t from = reached_from[*node];
        if (from == NO_NODE)
            continue;
        end_message[from] = std::max(end_message[from], end_message[*node]);
        end_order[from] = std::max(end_order[from], end_order[*node]);
    }
    // Going forward again keeps siblings in the order of the child list, which gives the version
    // numbers. Each child counts once, under the node that reached it.
    for (const std::uint32_t position : visited)
        if (reached_from[position] != NO_NODE)
            alternatives[reached_from[position]].push_back(position);

    // For each index, the first shown message at or after it, or messages.size() if there is none.
    // Shown flags 0, 1, 0 give 1, 1, 3, 3; the extra slot serves a branch that begins at the
    // list's end.
    std::vector<std::size_t> next_shown(messages.size() + 1, messages.size());
    for (std::size_t i = messages.size(); i-- > 0;)
        next_shown[i] = shown[i] ? i : next_shown[i + 1];

    std::uint32_t current = NO_NODE;
    const boost::json::value* current_node = TextRules::member(&conversation, "current_node");
    if (current_node != nullptr && current_node->is_string()) {
        const std::uint32_t position = lists.position_of(current_node->get_string());
        // Stays NO_NODE when the walk did not reach the current node; then no alternative is taken
        // to hold it.
        if (position != NO_NODE)
            current = visit_order[position];
    }

    m_starts.assign(messages.size(), false);
    m_marks.assign(messages.size(), std::nullopt);
    std::vector<std::pair<std::uint32_t, std::size_t>> showing;
    for (const std::uint32_t node : visited) {
        const std::vector<std::uint32_t>& children = alternatives[node];
        if (children.size() < 2)
            continue;
        showing.clear();
        for (const std::uint32_t child : children) {
            const std::size_t begin = first_message[child];
            // A branch without messages has begin equal to its end, which may be messages.size();
            // the test keeps it from writing past the vector or flagging a message of the next
            // branch.
            if (begin < end_message[child])
                m_starts[begin] = true;
            // The next shown message may already lie in a later branch; only one before this
            // branch's end counts as its own.
            if (next_shown[begin] < end_message[child])
                showing.emplace_back(child, next_shown[begin]);
        }
        // The starts above are set even when fewer than two alternatives show something; only the
        // marks need a choice of two.
        if (showing.size() < 2)
            continue;
        for (std::size_t k = 0; k < showing.size(); ++k) {
            const std::uint32_t child = showing[k].first;
            // A branch's nodes have consecutive visit numbers, so a range test replaces a search:
            // a child visited as 4 with end 7 holds the nodes 4, 5 and 6.
            const bool holds_current =
                current != NO_NODE && visit_order[child] <= current && current < end_order[child];
            // Numbers count only alternatives that show something: of three with the middle one
            // hidden, the third is version 2 of 2.
            m_marks[showing[k].second] = BranchMark{k + 1, showing.size(), holds_current};
        }
    }
}

std::optional<BranchMark> MessageBranches::mark(std::size_t i) const
{
    return i < m_marks.size() ? m_marks[i] : std::nullopt;
}
