#include "TextRules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool is_white_space(UChar32 c)
{
    return (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(c);
}

constexpr UChar32 CAPITAL_I_WITH_DOT = 0x0130;
constexpr UChar32 CAPITAL_SIGMA = 0x03A3;
constexpr std::string_view SMALL_SIGMA = "\xCF\x83";
constexpr std::string_view SMALL_FINAL_SIGMA = "\xCF\x82";

// The lower case of every character but U+03A3, by table. The full default
// lower-case mapping of the root locale equals the simple one for every code
// point but two: U+0130, which becomes "i" and a combining dot, and U+03A3,
// whose form depends on its context (final sigma).
struct CaseTables
{
    // The full lower case of a two-byte character of UTF-8 (U+0080 to U+07FF:
    // Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic), in UTF-8. Size 0
    // marks U+03A3.
    struct TwoByteLower
    {
        std::array<char, 3> bytes{};
        std::uint8_t size = 0;
    };

    std::array<char, 128> ascii_lower{};
    std::array<TwoByteLower, 0x800 - 0x80> two_byte_lower{};
    // One bit per block of 64 code points: set when the lower case of each
    // of them is itself (CJK, Hangul, most symbols and emoji). Used from
    // U+0800 on.
    std::array<std::uint64_t, (0x110000 >> 6) / 64> caseless_blocks{};

    CaseTables()
    {
        for (int c = 0; c < 128; ++c) {
            ascii_lower[c] = static_cast<char>(u_tolower(c));
        }
        for (UChar32 c = 0x80; c < 0x800; ++c) {
            TwoByteLower& lower = two_byte_lower[c - 0x80];
            if (c == CAPITAL_SIGMA) {
                continue;
            }
            int32_t size = 0;
            if (c == CAPITAL_I_WITH_DOT) {
                lower.bytes[size++] = 'i';
                U8_APPEND_UNSAFE(lower.bytes.data(), size, 0x0307);
            } else {
                U8_APPEND_UNSAFE(lower.bytes.data(), size, u_tolower(c));
            }
            lower.size = static_cast<std::uint8_t>(size);
        }
        // ICU's Changes_When_Lowercased is whether the full lower case of a
        // code point differs from it; its ranges come from ICU's case data,
        // without a look-up per code point.
        caseless_blocks.fill(~std::uint64_t{0});
        icu::UnicodeSet changing;
        UErrorCode status = U_ZERO_ERROR;
        changing.applyIntPropertyValue(UCHAR_CHANGES_WHEN_LOWERCASED, 1, status);
        if (U_FAILURE(status)) {
            // Not expected; then no block counts as caseless.
            caseless_blocks.fill(0);
        }
        for (int32_t range = 0; range < changing.getRangeCount(); ++range) {
            const auto first = static_cast<std::uint32_t>(changing.getRangeStart(range)) >> 6;
            const auto last = static_cast<std::uint32_t>(changing.getRangeEnd(range)) >> 6;
            for (std::uint32_t block = first; block <= last; ++block) {
                caseless_blocks[block / 64] &= ~(std::uint64_t{1} << (block % 64));
            }
        }
    }

    bool is_caseless(UChar32 c) const
    {
        const auto block = static_cast<std::uint32_t>(c) >> 6;
        return (caseless_blocks[block / 64] >> (block % 64)) & 1;
    }
};

const CaseTables& case_tables()
{
    static const CaseTables tables;
    return tables;
}

// The final-sigma rule as ICU applies it: a character that is case-ignorable
// is passed over (even when it is cased too); the first other one decides,
// cased or not; ill-formed UTF-8 and the end of the text end the context.
// U+03A3 becomes final sigma when such a look finds a cased letter before it
// and none after it.
enum class ContextCharacter
{
    IGNORABLE,
    CASED,
    OTHER
};

ContextCharacter context_character(UChar32 c)
{
    if (c < 0) {
        return ContextCharacter::OTHER;
    }
    if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) {
        return ContextCharacter::IGNORABLE;
    }
    return u_hasBinaryProperty(c, UCHAR_CASED) ? ContextCharacter::CASED : ContextCharacter::OTHER;
}

bool is_cased_letter_after(std::string_view utf8, size_t from)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t i = from;
    while (i < utf8.size()) {
        UChar32 c;
        U8_NEXT(bytes, i, utf8.size(), c);
        const ContextCharacter kind = context_character(c);
        if (kind != ContextCharacter::IGNORABLE) {
            return kind == ContextCharacter::CASED;
        }
    }
    return false;
}

