#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds where the elements of a top-level JSON array begin and end, as fast
// as the bytes can be read, so that the elements can be parsed apart. It
// tracks only what separates them: strings (with their escapes), so that
// brackets inside text are passed over, and the nesting of brackets.
//
// The text is accepted only in the plainest shape: white space, "[", objects
// or arrays separated by single commas and white space, "]", white space. For
// anything else the scanner says UNSUITED, and the caller parses the whole
// text in one piece, which then reports every fault exactly; this includes
// texts that are well-formed but have other elements (numbers, texts) or no
// elements at all. The elements themselves are not checked: parsing each one
// does that. If every element parses, the whole text is that array.
class ArrayElementScanner final
{
public:
    struct Element
    {
        std::size_t begin; // offset of the opening bracket in the whole text
        std::size_t end;   // one past the closing bracket
    };

    enum class State
    {
        SCANNING,
        ENDED, // the array has closed; only white space may follow
        UNSUITED
    };

    static constexpr std::size_t BLOCK_SIZE = 64;

    // The bytes of one block that matter, one bit each, the block's first
    // byte in the lowest bit.
    struct BlockMasks
    {
        std::uint64_t quotes = 0;
        std::uint64_t backslashes = 0;
        std::uint64_t opening = 0; // "[" and "{"
        std::uint64_t closing = 0; // "]" and "}"
    };

    // Scans the bytes from scanned() up to `end` of the text that starts at
    // `text`, in whole blocks, appending the elements that close in them. The
    // bytes from scanned() on must not change between calls; the rest of the
    // last, partial block is scanned by the next call or by finish().
    State scan(const char* text, std::size_t end, std::vector<Element>& elements);

    // The text ends at `size`: scans what is left and checks the end.
    // Gives ENDED when the whole text has the accepted shape.
    State finish(const char* text, std::size_t size, std::vector<Element>& elements);

    std::size_t scanned() const { return m_scanned; }
    State state() const { return m_state; }

private:
    void _scan_block(const BlockMasks& masks, const char* text, std::size_t offset,
                     std::vector<Element>& elements);
    void _open(const char* text, std::size_t at);
    void _close(const char* text, std::size_t at, std::vector<Element>& elements);
    std::uint64_t _escaped_characters(std::uint64_t backslashes);

    enum class Phase
    {
        BEFORE_ARRAY,
        IN_ARRAY,
        AFTER_ARRAY
    };

    State m_state = State::SCANNING;
    Phase m_phase = Phase::BEFORE_ARRAY;
    std::size_t m_scanned = 0;
    std::size_t m_depth = 0;
    std::size_t m_element_begin = 0;
    std::size_t m_gap_begin = 0; // after the last bracket at the array's own level
    std::size_t m_element_count = 0;
    std::uint64_t m_in_string = 0; // all ones while the previous block ended inside a text
    bool m_escape_pending = false; // the previous block ended with an escaping backslash
};
