#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lower case of UTF-8 text one piece at a time, exactly as
// TextRules::lower_cased gives it for the whole text, so that a query can be
// compared with the lower case of a text where it stands instead of with a
// lower-cased copy. A piece is one character, or one ill-formed sequence,
// which stays as it is. Pieces begin at every byte that is not a trail byte
// (10xxxxxx), so a walk may start at any such byte and still cut the text
// where a walk from its start would.
class LowerCaseMapping final
{
public:
    LowerCaseMapping() = delete;

    struct Piece
    {
        // Four bytes at most: a character's lower case is one character,
        // but for U+0130, which becomes "i" and U+0307 (three bytes); an
        // ill-formed sequence is at most three bytes long.
        std::array<char, 4> bytes{};
        std::uint8_t size = 0;
        std::size_t next = 0; // where the next piece begins
    };

    // The lower case of the piece that begins at `at` (< text.size()).
    // U+03A3 looks at its neighbours in `text` for the final-sigma rule,
    // so `text` is the whole text whose lower case is meant.
    static Piece piece_at(std::string_view text, std::size_t at);

    // Appends the lower case of the pieces from `at` (where a piece begins)
    // until `out` has grown by at least `bytes` bytes (std::string::npos:
    // without limit) or the text ends, and gives where it stopped.
    static std::size_t append_lowered(std::string& out, std::string_view text, std::size_t at,
                                      std::size_t bytes);

    // Appends the last `bytes` bytes of the lower case of `text`, or all of
    // it when it is shorter.
    static void append_lowered_end(std::string& out, std::string_view text, std::size_t bytes);

    // The characters whose lower case holds `c`, `c` itself among them when
    // it is its own lower case: for "ä" also "Ä", for "ω" also "Ω" and the
    // ohm sign, for "ς" (and "σ") also "Σ", for U+0307 also U+0130. Ordered
    // by code point.
    static std::vector<char32_t> characters_lowered_into(char32_t c);
};
