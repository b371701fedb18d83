#include "MessageBranches.h"

#include "TextRules.h"

#include <cstdint>
#include <functional>
#include <limits>

namespace {

constexpr std::uint32_t NO_NODE = std::numeric_limits<std::uint32_t>::max();

bool carries_message(RecordView node)
{
    return TextRules::is_filled(node.find("message"));
}

// The mapping's child lists by node position: from the nodes' "children", or,
// in a mapping where no node has a filled "children", from their "parent".
// All lists share one array, so a long conversation costs no allocation per
// node.
class ChildLists final
{
public:
    explicit ChildLists(RecordView mapping)
    {
        // The nodes are read by position many times over; a view of each
        // member keeps that from searching the mapping again.
        m_nodes.reserve(mapping.size());
        for (const RecordMember member : mapping.members()) {
            m_nodes.push_back(member);
            m_from_parents = m_from_parents && !TextRules::is_filled(member.value.find("children"));
        }
        m_size = static_cast<std::uint32_t>(m_nodes.size());
        m_first.assign(std::size_t{m_size} + 1, 0);
        if (m_from_parents)
            _link_parents();
        else
            _link_children();
    }
    Q_DISABLE_COPY_MOVE(ChildLists)

    std::uint32_t size() const { return m_size; }
    RecordView node(std::uint32_t position) const { return m_nodes[position].value; }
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

    // `near` is where the node is most likely to stand: exports put a
    // conversation's next node after its parent, so most ids are found
    // without a search.
    std::uint32_t position_of(std::string_view id, std::uint32_t near = NO_NODE) const
    {
        if (near < m_size && m_nodes[near].key == id)
            return near;
        return _position_by_hash(id);
    }

    // The first child with a message of the first root candidate that has
    // one, as the walk begins.
    std::uint32_t start() const
    {
        for (std::uint32_t position = 0; position < m_size; ++position) {
            const RecordView node = this->node(position);
            if (!node.is_object() || !node.find("parent").is_null())
                continue;
            const bool has_children = m_from_parents ? begin(position) != end(position)
                                                     : TextRules::is_filled(node.find("children"));
            if (!has_children)
                continue;
            for (const std::uint32_t* child = begin(position); child != end(position); ++child)
                if (carries_message(this->node(*child)))
                    return *child;
        }
        return NO_NODE;
    }

private:
    // A look-up of the mapping gives a node's value, not its place, so the
    // places have a table of their own, made on the first id that is not
    // where it was looked for: a conversation whose nodes stand in the
    // order of the walk never needs it. At least twice as many buckets as
    // nodes keep probes short; a bucket holds a position plus one (0:
    // empty). An object's keys are unique, so each is placed once.
    std::uint32_t _position_by_hash(std::string_view id) const
    {
        if (m_size == 0)
            return NO_NODE;
        if (m_places.empty()) {
            std::size_t buckets = 2;
            while (buckets < std::size_t{m_size} * 2)
                buckets *= 2;
            m_places.assign(buckets, 0);
            for (std::uint32_t position = 0; position < m_size; ++position) {
                std::size_t bucket =
                    std::hash<std::string_view>{}(m_nodes[position].key) & (buckets - 1);
                while (m_places[bucket] != 0)
                    bucket = (bucket + 1) & (buckets - 1);
                m_places[bucket] = position + 1;
            }
        }
        const std::size_t mask = m_places.size() - 1;
        for (std::size_t bucket = std::hash<std::string_view>{}(id)&mask;;
             bucket = (bucket + 1) & mask) {
            const std::uint32_t place = m_places[bucket];
            if (place == 0)
                return NO_NODE;
            if (m_nodes[place - 1].key == id)
                return place - 1;
        }
    }

