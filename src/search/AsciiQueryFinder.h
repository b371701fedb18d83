#pragma once

#include <string>
#include <string_view>

// Finds a lower-cased query of ASCII characters in the lower case of a text
// without writing that lower case out. Every character but two lower-cases
// to bytes from 0x80 on unless it is ASCII, so the query's bytes can only
// meet ASCII characters, whose lower case is A-Z to a-z: comparing with
// A-Z mapped finds exactly the places of the full mapping. A text that holds
// one of the two, U+212A KELVIN SIGN or U+0130 (capital I with dot), needs
// the full mapping, and the finder says so.
class AsciiQueryFinder final
{
public:
    enum class Outcome
    {
        FOUND,
        NOT_FOUND,
        NEEDS_FULL_LOWER_CASE,
    };

    // `lowered_query`: lower-cased, ASCII only, not empty; it must outlive
    // the finder.
    explicit AsciiQueryFinder(std::string_view lowered_query);

    Outcome find_in(std::string_view text) const;

    // `text` with A-Z lower-cased and every other byte kept, appended to
    // `out`: what the query can meet of the full lower case of a text
    // without the two characters above.
    static void append_ascii_lowered(std::string& out, std::string_view text);

    static bool is_ascii(std::string_view text);

private:
    bool _matches_at(std::string_view text, std::size_t at) const;

    std::string_view m_query;
};
