#include "TextRules.h"

#include <array>
#include <bit>
#include <boost/json/value.hpp>
#include <cstdint>
#include <cstring>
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
struct CaseTables
{
    std::array<char, 128> ascii_lower{};
    std::array<bool, 128> is_context_break{};
    // Simple lower-case mapping of U+0080 to U+07FF (Latin, Greek, Cyrillic,
    // Armenian, Hebrew, Arabic), the two-byte characters of UTF-8.
    std::array<char16_t, 0x800 - 0x80> two_byte_lower{};

    CaseTables()
    {
        for (int c = 0; c < 128; ++c) {
            ascii_lower[c] = static_cast<char>(u_tolower(c));
            is_context_break[c] = !u_hasBinaryProperty(c, UCHAR_CASED) &&
                                  !u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
        }
        for (UChar32 c = 0x80; c < 0x800; ++c) {
            two_byte_lower[c - 0x80] = static_cast<char16_t>(u_tolower(c));
        }
    }
};

const CaseTables& case_tables()
{
    static const CaseTables tables;
    return tables;
}

constexpr UChar32 CAPITAL_I_WITH_DOT = 0x0130;
constexpr UChar32 CAPITAL_SIGMA = 0x03A3;

bool is_break(const CaseTables& tables, char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x80 && tables.is_context_break[value];
}

// The eight-byte steps below take the first byte of a word as its lowest.
static_assert(std::endian::native == std::endian::little);

// Appends lower-cased text to a caller's string, growing it as needed; the
// string is cut to what was written when the writer goes.
class LowerCaseWriter final
{
public:
    LowerCaseWriter(std::string& out, size_t input_size) : m_out(out), m_length(out.size())
    {
        ensure(input_size + SLACK);
    }
    ~LowerCaseWriter() { m_out.resize(m_length); }
    Q_DISABLE_COPY_MOVE(LowerCaseWriter)

