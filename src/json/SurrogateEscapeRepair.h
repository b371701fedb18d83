#pragma once

#include <cstddef>

// Real exports hold strings cut in the middle of a UTF-16 surrogate pair,
// written as a lone escape ("\ud83d" without its low half). RFC 8259 allows the
// syntax but the JSON parser refuses it, so such an escape is rewritten in place
// to "\uFFFD" (same length, so byte offsets in messages stay true) before the
// bytes are parsed. Escapes of complete pairs and every raw byte stay as they are.
class SurrogateEscapeRepair final
{
public:
    SurrogateEscapeRepair() = delete;

    // Rewrites the lone surrogate escapes in `data[0, size)` and returns how many
    // leading bytes are final. The rest (fewer than 12 bytes, beginning at a
    // backslash) may be half of an escape and must be given again in front of the
    // next bytes; with `at_end` everything is final. `data` must begin outside any
    // escape: at the start of the text or where an earlier call stopped.
    static std::size_t repair(char* data, std::size_t size, bool at_end);
};
