#include "MessageExtractor.h"

#include "MessageKeys.h"
#include "TextRules.h"

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <vector>

namespace {

// The extraction keys in the order they take effect: CHATGPT_KEYS, then
// PRIMARY_KEYS, then FALLBACK_KEYS, each key kept at its first place only. A
// key that a later list names again gave empty text the first time and would
// give it again, so walking it twice would only cost time.
constexpr size_t ALL_KEY_COUNT = MessageKeys::CHATGPT_KEYS.size() +
                                 MessageKeys::PRIMARY_KEYS.size() +
                                 MessageKeys::FALLBACK_KEYS.size();

struct KeyOrder
{
    std::array<std::string_view, ALL_KEY_COUNT> keys{};
    size_t count = 0;
};

constexpr KeyOrder make_key_order()
{
    KeyOrder order;
    auto add = [&order](const auto& list) {
        for (std::string_view key : list) {
            bool seen = false;
            for (size_t i = 0; i < order.count; ++i) {
                seen = seen || order.keys[i] == key;
            }
            if (!seen) {
                order.keys[order.count++] = key;
            }
        }
    };
    add(MessageKeys::CHATGPT_KEYS);
    add(MessageKeys::PRIMARY_KEYS);
    add(MessageKeys::FALLBACK_KEYS);
    return order;
}

constexpr KeyOrder KEY_ORDER = make_key_order();
static_assert(KEY_ORDER.count == 8);
static_assert(KEY_ORDER.keys[0] == "content" && KEY_ORDER.keys[1] == "parts" &&
              KEY_ORDER.keys[2] == "text" && KEY_ORDER.keys[3] == "message" &&
              KEY_ORDER.keys[7] == "chat_messages");

// One object or array on the way down, with the position of the next key or
// element to try in it. For an object, its members under the extraction keys
// are found in one pass over its members, by key order.
struct Frame
{
    RecordView container;
    bool is_object = false;
    // Of an array: its element count.
    size_t size = 0;
    size_t next = 0;
    std::array<RecordView, KEY_ORDER.count> keyed_members{};

    explicit Frame(RecordView value) : container(value), is_object(value.is_object())
    {
        if (!is_object) {
            size = value.size();
            return;
        }
        for (const RecordMember member : value.members()) {
            const std::string_view key = member.key;
            for (size_t rank = 0; rank < KEY_ORDER.count; ++rank) {
                if (key.size() == KEY_ORDER.keys[rank].size() && key == KEY_ORDER.keys[rank]) {
                    keyed_members[rank] = member.value;
                    break;
                }
            }
        }
    }
};

std::string describe_kind(RecordView value)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return *value.if_bool() ? "the boolean true" : "the boolean false";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return "a number";
    case boost::json::kind::string:
        return "a text";
    case boost::json::kind::array:
        return "an array";
    case boost::json::kind::object:
        return "an object";
    }
    return "a value";
}

// A quoted text fit for a one-line message: line breaks and other control
// characters become spaces, and a long text is cut.
std::string quoted_for_message(std::string_view utf8)
{
    constexpr size_t MAX_CODE_POINTS = 80;
    std::string out = "\"";
    size_t code_points = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) {
            if (code_points == MAX_CODE_POINTS) {
                out += "...";
                break;
            }
            ++code_points;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xE2 && i + 2 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
            // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR
            out += ' ';
            i += 2;
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) == 0x85) {
            // U+0085 NEXT LINE
            out += ' ';
            i += 1;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

// Names the conversation by its title and id where it has them, for messages.
std::string conversation_label(RecordView conversation)
{
    std::string label;
    if (const auto title = conversation.find("title").if_string()) {
        label += " titled " + quoted_for_message(*title);
    }
    for (std::string_view key : {"id", "conversation_id"}) {
        if (const auto id = conversation.find(key).if_string()) {
            label += " with id " + quoted_for_message(*id);
            break;
        }
    }
    return label.empty() ? std::string() : " of the conversation" + label;
}

} // namespace

std::string_view MessageExtractor::extract_text(RecordView value)
{
    if (const auto text = value.if_string()) {
        return TextRules::trimmed(*text);
    }
    if (!value.is_object() && !value.is_array()) {
        return {};
    }

    // Depth first with an explicit stack: records may nest deeper than the
    // call stack could follow.
    boost::container::small_vector<Frame, 8> stack;
    stack.emplace_back(value);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        RecordView child;
        if (frame.is_object) {
            while (frame.next < KEY_ORDER.count && !child) {
                child = frame.keyed_members[frame.next++];
            }
        } else if (frame.next < frame.size) {
            child = frame.container.at(frame.next++);
        }
        if (!child) {
            stack.pop_back();
            continue;
        }
        switch (child.kind()) {
        case boost::json::kind::string: {
            const std::string_view text = TextRules::trimmed(*child.if_string());
            if (!text.empty()) {
                return text;
            }
            break;
        }
        case boost::json::kind::object:
        case boost::json::kind::array:
            // `frame` may dangle after this push; it is not used again.
            stack.emplace_back(child);
            break;
        default:
            break;
        }
    }
    return {};
}

bool MessageExtractor::has_meaningful_content(RecordView conversation)
{
    if (!conversation.is_object()) {
        throw ExportFormatError("The conversation record is " + describe_kind(conversation) +
                                ", not an object");
    }
    const RecordView mapping = conversation.find("mapping");
    if (!mapping) {
        return false;
    }
    if (!mapping.is_object()) {
        throw ExportFormatError("The \"mapping\"" + conversation_label(conversation) + " is " +
                                describe_kind(mapping) + ", not an object");
    }
    for (const RecordMember member : mapping.members()) {
        const RecordView node = member.value;
        if (!node.is_object()) {
            throw ExportFormatError("The mapping node " + quoted_for_message(member.key) +
                                    conversation_label(conversation) + " is " +
                                    describe_kind(node) + ", not an object");
        }
        const RecordView message = node.find("message");
        if (TextRules::is_filled(message) && !extract_text(message).empty()) {
            return true;
        }
    }
    return false;
}
