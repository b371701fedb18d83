/*
 * Turns a record into JSON text with a stack of its own in place of recursion. The loop in
 * append() opens and closes containers and places commas and keys, while the helpers add texts and
 * scalars to the same output string.
 */
#include "RecordJsonWriter.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <cstdint>
#include <vector>

namespace {

// Copies what needs no escape in runs: `plain` is where the run not yet copied begins. For a"b the
// quote at index 1 copies a and sets `plain` to 2, and b follows after the loop. Bytes from 0x80
// up pass unchanged, so UTF-8 stays as it is.
void append_text(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xf];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

template <typename Integer> void append_integer(std::string& out, Integer number)
{
    // The longest numbers, the least int64 and the greatest uint64, take 20 characters, so
    // to_chars has room enough.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

void append_scalar(std::string& out, RecordView value)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        out += "null";
        break;
    case boost::json::kind::bool_:
        out += *value.if_bool() ? "true" : "false";
        break;
    case boost::json::kind::int64:
        append_integer(out, *value.if_int64());
        break;
    case boost::json::kind::uint64:
        append_integer(out, *value.if_uint64());
        break;
    case boost::json::kind::double_:
        // Boost's own form ("1E0" for one) keeps a whole double a double.
        out += boost::json::serialize(boost::json::value(*value.if_double()));
        break;
    case boost::json::kind::string:
        append_text(out, value.as_string());
        break;
    // append() opens containers itself and passes only other values here.
    case boost::json::kind::array:
    case boost::json::kind::object:
        break;
    }
}

} // namespace

void RecordJsonWriter::append(std::string& out, RecordView value)
{
    // The containers being written, each with the place of its next value.
    struct Open
    {
        RecordView container;
        std::size_t next;
    };
    std::vector<Open> open;
    auto begin = [&](RecordView item) {
        if (item.is_object()) {
            out += '{';
            open.push_back({item, 0});
        } else if (item.is_array()) {
            out += '[';
            open.push_back({item, 0});
        } else {
            append_scalar(out, item);
        }
    };
    begin(value);
    while (!open.empty()) {
        Open& top = open.back();
        const bool is_object = top.container.is_object();
        if (top.next == top.container.size()) {
            out += is_object ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (top.next > 0)
            out += ',';
        // Advanced before begin(), which may push onto `open` and so leave `top` dangling.
        const std::size_t index = top.next++;
        if (is_object) {
            const RecordMember member = top.container.member_at(index);
            append_text(out, member.key);
            out += ':';
            begin(member.value);
        } else {
            begin(top.container.at(index));
        }
    }
}

std::string RecordJsonWriter::write(RecordView value)
{
    std::string out;
    append(out, value);
    return out;
}
