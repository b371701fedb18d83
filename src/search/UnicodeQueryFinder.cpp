#include "UnicodeQueryFinder.h"

#include "LowerCaseMapping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

char ascii_lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

std::size_t first_non_ascii(std::string_view text)
{
    return static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        text.begin());
}

// Whether the lower case of `text` just before `end` (where a piece begins)
// ends with `ascii`. Only two kinds of piece lower-case to an ASCII last
// byte: an ASCII byte and the Kelvin sign ("k"); every other character's
// lower case ends in a byte from 0x80 on, and ill-formed bytes, which stay,
// are such bytes. A Kelvin sign's first byte begins a piece, so its three
// bytes are always read as one.
bool lowered_ends_with(std::string_view text, std::size_t end, std::string_view ascii)
{
    for (std::size_t k = ascii.size(); k > 0; --k) {
        if (end == 0)
            return false;
        const char byte = text[end - 1];
        if (static_cast<unsigned char>(byte) < 0x80) {
            if (ascii_lowered(byte) != ascii[k - 1])
                return false;
            --end;
        } else if (end >= 3 && text.substr(end - 3, 3) == "\xE2\x84\xAA") {
            if (ascii[k - 1] != 'k')
                return false;
            end -= 3;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the lower case of `text` from `at` (where a piece begins) starts
// with `rest`.
bool lowered_starts_with(std::string_view text, std::size_t at, std::string_view rest)
{
    std::size_t k = 0;
    while (k < rest.size()) {
        if (at >= text.size())
            return false;
        const char byte = text[at];
        if (static_cast<unsigned char>(byte) < 0x80) {
            if (ascii_lowered(byte) != rest[k])
                return false;
            ++k;
            ++at;
            continue;
        }
        const LowerCaseMapping::Piece piece = LowerCaseMapping::piece_at(text, at);
        const std::size_t shared = std::min<std::size_t>(piece.size, rest.size() - k);
        if (std::memcmp(piece.bytes.data(), rest.data() + k, shared) != 0)
            return false;
        k += shared;
        at = piece.next;
    }
    return true;
}

#if defined(__SSE2__)
__m128i load(const char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

} // namespace

bool UnicodeQueryFinder::can_find(std::string_view lowered_query)
{
    std::size_t at = first_non_ascii(lowered_query);
    if (at == lowered_query.size())
        return false;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(lowered_query.data()), at, lowered_query.size(),
            c);
    return c >= 0;
}

UnicodeQueryFinder::UnicodeQueryFinder(std::string_view lowered_query)
    : m_query(lowered_query), m_anchor_at(first_non_ascii(lowered_query))
{
    std::size_t end = m_anchor_at;
    UChar32 anchor;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(lowered_query.data()), end, lowered_query.size(),
            anchor);
    m_anchor = lowered_query.substr(m_anchor_at, end - m_anchor_at);
    for (const char32_t c :
         LowerCaseMapping::characters_lowered_into(static_cast<char32_t>(anchor))) {
        // None of them is ASCII: ASCII lower-cases to ASCII.
        std::array<char, 4> bytes{};
        std::int32_t size = 0;
        U8_APPEND_UNSAFE(bytes.data(), size, static_cast<UChar32>(c));
        const std::array<char, 2> lead{bytes[0], bytes[1]};
        if (size >= 2 && std::find(m_leads.begin(), m_leads.end(), lead) == m_leads.end())
            m_leads.push_back(lead);
    }
}

bool UnicodeQueryFinder::_matches_at(std::string_view text, std::size_t at) const
{
    const LowerCaseMapping::Piece piece = LowerCaseMapping::piece_at(text, at);
    const std::string_view lowered(piece.bytes.data(), piece.size);
    const std::string_view before = m_query.substr(0, m_anchor_at);
    const std::string_view after = m_query.substr(m_anchor_at + m_anchor.size());
    // The anchor stands at the start of the piece's lower case, or behind
    // the "i" of "İ".
    for (std::size_t k = 0; k + m_anchor.size() <= lowered.size(); ++k) {
        if (lowered.substr(k, m_anchor.size()) != m_anchor)
            continue;
        // The piece's bytes before the anchor end the query's ASCII part
        // (the query may begin among them); the rest of that part comes
        // from the pieces before.
        const std::size_t inside = std::min(k, before.size());
        if (lowered.substr(k - inside, inside) != before.substr(before.size() - inside))
            continue;
        // The piece's bytes after the anchor begin the rest of the query
        // (which may end among them); the rest comes from the pieces after.
        const std::string_view tail = lowered.substr(k + m_anchor.size());
        const std::size_t shared = std::min(tail.size(), after.size());
        if (tail.substr(0, shared) != after.substr(0, shared))
            continue;
        if (lowered_ends_with(text, at, before.substr(0, before.size() - inside)) &&
            lowered_starts_with(text, piece.next, after.substr(shared)))
            return true;
    }
    return false;
}

#if defined(__SSE2__)
template <std::size_t LEADS>
bool UnicodeQueryFinder::_find_in_blocks(std::string_view text, std::size_t& i) const
{
    // Sixteen places at a time: those where a character whose lower case
    // holds the anchor may begin, by its first two bytes. The number of
    // such characters is fixed here, so the tests unroll.
    __m128i firsts[LEADS];
    __m128i seconds[LEADS];
    for (std::size_t k = 0; k < LEADS; ++k) {
        firsts[k] = _mm_set1_epi8(m_leads[k][0]);
        seconds[k] = _mm_set1_epi8(m_leads[k][1]);
    }
    for (; i + 17 <= text.size(); i += 16) {
        const __m128i block = load(text.data() + i);
        const __m128i shifted = load(text.data() + i + 1);
        __m128i places = _mm_setzero_si128();
        for (std::size_t k = 0; k < LEADS; ++k)
            places = _mm_or_si128(places, _mm_and_si128(_mm_cmpeq_epi8(block, firsts[k]),
                                                        _mm_cmpeq_epi8(shifted, seconds[k])));
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(places)); bits != 0;
             bits &= bits - 1) {
            if (_matches_at(text, i + static_cast<std::size_t>(__builtin_ctz(bits))))
                return true;
        }
    }
    return false;
}
#endif

bool UnicodeQueryFinder::find_in(std::string_view text) const
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // Three at most: "å" is met by itself, "Å" and the angstrom sign.
    bool found = false;
    switch (m_leads.size()) {
    case 0:
        // Nothing lower-cases to the anchor: the query is no lower case.
        return false;
    case 1:
        found = _find_in_blocks<1>(text, i);
        break;
    case 2:
        found = _find_in_blocks<2>(text, i);
        break;
    case 3:
        found = _find_in_blocks<3>(text, i);
        break;
    default:
        break;
    }
    if (found)
        return true;
#endif
    for (; i + 1 < text.size(); ++i) {
        for (const std::array<char, 2>& lead : m_leads) {
            if (text[i] == lead[0] && text[i + 1] == lead[1] && _matches_at(text, i))
                return true;
        }
    }
    return false;
}