    void _link_children()
    {
        m_children.reserve(m_size);
        for (std::uint32_t position = 0; position < m_size; ++position) {
            m_first[position] = static_cast<std::uint32_t>(m_children.size());
            for (const RecordView id : node(position).find("children").elements()) {
                const std::optional<std::string_view> text = id.if_string();
                const std::uint32_t child = text ? position_of(*text, position + 1) : NO_NODE;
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
            const std::optional<std::string_view> parent =
                node(position).find("parent").if_string();
            if (!parent)
                continue;
            const std::uint32_t found = position_of(*parent, position - 1);
            if (found != NO_NODE && node(found).is_object()) {
                parent_of[position] = found;
                ++m_first[found + 1];
            }
        }
        for (std::uint32_t position = 0; position < m_size; ++position)
            m_first[position + 1] += m_first[position];
        m_children.resize(m_first[m_size]);
        std::vector<std::uint32_t> placed(m_first.begin(), m_first.end() - 1);
        for (std::uint32_t position = 0; position < m_size; ++position)
            if (parent_of[position] != NO_NODE)
                m_children[placed[parent_of[position]]++] = position;
    }

    std::vector<RecordMember> m_nodes;
    std::uint32_t m_size = 0;
    bool m_from_parents = true;
    std::vector<std::uint32_t> m_first;
    std::vector<std::uint32_t> m_children;
    mutable std::vector<std::uint32_t> m_places;
};

} // namespace

MessageBranches::MessageBranches(RecordView conversation, const MessageList& messages,
                                 const std::vector<bool>& shown)
{
    const RecordView mapping = conversation.find("mapping");
    if (!mapping.is_object())
        return;
    const ChildLists lists(mapping);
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
    // Where each node's branch ends in the list: after the node's own
    // message at first, then stretched over the branches below it.
    std::vector<std::size_t> end_message(size, 0);
    std::vector<std::uint32_t> visited;
    MessageList found;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{start, NO_NODE}};
    while (!pending.empty()) {
        const auto [position, from] = pending.back();
        pending.pop_back();
        if (visit_order[position] != NO_NODE)
            continue;
        visit_order[position] = static_cast<std::uint32_t>(visited.size());
        visited.push_back(position);
        reached_from[position] = from;
        first_message[position] = found.size();
        if (const RecordView message = lists.node(position).find("message");
            TextRules::is_filled(message))
            found.push_back(message);
        end_message[position] = found.size();
        for (const std::uint32_t* child = lists.end(position); child != lists.begin(position);)
            pending.emplace_back(*--child, position);
    }
    if (found != messages || shown.size() != messages.size())
        return;

    // A branch fills the list from its first message up to the end of its
    // last node's; in pre-order each branch's nodes follow one another.
    std::vector<std::uint32_t> end_order(size, 0);
    for (const std::uint32_t position : visited)
        end_order[position] = visit_order[position] + 1;
    std::vector<std::vector<std::uint32_t>> alternatives(size);
    for (auto node = visited.rbegin(); node != visited.rend(); ++node) {
        const std::uint32_t from = reached_from[*node];
        if (from == NO_NODE)
            continue;
        end_message[from] = std::max(end_message[from], end_message[*node]);
        end_order[from] = std::max(end_order[from], end_order[*node]);
    }
    for (const std::uint32_t position : visited)
        if (reached_from[position] != NO_NODE)
            alternatives[reached_from[position]].push_back(position);

    std::vector<std::size_t> next_shown(messages.size() + 1, messages.size());
    for (std::size_t i = messages.size(); i-- > 0;)
        next_shown[i] = shown[i] ? i : next_shown[i + 1];

    std::uint32_t current = NO_NODE;
    if (const std::optional<std::string_view> current_node =
            conversation.find("current_node").if_string()) {
        const std::uint32_t position = lists.position_of(*current_node);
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
            if (begin < end_message[child])
                m_starts[begin] = true;
            if (next_shown[begin] < end_message[child])
                showing.emplace_back(child, next_shown[begin]);
        }
        if (showing.size() < 2)
            continue;
        for (std::size_t k = 0; k < showing.size(); ++k) {
            const std::uint32_t child = showing[k].first;
            const bool holds_current =
                current != NO_NODE && visit_order[child] <= current && current < end_order[child];
            m_marks[showing[k].second] = BranchMark{k + 1, showing.size(), holds_current};
        }
    }
}

std::optional<BranchMark> MessageBranches::mark(std::size_t i) const
{
    return i < m_marks.size() ? m_marks[i] : std::nullopt;
}