    // Lower-cases text up to its first U+03A3 and returns the sigma's
    // position, or all of it and npos. The full default lower-case mapping
    // of the root locale equals the simple one for every code point but two:
    // U+0130, which becomes "i" and a combining dot, and U+03A3, whose form
    // depends on its context (final sigma). A run without U+03A3 therefore
    // needs no context and no ICU call per piece. The sigma is found here, not
    // by a search beforehand, so each byte is read once: its lead byte 0xCE
    // also starts most other Greek letters.
    size_t write_context_free(std::string_view utf8, const CaseTables& tables)
    {
        const char* src = utf8.data();
        const size_t size = utf8.size();
        ensure(size + SLACK);
        // Locals, not members: stores through `char*` could alias members,
        // which would make the compiler reload them on every byte.
        char* dest = m_out.data();
        size_t length = m_length;
        size_t capacity = m_out.size();
        size_t i = 0;
        while (i < size) {
            if (i + 8 <= size) {
                // Eight bytes at a time: A to Z become a to z by setting bit
                // 5 of each byte that lies between them. All eight are
                // stored (the slack leaves room), but only the ASCII bytes
                // before the first non-ASCII one count: an addition can carry
                // only into later bytes.
                std::uint64_t word;
                std::memcpy(&word, src + i, 8);
                const std::uint64_t high_bits = word & 0x8080808080808080u;
                const std::uint64_t at_least_a = word + 0x3F3F3F3F3F3F3F3Fu;
                const std::uint64_t beyond_z = word + 0x2525252525252525u;
                word |= ((at_least_a & ~beyond_z) & 0x8080808080808080u) >> 2;
                std::memcpy(dest + length, &word, 8);
                if (high_bits == 0) {
                    i += 8;
                    length += 8;
                    continue;
                }
                const auto ascii = static_cast<size_t>(std::countr_zero(high_bits) / 8);
                i += ascii;
                length += ascii;
            } else if (static_cast<unsigned char>(src[i]) < 0x80) {
                dest[length++] = tables.ascii_lower[static_cast<unsigned char>(src[i])];
                ++i;
                continue;
            }
            const size_t start = i;
            UChar32 c;
            const auto lead = static_cast<unsigned char>(src[i]);
            if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size &&
                (static_cast<unsigned char>(src[i + 1]) & 0xC0) == 0x80) {
                // Two-byte characters are the most common non-ASCII ones.
                c = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(src[i + 1]) & 0x3F);
                i += 2;
            } else {
                U8_NEXT(reinterpret_cast<const uint8_t*>(src), i, size, c);
            }
            // Keep room for the widest result, four bytes, and what is left.
            if (capacity - length < size - i + 4 + SLACK) {
                m_length = length;
                ensure(size - i + 4 + SLACK);
                dest = m_out.data();
                capacity = m_out.size();
            }
            if (c < 0) {
                // Ill-formed UTF-8 stays as it is, as ICU keeps it.
                std::memcpy(dest + length, src + start, i - start);
                length += i - start;
                continue;
            }
            UChar32 lower;
            if (c < 0x800) {
                lower = tables.two_byte_lower[c - 0x80];
                if (c == CAPITAL_I_WITH_DOT) {
                    dest[length++] = 'i';
                    lower = 0x0307;
                } else if (c == CAPITAL_SIGMA) {
                    m_length = length;
                    return start;
                }
            } else {
                lower = u_tolower(c);
            }
            U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(dest), length, lower);
        }
        m_length = length;
        return std::string_view::npos;
    }

    // Takes back the lower case of `utf8`, the text written last, which holds
    // no U+03A3. Writing it once more gives the length to take back: each
    // character's mapping stands alone.
    void unwrite_context_free(std::string_view utf8, const CaseTables& tables)
    {
        const size_t end = m_length;
        write_context_free(utf8, tables);
        m_length = end - (m_length - end);
    }

    void write_by_icu(std::string_view utf8)
    {
        // Lower-casing grows UTF-8 text by at most half (U+0130 takes two
        // bytes and becomes three); ask again with the exact size should ICU
        // need more.
        auto capacity = static_cast<int32_t>(utf8.size() + utf8.size() / 2 + 4);
        for (;;) {
            ensure(static_cast<size_t>(capacity) + SLACK);
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length =
                icu::CaseMap::utf8ToLower("", 0, utf8.data(), static_cast<int32_t>(utf8.size()),
                                          m_out.data() + m_length, capacity, nullptr, status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                capacity = length;
                continue;
            }
            if (U_FAILURE(status)) {
                // Not expected for any input; keep the text as it is.
                ensure(utf8.size() + SLACK);
                std::memcpy(m_out.data() + m_length, utf8.data(), utf8.size());
                m_length += utf8.size();
                return;
            }
            m_length += static_cast<size_t>(length);
            return;
        }
    }

private:
    static constexpr size_t SLACK = 16;

    void ensure(size_t room)
    {
        if (m_out.size() - m_length < room) {
            m_out.resize(m_length + room + m_out.size() / 2);
        }
    }

    std::string& m_out;
    size_t m_length;
};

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
    std::string out;
    lower_cased_into(out, utf8);
    return out;
}

void TextRules::lower_cased_into(std::string& out, std::string_view utf8)
{
    const CaseTables& tables = case_tables();
    LowerCaseWriter writer(out, utf8.size());
    size_t done = 0;
    for (;;) {
        const size_t found = writer.write_context_free(utf8.substr(done), tables);
        if (found == std::string_view::npos) {
            return;
        }
        const size_t sigma = done + found;
        // The piece around the sigma reaches back and forward to the nearest
        // context breaks, so ICU sees all the context the rule may look at.
        // Its part before the sigma, already written without context, is
        // taken back first.
        size_t piece_begin = sigma;
        while (piece_begin > done && !is_break(tables, utf8[piece_begin - 1])) {
            --piece_begin;
        }
        size_t piece_end = sigma + 2;
        while (piece_end < utf8.size() && !is_break(tables, utf8[piece_end])) {
            ++piece_end;
        }
        writer.unwrite_context_free(utf8.substr(piece_begin, sigma - piece_begin), tables);
        writer.write_by_icu(utf8.substr(piece_begin, piece_end - piece_begin));
        done = piece_end;
    }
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
