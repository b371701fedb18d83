#include "ConversationProcessor.h"

#include "AppConfig.h"
#include "MessageExtractor.h"
#include "TextRules.h"

#include <boost/json/value.hpp>
#include <cmath>
#include <ctime>
#include <limits>
#include <QDate>
#include <unordered_map>

namespace {

// Where a node's children come from. Older exports list them in each node's
// "children"; exports since mid-2026 leave "children" out and name only each
// node's "parent". For a mapping in which no node has a filled "children" the
// child lists are derived from the "parent" members instead, once per walk,
// keeping the mapping's order among siblings. A mapping in which any node
// lists children is read from "children" alone.
class NodeChildren final
{
public:
    explicit NodeChildren(const boost::json::object& mapping)
    {
        for (const auto& [node_id, node] : mapping) {
            if (TextRules::is_filled(TextRules::member(&node, "children"))) {
                return;
            }
        }
        m_from_parents = true;
        m_derived.reserve(mapping.size());
        for (const auto& [node_id, node] : mapping) {
            const boost::json::value* parent = TextRules::member(&node, "parent");
            if (parent != nullptr && parent->is_string()) {
                m_derived[std::string_view(parent->get_string())].push_back(node_id);
            }
        }
    }

    bool has_children(std::string_view node_id, const boost::json::value& node) const
    {
        if (!m_from_parents) {
            return TextRules::is_filled(TextRules::member(&node, "children"));
        }
        // A node that is not an object has no members, so no children either,
        // whatever other nodes name it as their parent.
        return node.is_object() && m_derived.contains(node_id);
    }

    // Calls `visit` with each child id of the node, in order or reversed.
    // Elements of "children" that are not text name no node and are skipped.
    template <typename Visit>
    void for_each_child(std::string_view node_id, const boost::json::value& node, bool reversed,
                        Visit&& visit) const
    {
        if (m_from_parents) {
            if (!node.is_object()) {
                return;
            }
            const auto found = m_derived.find(node_id);
            if (found == m_derived.end()) {
                return;
            }
            const std::vector<std::string_view>& ids = found->second;
            if (reversed) {
                for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
                    visit(*it);
                }
            } else {
                for (std::string_view id : ids) {
                    if (!visit(id)) {
                        return;
                    }
                }
            }
            return;
        }
        const boost::json::value* children = TextRules::member(&node, "children");
        if (children == nullptr || !children->is_array()) {
            return;
        }
        const boost::json::array& ids = children->get_array();
        if (reversed) {
            for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
                if (it->is_string()) {
                    visit(std::string_view(it->get_string()));
                }
            }
        } else {
            for (const boost::json::value& id : ids) {
                if (id.is_string() && !visit(std::string_view(id.get_string()))) {
                    return;
                }
            }
        }
    }

private:
    bool m_from_parents = false;
    std::unordered_map<std::string_view, std::vector<std::string_view>> m_derived;
};

bool is_root_candidate(std::string_view node_id, const boost::json::value& node,
                       const NodeChildren& children)
{
    if (!node.is_object()) {
        return false;
    }
    const boost::json::value* parent = node.get_object().if_contains("parent");
    if (parent != nullptr && !parent->is_null()) {
        return false;
    }
    return children.has_children(node_id, node);
}

std::optional<std::string_view> find_root_node(const boost::json::object& mapping,
                                               const NodeChildren& children)
{
    for (const auto& [node_id, node] : mapping) {
        if (!is_root_candidate(node_id, node, children)) {
            continue;
        }
        std::optional<std::string_view> start;
        children.for_each_child(node_id, node, false, [&](std::string_view child_id) {
            const boost::json::value* child = mapping.if_contains(child_id);
            if (child != nullptr && TextRules::is_filled(TextRules::member(child, "message"))) {
                start = child_id;
                return false;
            }
            return true;
        });
        if (start) {
            return start;
        }
    }
    return std::nullopt;
}