bool is_cased_letter_before(std::string_view utf8, size_t end)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    while (end > 0) {
        // The character that ends at `end` starts at the first byte before
        // it that is not a trail byte, at most three bytes further back; it
        // counts only when it is well formed and ends right there.
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && U8_IS_TRAIL(bytes[start])) {
            --start;
        }
        size_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        const ContextCharacter kind = next == end ? context_character(c) : ContextCharacter::OTHER;
        if (kind != ContextCharacter::IGNORABLE) {
            return kind == ContextCharacter::CASED;
        }
        end = start;
    }
    return false;
}

bool is_final_sigma(std::string_view utf8, size_t sigma)
{
    return !is_cased_letter_after(utf8, sigma + 2) && is_cased_letter_before(utf8, sigma);
}

// The eight-byte steps below take the first byte of a word as its lowest.
static_assert(std::endian::native == std::endian::little);

// Appends the lower case of `utf8` to `out`.
void append_lower_case(std::string& out, std::string_view utf8, const CaseTables& tables)
{
    // Lower-casing grows UTF-8 text by at most half (U+0130 and a few more
    // take two bytes and become three); the slack takes the whole words that
    // the ASCII steps store and the three bytes of a table entry.
    constexpr size_t SLACK = 16;
    const size_t start_length = out.size();
    out.resize(start_length + utf8.size() + utf8.size() / 2 + SLACK);
    // Locals, not members of `out`: stores through `char*` could alias them,
    // which would make the compiler reload them on every byte.
    const char* src = utf8.data();
    const size_t size = utf8.size();
    char* dest = out.data();
    size_t length = start_length;
    size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            // Eight bytes at a time: A to Z become a to z by setting bit 5 of
            // each byte that lies between them. All eight are stored, but
            // only the ASCII bytes before the first non-ASCII one count: an
            // addition can carry only into later bytes.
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
        const auto lead = static_cast<unsigned char>(src[i]);
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size &&
            (static_cast<unsigned char>(src[i + 1]) & 0xC0) == 0x80) {
            // Two-byte characters are the most common non-ASCII ones.
            const UChar32 c =
                ((lead & 0x1F) << 6) | (static_cast<unsigned char>(src[i + 1]) & 0x3F);
            const CaseTables::TwoByteLower& lower = tables.two_byte_lower[c - 0x80];
            if (lower.size != 0) {
                std::memcpy(dest + length, lower.bytes.data(), lower.bytes.size());
                length += lower.size;
            } else {
                const std::string_view sigma =
                    is_final_sigma(utf8, i) ? SMALL_FINAL_SIGMA : SMALL_SIGMA;
                std::memcpy(dest + length, sigma.data(), sigma.size());
                length += sigma.size();
            }
            i += 2;
            continue;
        }
        const size_t start = i;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(src), i, size, c);
        if (c < 0 || tables.is_caseless(c)) {
            // Copied as it is: a character without case, or ill-formed
            // UTF-8, which ICU keeps too.
            for (size_t k = start; k < i; ++k) {
                dest[length++] = src[k];
            }
            continue;
        }
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(dest), length, u_tolower(c));
    }
    out.resize(length);
}

} // namespace

bool TextRules::is_filled(RecordView value)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        return false;
    case boost::json::kind::bool_:
        return *value.if_bool();
    case boost::json::kind::int64:
        return *value.if_int64() != 0;
    case boost::json::kind::uint64:
        return *value.if_uint64() != 0;
    case boost::json::kind::double_:
        return *value.if_double() != 0.0;
    case boost::json::kind::string:
        return !value.if_string()->empty();
    case boost::json::kind::array:
    case boost::json::kind::object:
        return !value.empty();
    }
    return false;
}

