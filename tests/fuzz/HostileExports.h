#pragma once

// Builders of hostile export files, shared by tests/fuzz/test_hostile_exports.cpp
// and bench/bench_hostile.cpp (header only, so the benchmark needs no library).

#include <array>
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <string>
#include <string_view>
#include <vector>

namespace HostileExports {

inline void append_node(std::string& out, std::string_view id, std::string_view message_json,
                        std::string_view parent, std::string_view children_json)
{
    out += '"';
    out += id;
    out += "\":{";
    if (!message_json.empty()) {
        out += "\"message\":";
        out += message_json;
        out += ',';
    }
    out += "\"parent\":";
    if (parent.empty()) {
        out += "null";
    } else {
        out += '"';
        out += parent;
        out += '"';
    }
    out += ",\"children\":";
    out += children_json;
    out += '}';
}

// One conversation whose only message is `depth` objects deep, each the
// "content" of the one around it, with the text "deep" at the bottom. The
// whole file nests `depth` + 4 levels: the array, the conversation, the
// mapping and the node around the message's objects.
inline std::string nested_message_export(std::size_t depth)
{
    std::string out =
        R"([{"title":"deep","create_time":1,"mapping":{"r":{"children":["a"]},"a":{"message":)";
    for (std::size_t i = 1; i < depth; ++i)
        out += "{\"content\":";
    out += "{\"content\":\"deep\"}";
    out.append(depth - 1, '}');
    out += "}}}]";
    return out;
}

// A conversation that is one chain: the root n0 without message, then n1 ..
// n{nodes-1}, each the only child of the one before, each with message "m<i>".
inline std::string chain_export(std::size_t nodes)
{
    std::string out = R"([{"title":"chain","create_time":1700000000,"mapping":{)";
    out.reserve(nodes * 56 + 64);
    const auto id = [](std::size_t i) { return std::string(1, 'n').append(std::to_string(i)); };
    for (std::size_t i = 0; i < nodes; ++i) {
        if (i > 0)
            out += ',';
        const std::string children = i + 1 < nodes ? "[\"" + id(i + 1) + "\"]" : "[]";
        const std::string message =
            i == 0 ? std::string()
                   : R"({"author":{"role":"user"},"content":"m)" + std::to_string(i) + "\"}";
        append_node(out, id(i), message, i == 0 ? std::string() : id(i - 1), children);
    }
    out += "}}]";
    return out;
}

// `count` conversations of one user message each, "create_time" i + 1.
inline std::string many_conversations_export(std::size_t count)
{
    std::string out = "[";
    out.reserve(count * 150 + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        const std::string n = std::to_string(i);
        out +=
            R"({"title":"c)" + n + R"(","create_time":)" + std::to_string(i + 1) +
            R"(,"mapping":{"r":{"children":["a"]},"a":{"message":{"author":{"role":"user"},"content":{"parts":["message )" +
            n + R"("]}},"parent":"r"}}})";
    }
    out += ']';
    return out;
}

// One untitled conversation with one user message: `text_json` (the body of a
// JSON string, escapes allowed) repeated `repeats` times, then " needle".
inline std::string single_message_export(std::string_view text_json, std::size_t repeats)
{
    std::string out =
        R"([{"create_time":1700000000,"mapping":{"r":{"children":["a"]},"a":{"message":{"author":{"role":"user"},"content":{"parts":[")";
    out.reserve(text_json.size() * repeats + 256);
    for (std::size_t i = 0; i < repeats; ++i)
        out += text_json;
    out += R"( needle"]}},"parent":"r"}}}])";
    return out;
}

// A 50 MB-class message: lines of words with a little Markdown.
constexpr std::string_view PROSE_LINE_JSON =
    "The quick *brown* fox jumps over the `lazy` dog, 3 < 4 & 5 > 2.\\n";

// The pieces of a message that the LaTeX conversion, the Markdown converter
// and the highlighting must get through in linear time, as JSON string bodies.
constexpr std::array<std::string_view, 8> HOSTILE_PIECES_JSON{
    "\\\\[",    // \[ without its closing delimiter
    "\\\\(",    // \( likewise
    "<",        //
    "&",        //
    "\\\\",     // one backslash
    "\\ud800",  // a lone high surrogate, written as an escape
    "\\udc00x", // a lone low surrogate
    "\\\\[<&\\\\(\\ud83d\\\\]"};

// CRC-32 of ZIP (polynomial 0xEDB88320).
inline std::uint32_t crc32(std::string_view data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct ZipMember
{
    std::string name;
    std::string data;
    bool deflate = false;
    // What the headers claim instead of the true sizes.
    std::optional<std::uint32_t> claimed_size;            // uncompressed
    std::optional<std::uint32_t> claimed_compressed_size; // compressed
    std::optional<std::uint64_t> zip64_size;              // a ZIP64 extra field with this size
};

inline void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

inline ZipMember zip_member(std::string name, std::string data, bool deflate = false)
{
    ZipMember member;
    member.name = std::move(name);
    member.data = std::move(data);
    member.deflate = deflate;
    return member;
}

// A ZIP archive built by hand, so that its headers can lie.
inline std::string zip_archive(const std::vector<ZipMember>& members)
{
    std::string out;
    std::string central;
    for (const ZipMember& member : members) {
        std::string stored = member.data;
        if (member.deflate) {
            // qCompress writes a 4-byte length, a 2-byte zlib header, the raw
            // deflate stream ZIP wants, and a 4-byte Adler-32.
            const QByteArray z = qCompress(
                QByteArray::fromRawData(member.data.data(), qsizetype(member.data.size())), 9);
            stored.assign(z.constData() + 6, static_cast<std::size_t>(z.size() - 10));
        }
        const std::uint32_t crc = crc32(member.data);
        const bool zip64 = member.zip64_size.has_value();
        const std::uint32_t size =
            zip64 ? 0xFFFFFFFFu
                  : member.claimed_size.value_or(static_cast<std::uint32_t>(member.data.size()));
        const std::uint32_t compressed = zip64 ? 0xFFFFFFFFu
                                               : member.claimed_compressed_size.value_or(
                                                     static_cast<std::uint32_t>(stored.size()));
        std::string extra;
        if (zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, *member.zip64_size);
            put64(extra, *member.zip64_size);
        }
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto header = [&](std::string& to, bool is_central) {
            put32(to, is_central ? 0x02014b50 : 0x04034b50);
            if (is_central)
                put16(to, 45);
            put16(to, zip64 ? 45 : 20);
            put16(to, 0);                      // flags
            put16(to, member.deflate ? 8 : 0); // method
            put16(to, 0);                      // time
            put16(to, 0x21);                   // date: 1980-01-01
            put32(to, crc);
            put32(to, compressed);
            put32(to, size);
            put16(to, static_cast<std::uint32_t>(member.name.size()));
            put16(to, static_cast<std::uint32_t>(extra.size()));
            if (is_central) {
                put16(to, 0); // comment
                put16(to, 0); // disk
                put16(to, 0); // internal attributes
                put32(to, 0); // external attributes
                put32(to, offset);
            }
            to += member.name;
            to += extra;
        };
        header(out, false);
        out += stored;
        header(central, true);
    }
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

} // namespace HostileExports