MessageList traverse_messages(std::string_view start_node_id, const boost::json::object& mapping,
                              const NodeChildren& children)
{
    MessageList messages;
    // Pre-order depth first without recursion: children go onto the stack in
    // reverse so the first child comes off first, and an id is checked when
    // it comes off, which visits nodes in the order of the recursive walk.
    // The mapping's hashed lookup finds a node; its position in the mapping
    // marks it visited.
    std::vector<bool> visited(mapping.size(), false);
    std::vector<std::string_view> pending{start_node_id};
    while (!pending.empty()) {
        const std::string_view node_id = pending.back();
        pending.pop_back();
        const auto found = mapping.find(node_id);
        if (found == mapping.end()) {
            continue;
        }
        const auto position = static_cast<size_t>(found - mapping.begin());
        if (visited[position]) {
            continue;
        }
        visited[position] = true;
        const boost::json::value& node = found->value();
        const boost::json::value* message = TextRules::member(&node, "message");
        if (TextRules::is_filled(message)) {
            messages.push_back(message);
        }
        children.for_each_child(node_id, node, true, [&pending](std::string_view child_id) {
            pending.push_back(child_id);
            return true;
        });
    }
    return messages;
}

const boost::json::value* first_filled(const boost::json::value* first,
                                       const boost::json::value* second)
{
    return TextRules::is_filled(first) ? first : second;
}

struct DateTimeFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

QString formatted(const DateTimeFields& fields)
{
    if (fields.year < 1 || fields.year > 9999) {
        return {};
    }
    return QString::asprintf("%02d/%02d/%04d @ %02d:%02d:%02d", fields.day, fields.month,
                             fields.year, fields.hour, fields.minute, fields.second);
}

// Reads "YYYY-MM-DD", optionally followed by "T" or a space and
// "hh:mm[:ss[.fraction]]", optionally followed by "Z" or an offset
// "+hh[:mm[:ss]]" / "+hhmm". The offset is checked but not applied: the date
// and clock time stay as written.
class IsoDateTimeReader final
{
public:
    explicit IsoDateTimeReader(std::string_view text) : m_text(text) {}

    std::optional<DateTimeFields> read()
    {
        DateTimeFields fields;
        if (!digits(4, fields.year) || !skip('-') || !digits(2, fields.month) || !skip('-') ||
            !digits(2, fields.day) || !QDate::isValid(fields.year, fields.month, fields.day)) {
            return std::nullopt;
        }
        if (at_end()) {
            return fields;
        }
        if (!skip('T') && !skip(' ')) {
            return std::nullopt;
        }
        if (!digits(2, fields.hour) || !skip(':') || !digits(2, fields.minute)) {
            return std::nullopt;
        }
        if (skip(':')) {
            if (!digits(2, fields.second) || ((skip('.') || skip(',')) && !fraction())) {
                return std::nullopt;
            }
        }
        if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
            return std::nullopt;
        }
        if (!at_end() && !skip('Z') && !offset()) {
            return std::nullopt;
        }
        if (!at_end()) {
            return std::nullopt;
        }
        return fields;
    }

private:
    bool at_end() const { return m_position == m_text.size(); }

    bool skip(char expected)
    {
        if (!at_end() && m_text[m_position] == expected) {
            ++m_position;
            return true;
        }
        return false;
    }

    bool is_digit_at(size_t position) const
    {
        return position < m_text.size() && m_text[position] >= '0' && m_text[position] <= '9';
    }

    bool digits(int count, int& out)
    {
        int result = 0;
        for (int i = 0; i < count; ++i) {
            if (!is_digit_at(m_position)) {
                return false;
            }
            result = result * 10 + (m_text[m_position++] - '0');
        }
        out = result;
        return true;
    }

    bool fraction()
    {
        const size_t start = m_position;
        while (is_digit_at(m_position)) {
            ++m_position;
        }
        return m_position > start;
    }

    bool offset()
    {
        if (!skip('+') && !skip('-')) {
            return false;
        }
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        if (!digits(2, hours)) {
            return false;
        }
        if (skip(':')) {
            if (!digits(2, minutes) || (skip(':') && !digits(2, seconds))) {
                return false;
            }
        } else if (is_digit_at(m_position) && !digits(2, minutes)) {
            return false;
        }
        return hours <= 23 && minutes <= 59 && seconds <= 59;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

QString format_text_timestamp(std::string_view text)
{
    if (text.find('Z') != std::string_view::npos) {
        std::string replaced;
        replaced.reserve(text.size() + 8);
        for (char c : text) {
            if (c == 'Z') {
                replaced += "+00:00";
            } else {
                replaced += c;
            }
        }
        if (const auto fields = IsoDateTimeReader(replaced).read()) {
            return formatted(*fields);
        }
    }
    if (const auto fields = IsoDateTimeReader(text).read()) {
        return formatted(*fields);
    }
    return {};
}

QString format_epoch_seconds(std::int64_t seconds)
{
    // Far outside the years 1 to 9999 in any time zone: refused before the
    // conversion, which could overflow.
    constexpr std::int64_t LOWEST = -62135596800 - 2 * 86400;  // 0001-01-01 UTC, minus margin
    constexpr std::int64_t HIGHEST = 253402300799 + 2 * 86400; // 9999-12-31 UTC, plus margin
    if (seconds < LOWEST || seconds > HIGHEST) {
        return {};
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        return {};
    }
    return formatted({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec});
}

} // namespace

