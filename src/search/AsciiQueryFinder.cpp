#include "AsciiQueryFinder.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

char ascii_lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// The two characters whose lower case holds ASCII letters: U+212A KELVIN
// SIGN (k) and U+0130 (i and a combining dot), "\xE2\x84\xAA" and
// "\xC4\xB0" in UTF-8.
bool is_exception_at(std::string_view text, std::size_t i)
{
    const auto byte = [&text](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    };
    return (byte(i) == 0xC4 && byte(i + 1) == 0xB0) ||
           (byte(i) == 0xE2 && byte(i + 1) == 0x84 && byte(i + 2) == 0xAA);
}

#if defined(__SSE2__)
// A-Z to a-z in 16 bytes. Bytes from 0x80 on are negative as signed bytes,
// so they fall outside the range and stay as they are.
__m128i lowered(__m128i bytes)
{
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
    return _mm_or_si128(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

__m128i load(const char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

} // namespace

AsciiQueryFinder::AsciiQueryFinder(std::string_view lowered_query) : m_query(lowered_query) {}

bool AsciiQueryFinder::_matches_at(std::string_view text, std::size_t at) const
{
    for (std::size_t k = 0; k < m_query.size(); ++k) {
        if (ascii_lowered(text[at + k]) != m_query[k])
            return false;
    }
    return true;
}

AsciiQueryFinder::Outcome AsciiQueryFinder::find_in(std::string_view text) const
{
    const std::size_t length = m_query.size();
    // Every byte is looked at for the two exceptions, also where the query
    // no longer fits: the caller's test across message joins needs to know.
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen places at a time: those where both the query's first and its
    // last byte match are compared whole (a filter that few places pass
    // for all but the shortest queries). Lead bytes of the exceptions are
    // looked at closely.
    const __m128i first = _mm_set1_epi8(m_query.front());
    const __m128i last = _mm_set1_epi8(m_query.back());
    const __m128i lead_of_i = _mm_set1_epi8(static_cast<char>(0xC4));
    const __m128i lead_of_kelvin = _mm_set1_epi8(static_cast<char>(0xE2));
    for (; i + 16 + length - 1 <= text.size(); i += 16) {
        const __m128i block = load(text.data() + i);
        const int leads = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, lead_of_i), _mm_cmpeq_epi8(block, lead_of_kelvin)));
        if (leads != 0) {
            for (unsigned bits = static_cast<unsigned>(leads); bits != 0; bits &= bits - 1) {
                if (is_exception_at(text, i + static_cast<std::size_t>(__builtin_ctz(bits))))
                    return Outcome::NEEDS_FULL_LOWER_CASE;
            }
        }
        const __m128i starts = _mm_cmpeq_epi8(lowered(block), first);
        const __m128i ends = _mm_cmpeq_epi8(lowered(load(text.data() + i + length - 1)), last);
        for (auto candidates =
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(starts, ends)));
             candidates != 0; candidates &= candidates - 1) {
            if (_matches_at(text, i + static_cast<std::size_t>(__builtin_ctz(candidates))))
                return Outcome::FOUND;
        }
    }
#endif
    // The rest one place at a time, with a quick test of the first and the
    // last byte before the query is compared whole.
    const char front = m_query.front();
    const char back = m_query.back();
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte == 0xC4 || byte == 0xE2) && is_exception_at(text, i))
            return Outcome::NEEDS_FULL_LOWER_CASE;
        if (i + length <= text.size() && ascii_lowered(text[i]) == front &&
            ascii_lowered(text[i + length - 1]) == back && _matches_at(text, i))
            return Outcome::FOUND;
    }
    return Outcome::NOT_FOUND;
}

void AsciiQueryFinder::append_ascii_lowered(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out.resize(start + text.size());
    std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                   ascii_lowered);
}

bool AsciiQueryFinder::is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
