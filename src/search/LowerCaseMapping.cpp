#include "LowerCaseMapping.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>
#include <utility>

namespace {

constexpr UChar32 CAPITAL_I_WITH_DOT = 0x0130;
constexpr UChar32 COMBINING_DOT_ABOVE = 0x0307;
constexpr UChar32 CAPITAL_SIGMA = 0x03A3;
constexpr UChar32 SMALL_FINAL_SIGMA = 0x03C2;
constexpr UChar32 SMALL_SIGMA = 0x03C3;

bool is_trail(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The model's lower-casing works on whole texts and keeps its per-character
// steps to itself, so they are repeated here; the tests hold the two
// together on every code point and on texts around U+03A3.
//
// The final-sigma rule as ICU applies it, and as TextRules does: a
// case-ignorable character is passed over (even when it is cased too); the
// first other one decides, cased or not; ill-formed UTF-8 and the ends of
// the text end the context. U+03A3 becomes final sigma when such a look
// finds a cased letter before it and none after it.
enum class ContextCharacter
{
    IGNORABLE,
    CASED,
    OTHER
};

ContextCharacter context_character(UChar32 c)
{
    if (c < 0)
        return ContextCharacter::OTHER;
    if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE))
        return ContextCharacter::IGNORABLE;
    return u_hasBinaryProperty(c, UCHAR_CASED) ? ContextCharacter::CASED : ContextCharacter::OTHER;
}

bool is_cased_letter_after(std::string_view utf8, std::size_t from)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t i = from;
    while (i < utf8.size()) {
        UChar32 c;
        U8_NEXT(bytes, i, utf8.size(), c);
        const ContextCharacter kind = context_character(c);
        if (kind != ContextCharacter::IGNORABLE)
            return kind == ContextCharacter::CASED;
    }
    return false;
}

bool is_cased_letter_before(std::string_view utf8, std::size_t end)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    while (end > 0) {
        // The character that ends at `end` starts at the first byte before
        // it that is not a trail byte, at most three bytes further back; it
        // counts only when it is well formed and ends right there.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && U8_IS_TRAIL(bytes[start]))
            --start;
        std::size_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        const ContextCharacter kind = next == end ? context_character(c) : ContextCharacter::OTHER;
        if (kind != ContextCharacter::IGNORABLE)
            return kind == ContextCharacter::CASED;
        end = start;
    }
    return false;
}

bool is_final_sigma(std::string_view utf8, std::size_t sigma)
{
    return !is_cased_letter_after(utf8, sigma + 2) && is_cased_letter_before(utf8, sigma);
}

void append_code_point(LowerCaseMapping::Piece& piece, UChar32 c)
{
    std::int32_t size = piece.size;
    U8_APPEND_UNSAFE(piece.bytes.data(), size, c);
    piece.size = static_cast<std::uint8_t>(size);
}

std::string encoded(char32_t c)
{
    std::array<char, 4> bytes{};
    std::int32_t size = 0;
    U8_APPEND_UNSAFE(bytes.data(), size, static_cast<UChar32>(c));
    return {bytes.data(), static_cast<std::size_t>(size)};
}

// The code points of the lower case of `c` standing alone.
std::vector<char32_t> lower_case_of(char32_t c)
{
    const std::string text = encoded(c);
    const LowerCaseMapping::Piece piece = LowerCaseMapping::piece_at(text, 0);
    std::vector<char32_t> code_points;
    for (std::int32_t i = 0; i < piece.size;) {
        UChar32 lowered;
        U8_NEXT_UNSAFE(piece.bytes.data(), i, lowered);
        code_points.push_back(static_cast<char32_t>(lowered));
    }
    return code_points;
}