RecordView TextRules::member(RecordView value, std::string_view key)
{
    // A view that is no object finds nothing.
    return value.find(key);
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
    append_lower_case(out, utf8, case_tables());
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

namespace {

// The white space beyond ASCII, by table: ICU's White_Space ranges, read once.
// The highest of them is U+3000, so the table is small and a character above
// it is never white space. It also keeps the first bytes of their UTF-8
// forms: a run of text without any of those bytes (and ASCII white space
// aside) holds no white space at all.
class WideWhiteSpace final
{
public:
    WideWhiteSpace()
    {
        icu::UnicodeSet set;
        UErrorCode status = U_ZERO_ERROR;
        set.applyIntPropertyValue(UCHAR_WHITE_SPACE, 1, status);
        for (int32_t range = 0; U_SUCCESS(status) && range < set.getRangeCount(); ++range) {
            for (UChar32 c = set.getRangeStart(range); c <= set.getRangeEnd(range); ++c) {
                if (c < 0x80) {
                    continue;
                }
                m_bits.resize(std::max<std::size_t>(m_bits.size(), std::size_t(c) + 1));
                m_bits[static_cast<std::size_t>(c)] = true;
                std::uint8_t bytes[U8_MAX_LENGTH];
                int32_t length = 0;
                U8_APPEND_UNSAFE(bytes, length, c);
                if (std::find(lead_bytes.begin(), lead_bytes.end(), bytes[0]) == lead_bytes.end()) {
                    lead_bytes.push_back(bytes[0]);
                }
            }
        }
    }

    bool contains(UChar32 c) const
    {
        return c >= 0 && static_cast<std::size_t>(c) < m_bits.size() &&
               m_bits[static_cast<std::size_t>(c)];
    }

    std::vector<std::uint8_t> lead_bytes;

private:
    std::vector<bool> m_bits;
};

const WideWhiteSpace& wide_white_space()
{
    static const WideWhiteSpace table;
    return table;
}

constexpr bool is_ascii_white_space(std::uint8_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

} // namespace

std::size_t TextRules::word_count(std::string_view utf8)
{
    const WideWhiteSpace& wide = wide_white_space();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::size_t words = 0;
    // Whether the character before the current position was white space; the
    // text begins as if after some.
    bool after_space = true;
    std::int32_t i = 0;
    // One character, or one byte that is not UTF-8 (which counts as part of
    // a word).
    const auto step = [&] {
        bool space = false;
        if (bytes[i] < 0x80) {
            space = is_ascii_white_space(bytes[i++]);
        } else {
            UChar32 c = 0;
            U8_NEXT(bytes, i, length, c);
            space = wide.contains(c);
        }
        words += !space && after_space;
        after_space = space;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time where none of them can begin white space beyond
    // ASCII, which is nearly everywhere in most texts: every byte is then
    // white space by itself or part of a word (the bytes of a character
    // beyond ASCII all are), and a word starts at each byte that is not
    // white space after one that is.
    const bool few_leads = wide.lead_bytes.size() <= 4;
    // Unused places take 0xC0, a byte that UTF-8 never holds.
    __m128i leads[4];
    for (std::size_t lead = 0; lead < 4; ++lead) {
        leads[lead] = _mm_set1_epi8(static_cast<char>(
            lead < wide.lead_bytes.size() ? wide.lead_bytes[lead] : std::uint8_t{0xC0}));
    }
    const auto at_most = [](__m128i block, int offset, int span) {
        const __m128i shifted = _mm_sub_epi8(block, _mm_set1_epi8(static_cast<char>(offset)));
        const __m128i limit = _mm_set1_epi8(static_cast<char>(span));
        return _mm_cmpeq_epi8(_mm_min_epu8(shifted, limit), shifted);
    };
#endif
    while (i < length) {
#if defined(__SSE2__)
        if (few_leads && length - i >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i lead = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, leads[0]), _mm_cmpeq_epi8(block, leads[1])),
                _mm_or_si128(_mm_cmpeq_epi8(block, leads[2]), _mm_cmpeq_epi8(block, leads[3])));
            if (_mm_movemask_epi8(lead) == 0) {
                const __m128i space =
                    _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                 _mm_or_si128(at_most(block, 0x09, 4), at_most(block, 0x1C, 3)));
                const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(space));
                const std::uint32_t before = (mask << 1) | (after_space ? 1u : 0u);
                words += static_cast<std::size_t>(std::popcount(~mask & before & 0xFFFFu));
                after_space = (mask >> 15) & 1u;
                i += 16;
                continue;
            }
            // A block that may hold such white space goes character by
            // character, up to the first character that ends past it.
            const std::int32_t end = i + 16;
            while (i < end)
                step();
            continue;
        }
#endif
        step();
    }
    return words;
}
