#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

// Finds a lower-cased query that holds characters outside ASCII in the lower
// case of a text without writing that lower case out: what a substring test
// on TextRules::lower_cased of the text would find, and only that.
//
// The query's first character outside ASCII, its anchor, can only meet the
// lower case of a character whose lower case holds it: "ä" meets "ä" and
// "Ä", "ς" meets "ς" and a final "Σ", U+0307 meets U+0307 and the second
// half of "İ". The scan looks for the first two bytes of those few
// characters, sixteen places at a time; at each such place it lower-cases
// the character and compares the query's ASCII bytes before the anchor
// backwards (only ASCII and the Kelvin sign lower-case to ASCII) and the
// rest forwards, lower-casing as it goes, one character at a time and ASCII
// bytes without a look-up. Lower-casing changes the length of some
// characters ("İ" grows to three bytes, the Kelvin sign shrinks to one) and
// "Σ" depends on its neighbours, so the comparison is on the lower case of
// each character in turn, never on byte offsets of the text.
class UnicodeQueryFinder final
{
public:
    // Whether `lowered_query` holds a byte from 0x80 on and its first such
    // byte begins a well-formed character, which the finder needs.
    static bool can_find(std::string_view lowered_query);

    // `lowered_query`: lower-cased, can_find; it must outlive the finder.
    explicit UnicodeQueryFinder(std::string_view lowered_query);

    bool find_in(std::string_view text) const;

private:
    bool _matches_at(std::string_view text, std::size_t at) const;
    // The scan sixteen bytes at a time for LEADS characters; `i` is left
    // where the scan of the rest must go on.
    template <std::size_t LEADS> bool _find_in_blocks(std::string_view text, std::size_t& i) const;

    std::string_view m_query;
    std::size_t m_anchor_at = 0; // the anchor's first byte in the query
    std::string_view m_anchor;
    // The first two bytes of each character whose lower case holds the
    // anchor, without repeats.
    std::vector<std::array<char, 2>> m_leads;
};