// Each code point of a lower case, with a character whose lower case holds
// it, for every character whose lower case is not itself; by code point of
// the lower case. About 1,400 pairs, made once.
const std::vector<std::pair<char32_t, char32_t>>& changing_characters()
{
    static const std::vector<std::pair<char32_t, char32_t>> pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> made;
        icu::UnicodeSet changing;
        UErrorCode status = U_ZERO_ERROR;
        changing.applyIntPropertyValue(UCHAR_CHANGES_WHEN_LOWERCASED, 1, status);
        for (std::int32_t range = 0; U_SUCCESS(status) && range < changing.getRangeCount();
             ++range) {
            for (UChar32 c = changing.getRangeStart(range); c <= changing.getRangeEnd(range); ++c) {
                for (const char32_t lowered : lower_case_of(static_cast<char32_t>(c)))
                    made.emplace_back(lowered, static_cast<char32_t>(c));
            }
        }
        // Alone, U+03A3 lower-cases to σ; at the end of a word to ς.
        made.emplace_back(SMALL_FINAL_SIGMA, CAPITAL_SIGMA);
        std::sort(made.begin(), made.end());
        made.erase(std::unique(made.begin(), made.end()), made.end());
        return made;
    }();
    return pairs;
}

} // namespace

LowerCaseMapping::Piece LowerCaseMapping::piece_at(std::string_view text, std::size_t at)
{
    Piece piece;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        piece.bytes[0] =
            lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead | 0x20) : static_cast<char>(lead);
        piece.size = 1;
        piece.next = at + 1;
        return piece;
    }
    std::size_t next = at;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), next, text.size(), c);
    piece.next = next;
    if (c < 0) {
        // Ill-formed UTF-8 stays as it is, as ICU keeps it.
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(at),
                  text.begin() + static_cast<std::ptrdiff_t>(next), piece.bytes.begin());
        piece.size = static_cast<std::uint8_t>(next - at);
    } else if (c == CAPITAL_I_WITH_DOT) {
        // The one character whose full lower case is two.
        piece.bytes[0] = 'i';
        piece.size = 1;
        append_code_point(piece, COMBINING_DOT_ABOVE);
    } else if (c == CAPITAL_SIGMA) {
        append_code_point(piece, is_final_sigma(text, at) ? SMALL_FINAL_SIGMA : SMALL_SIGMA);
    } else {
        // For every other code point the full lower case of the root locale
        // is the simple one.
        append_code_point(piece, u_tolower(c));
    }
    return piece;
}

std::size_t LowerCaseMapping::append_lowered(std::string& out, std::string_view text,
                                             std::size_t at, std::size_t bytes)
{
    const std::size_t goal =
        bytes > std::string::npos - out.size() ? std::string::npos : out.size() + bytes;
    while (at < text.size() && out.size() < goal) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte | 0x20)
                                              : static_cast<char>(byte);
            ++at;
            continue;
        }
        const Piece piece = piece_at(text, at);
        out.append(piece.bytes.data(), piece.size);
        at = piece.next;
    }
    return at;
}

void LowerCaseMapping::append_lowered_end(std::string& out, std::string_view text,
                                          std::size_t bytes)
{
    // Every piece is at most four bytes long and lower-cases to at least one
    // byte, so the last `bytes` bytes come from the last 4 × `bytes` bytes of
    // the text at most; most text is ASCII, where `bytes` are enough.
    const std::size_t start_length = out.size();
    std::size_t back = bytes;
    while (true) {
        std::size_t from = text.size() - std::min(back, text.size());
        while (from > 0 && is_trail(text[from]))
            --from;
        out.resize(start_length);
        append_lowered(out, text, from, std::string::npos);
        if (out.size() - start_length >= bytes || from == 0)
            break;
        back *= 2;
    }
    const std::size_t produced = out.size() - start_length;
    if (produced > bytes)
        out.erase(start_length, produced - bytes);
}

std::vector<char32_t> LowerCaseMapping::characters_lowered_into(char32_t c)
{
    std::vector<char32_t> characters;
    const std::vector<char32_t> own = lower_case_of(c);
    if (std::find(own.begin(), own.end(), c) != own.end())
        characters.push_back(c);
    const auto& pairs = changing_characters();
    const auto first = std::lower_bound(pairs.begin(), pairs.end(), std::pair{c, char32_t{0}});
    for (auto it = first; it != pairs.end() && it->first == c; ++it)
        characters.push_back(it->second);
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    return characters;
}
