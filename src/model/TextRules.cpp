#include "TextRules.h"

#include <array>
#include <boost/json/value.hpp>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

bool is_white_space(UChar32 c)
{
    return (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(c);
}

// Per ASCII byte: its lower-case form, and whether it separates the text into
// pieces that can be lower-cased independently. Only the final-sigma rule
// looks at context, and its context runs over cased and case-ignorable
// characters; any other character ends it. So an ASCII character that is
// neither cased nor case-ignorable (space, digits, most punctuation; but not
// ' . : ^ ` which are case-ignorable) is a safe place to cut.
struct AsciiTables
{
    std::array<char, 128> lower{};
    std::array<bool, 128> is_context_break{};

    AsciiTables()
    {
        for (int c = 0; c < 128; ++c) {
            lower[c] = static_cast<char>(u_tolower(c));
            is_context_break[c] = !u_hasBinaryProperty(c, UCHAR_CASED) &&
                                  !u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
        }
    }
};

const AsciiTables& ascii_tables()
{
    static const AsciiTables tables;
    return tables;
}

bool is_ascii(char byte)
{
    return static_cast<unsigned char>(byte) < 0x80;
}

void append_ascii_lowered(std::string& out, std::string_view ascii, const AsciiTables& tables)
{
    const size_t start = out.size();
    out.resize(start + ascii.size());
    char* dest = out.data() + start;
    for (char byte : ascii) {
        *dest++ = tables.lower[static_cast<unsigned char>(byte)];
    }
}

void append_icu_lowered(std::string& out, std::string_view utf8)
{
    const size_t start = out.size();
    // Lower-casing grows UTF-8 text by at most half (U+0130 takes two bytes
    // and becomes three); ask again with the exact size should ICU need more.
    int32_t capacity = static_cast<int32_t>(utf8.size() + utf8.size() / 2 + 4);
    for (;;) {
        out.resize(start + static_cast<size_t>(capacity));
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            icu::CaseMap::utf8ToLower("", 0, utf8.data(), static_cast<int32_t>(utf8.size()),
                                      out.data() + start, capacity, nullptr, status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = length;
            continue;
        }
        if (U_FAILURE(status)) {
            // Only ill-formed input could get here; keep it as it is.
            out.resize(start);
            out.append(utf8);
            return;
        }
        out.resize(start + static_cast<size_t>(length));
        return;
    }
}

} // namespace

bool TextRules::is_filled(const boost::json::value* value)
{
    if (value == nullptr) {
        return false;
    }
    switch (value->kind()) {
    case boost::json::kind::null:
        return false;
    case boost::json::kind::bool_:
        return value->get_bool();
    case boost::json::kind::int64:
        return value->get_int64() != 0;
    case boost::json::kind::uint64:
        return value->get_uint64() != 0;
    case boost::json::kind::double_:
        return value->get_double() != 0.0;
    case boost::json::kind::string:
        return !value->get_string().empty();
    case boost::json::kind::array:
        return !value->get_array().empty();
    case boost::json::kind::object:
        return !value->get_object().empty();
    }
    return false;
}

const boost::json::value* TextRules::member(const boost::json::value* value, std::string_view key)
{
    if (value == nullptr || !value->is_object()) {
        return nullptr;
    }
    return value->get_object().if_contains(key);
}

std::string_view TextRules::trimmed(std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());

    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !is_white_space(c)) {
            break;
        }
        begin = next;
    }

    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !is_white_space(c)) {
            break;
        }
        end = previous;
    }
    return utf8.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

QString TextRules::trimmed(const QString& text)
{
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());

    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U16_NEXT(units, next, length, c);
        if (!is_white_space(c)) {
            break;
        }
        begin = next;
    }

    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U16_PREV(units, begin, previous, c);
        if (!is_white_space(c)) {
            break;
        }
        end = previous;
    }
    if (begin == 0 && end == length) {
        return text;
    }
    return text.mid(begin, end - begin);
}

std::string TextRules::lower_cased(std::string_view utf8)
{
    const AsciiTables& tables = ascii_tables();
    std::string out;
    out.reserve(utf8.size());

    const size_t size = utf8.size();
    size_t done = 0;
    while (done < size) {
        size_t first_non_ascii = done;
        while (first_non_ascii < size && is_ascii(utf8[first_non_ascii])) {
            ++first_non_ascii;
        }
        if (first_non_ascii == size) {
            append_ascii_lowered(out, utf8.substr(done), tables);
            break;
        }

        // The piece around the non-ASCII text reaches back and forward to the
        // nearest context breaks, so ICU sees all the context it may need.
        size_t piece_begin = first_non_ascii;
        while (piece_begin > done &&
               !tables.is_context_break[static_cast<unsigned char>(utf8[piece_begin - 1])]) {
            --piece_begin;
        }
        size_t piece_end = first_non_ascii;
        while (piece_end < size &&
               !(is_ascii(utf8[piece_end]) &&
                 tables.is_context_break[static_cast<unsigned char>(utf8[piece_end])])) {
            ++piece_end;
        }

        append_ascii_lowered(out, utf8.substr(done, piece_begin - done), tables);
        append_icu_lowered(out, utf8.substr(piece_begin, piece_end - piece_begin));
        done = piece_end;
    }
    return out;
}

QString TextRules::to_qstring(std::string_view utf8)
{
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (utf8.starts_with(BYTE_ORDER_MARK)) {
        utf8.remove_prefix(BYTE_ORDER_MARK.size());
        QString text(QChar(0xFEFF));
        text += QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        return text;
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

qsizetype TextRules::code_point_length(std::string_view utf8)
{
    qsizetype count = 0;
    for (char byte : utf8) {
        // Count every byte that is not a continuation byte.
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }
    return count;
}