MessageList ConversationProcessor::get_messages(const boost::json::value& conversation)
{
    const boost::json::value* mapping = TextRules::member(&conversation, "mapping");
    if (mapping == nullptr || !mapping->is_object()) {
        return {};
    }
    const boost::json::object& nodes = mapping->get_object();
    const NodeChildren children(nodes);
    const std::optional<std::string_view> start = find_root_node(nodes, children);
    if (!start) {
        return {};
    }
    return traverse_messages(*start, nodes, children);
}

std::optional<std::string_view>
ConversationProcessor::_find_root_node(const boost::json::object& mapping)
{
    return find_root_node(mapping, NodeChildren(mapping));
}

MessageList ConversationProcessor::_traverse_messages(std::string_view start_node_id,
                                                      const boost::json::object& mapping)
{
    return traverse_messages(start_node_id, mapping, NodeChildren(mapping));
}

std::string ConversationProcessor::get_content_text(const boost::json::value& conversation)
{
    std::string text;
    for (const boost::json::value* message : get_messages(conversation)) {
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

QString ConversationProcessor::format_timestamp(const boost::json::value* value)
{
    if (!TextRules::is_filled(value)) {
        return {};
    }
    switch (value->kind()) {
    case boost::json::kind::int64:
        return format_epoch_seconds(value->get_int64());
    case boost::json::kind::uint64:
        if (value->get_uint64() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return {};
        }
        return format_epoch_seconds(static_cast<std::int64_t>(value->get_uint64()));
    case boost::json::kind::double_: {
        const double seconds = std::floor(value->get_double());
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) {
            return {};
        }
        return format_epoch_seconds(static_cast<std::int64_t>(seconds));
    }
    case boost::json::kind::string:
        return format_text_timestamp(value->get_string());
    default:
        return {};
    }
}

QString ConversationProcessor::generate_title(const boost::json::value& conversation)
{
    QString title;
    const boost::json::value* title_value = TextRules::member(&conversation, "title");
    if (title_value != nullptr && title_value->is_string()) {
        title = TextRules::to_qstring(TextRules::trimmed(title_value->get_string()));
    }
    if (title.isEmpty()) {
        std::string_view text;
        for (const boost::json::value* message : get_messages(conversation)) {
            const boost::json::value* role =
                TextRules::member(TextRules::member(message, "author"), "role");
            if (role != nullptr && role->is_string() && role->get_string() == "user") {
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

    const QString time =
        format_timestamp(first_filled(TextRules::member(&conversation, "create_time"),
                                      TextRules::member(&conversation, "inserted_at")));
    if (!time.isEmpty()) {
        title += QLatin1StringView(" @ ") + time;
    }
    return title;
}

QString ConversationProcessor::get_message_sender(const boost::json::value& message)
{
    const boost::json::value* role =
        TextRules::member(TextRules::member(&message, "author"), "role");
    if (role != nullptr && role->is_string()) {
        if (role->get_string() == "user") {
            return QStringLiteral("user");
        }
        if (role->get_string() == "assistant") {
            return QStringLiteral("assistant");
        }
    }
    return QStringLiteral("unknown");
}

QString ConversationProcessor::get_message_timestamp(const boost::json::value& message)
{
    if (!message.is_object()) {
        return {};
    }
    return format_timestamp(first_filled(TextRules::member(&message, "create_time"),
                                         TextRules::member(&message, "timestamp")));
}
