/*
 * Reduces the text to bit masks, 64 bytes at a time, and follows the brackets outside strings to
 * record where each element begins and ends. scan passes batches of whole blocks to mask_blocks;
 * _scan_block then drops the brackets inside strings and leaves those near the array's own level
 * to _open and _close. Depth, phase, string state and a pending escape carry over from block to
 * block, so blocks have to be scanned in order and once each. UNSUITED is final, and finish must
 * be called for the last partial block and the check of what follows the array.
 */
#include "ArrayElementScanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using BlockMasks = ArrayElementScanner::BlockMasks;

// The masks of `count` consecutive 64-byte blocks. "[" and "{" differ only in bit 5, as do
// "]" and "}", so one comparison after setting that bit finds both.
using MaskBlocks = void (*)(const char* blocks, std::size_t count, BlockMasks* masks);

#if defined(__x86_64__) || defined(__i386__)

// The target attribute lets this function use instructions that the rest of the build does not
// assume, so it may be called only after best_mask_blocks has found them. The loads are unaligned,
// so the text may start at any address.
__attribute__((target("avx512bw"))) void mask_blocks_avx512(const char* blocks, std::size_t count,
                                                            BlockMasks* masks)
{
    const __m512i quote = _mm512_set1_epi8('"');
    const __m512i backslash = _mm512_set1_epi8('\\');
    const __m512i case_bit = _mm512_set1_epi8(0x20);
    const __m512i open_brace = _mm512_set1_epi8('{');
    const __m512i close_brace = _mm512_set1_epi8('}');
    for (std::size_t i = 0; i < count; ++i) {
        const __m512i bytes = _mm512_loadu_si512(blocks + i * 64);
        // Folding turns "[" (0x5B) into "{" (0x7B) and "]" (0x5D) into "}" (0x7D). Quotes and
        // backslashes are compared with the unfolded bytes, since folding would make 0x02 look
        // like a quote (0x22) and turn a backslash (0x5C) into 0x7C.
        const __m512i folded = _mm512_or_si512(bytes, case_bit);
        masks[i].quotes = _mm512_cmpeq_epi8_mask(bytes, quote);
        masks[i].backslashes = _mm512_cmpeq_epi8_mask(bytes, backslash);
        masks[i].opening = _mm512_cmpeq_epi8_mask(folded, open_brace);
        masks[i].closing = _mm512_cmpeq_epi8_mask(folded, close_brace);
    }
}

// Joins two 32-bit results into one mask, so a match in byte 5 of the high half becomes bit 37.
// The cast to 32 bits unsigned comes first because movemask returns an int: a match in byte 31
// makes it negative, and widening it directly would set all the upper bits.
__attribute__((target("avx2"))) std::uint64_t avx2_bits(__m256i low_equal, __m256i high_equal)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_equal)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_equal)))
               << 32;
}

__attribute__((target("avx2"))) void mask_blocks_avx2(const char* blocks, std::size_t count,
                                                      BlockMasks* masks)
{
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i case_bit = _mm256_set1_epi8(0x20);
    const __m256i open_brace = _mm256_set1_epi8('{');
    const __m256i close_brace = _mm256_set1_epi8('}');
    for (std::size_t i = 0; i < count; ++i) {
        const char* block = blocks + i * 64;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const __m256i low_folded = _mm256_or_si256(low, case_bit);
        const __m256i high_folded = _mm256_or_si256(high, case_bit);
        masks[i].quotes = avx2_bits(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
        masks[i].backslashes =
            avx2_bits(_mm256_cmpeq_epi8(low, backslash), _mm256_cmpeq_epi8(high, backslash));
        masks[i].opening = avx2_bits(_mm256_cmpeq_epi8(low_folded, open_brace),
                                     _mm256_cmpeq_epi8(high_folded, open_brace));
        masks[i].closing = avx2_bits(_mm256_cmpeq_epi8(low_folded, close_brace),
                                     _mm256_cmpeq_epi8(high_folded, close_brace));
    }
}

// Builds each mask from four 16-byte parts; a match in byte 3 of part 2 becomes bit 35. The parts
// are combined with OR, so every block starts from fresh, zeroed masks.
void mask_blocks_sse2(const char* blocks, std::size_t count, BlockMasks* masks)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i open_brace = _mm_set1_epi8('{');
    const __m128i close_brace = _mm_set1_epi8('}');
    const auto bits = [](__m128i equal) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(equal)));
    };
    for (std::size_t i = 0; i < count; ++i) {
        BlockMasks block_masks;
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                blocks + i * 64 + static_cast<std::size_t>(part) * 16));
            const __m128i folded = _mm_or_si128(bytes, case_bit);
            const int shift = part * 16;
            block_masks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote)) << shift;
            block_masks.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash)) << shift;
            block_masks.opening |= bits(_mm_cmpeq_epi8(folded, open_brace)) << shift;
            block_masks.closing |= bits(_mm_cmpeq_epi8(folded, close_brace)) << shift;
        }
        masks[i] = block_masks;
    }
}

MaskBlocks best_mask_blocks()
{
    // This runs during static initialisation, so the processor data is set up explicitly before it
    // is queried. The widest version is asked for first, as a processor that has it would also
    // pass the AVX2 test.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw"))
        return mask_blocks_avx512;
    if (__builtin_cpu_supports("avx2"))
        return mask_blocks_avx2;
    return mask_blocks_sse2;
}

#else

// Gives the same masks as the vector versions, one byte at a time. The shifted 1 has to be 64 bits
// wide, because k goes up to 63.
void mask_blocks_portable(const char* blocks, std::size_t count, BlockMasks* masks)
{
    for (std::size_t i = 0; i < count; ++i) {
        BlockMasks block_masks;
        for (int k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            const char c = blocks[i * 64 + static_cast<std::size_t>(k)];
            if (c == '"')
                block_masks.quotes |= bit;
            else if (c == '\\')
                block_masks.backslashes |= bit;
            else if (c == '[' || c == '{')
                block_masks.opening |= bit;
            else if (c == ']' || c == '}')
                block_masks.closing |= bit;
        }
        masks[i] = block_masks;
    }
}

MaskBlocks best_mask_blocks()
{
    return mask_blocks_portable;
}

#endif

// Chosen once, while static objects are initialised; a scan must not run before that.
const MaskBlocks mask_blocks = best_mask_blocks();

// Bit i is set when an odd number of bits at or below i are set.
std::uint64_t prefix_xor(std::uint64_t bits)
{
    // Each step doubles the distance a bit reaches, from 1 up to 64 positions. With quotes at bits
    // 2 and 5 the result has bits 2, 3 and 4 set: the opening quote and the text, without the
    // closing quote.
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// Without a call into the compiler's library, which std::popcount makes on
// processors that the build does not assume to count bits.
std::size_t bit_count(std::uint64_t bits)
{
    // Adds up neighbouring bits in pairs, then in fours, then in bytes; the multiplication gathers
    // all byte sums in the top byte. For 0xFF the steps give 0xAA, 0x44 and 0x08, so 8. The
    // largest sum, 64, still fits in a byte.
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

// Just the four characters that JSON allows; isspace would also take a form feed or vertical tab.
bool is_white_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// An empty range passes, which is what lets "[" be followed directly by "{".
bool only_white_space(const char* text, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i)
        if (!is_white_space(text[i]))
            return false;
    return true;
}

// White space, one comma, white space.
bool is_separator(const char* text, std::size_t begin, std::size_t end)
{
    std::size_t i = begin;
    while (i < end && is_white_space(text[i]))
        ++i;
    if (i == end || text[i] != ',')
        return false;
    return only_white_space(text, i + 1, end);
}

} // namespace

std::uint64_t ArrayElementScanner::_escaped_characters(std::uint64_t backslashes)
{
    // A backslash escapes the byte after it, which may be another backslash;
    // an escaped backslash escapes nothing. Backslashes are rare enough to
    // take one at a time.
    std::uint64_t escaped = 0;
    // The last backslash of the previous block escapes byte 0 of this one. If that byte is a
    // backslash too, it is used up and must not escape anything itself.
    if (m_escape_pending) {
        escaped = 1;
        backslashes &= ~std::uint64_t{1};
    }
    m_escape_pending = false;
    while (backslashes != 0) {
        const int bit = std::countr_zero(backslashes);
        if (bit == 63) {
            m_escape_pending = true;
            break;
        }
        // Marks the byte after the backslash, then clears both bits. With backslashes at bits 3
        // and 4 and a quote at bit 5, bit 4 is escaped and cleared, so the quote still ends its
        // string. A backslash at bit 63 has its partner in the next block and is carried over
        // instead.
        escaped |= std::uint64_t{2} << bit;
        backslashes &= ~(std::uint64_t{3} << bit);
    }
    return escaped;
}

// Reached only for brackets outside any element, since _scan_block counts the deeper ones itself.
// Depth is 1 inside the array and 2 or more inside an element.
void ArrayElementScanner::_open(const char* text, std::size_t at)
{
    switch (m_phase) {
    case Phase::BEFORE_ARRAY:
        // A top-level object is a single conversation: not for this scanner.
        if (text[at] != '[' || !only_white_space(text, 0, at)) {
            m_state = State::UNSUITED;
            return;
        }
        m_phase = Phase::IN_ARRAY;
        m_depth = 1;
        m_gap_begin = at + 1;
        return;
    case Phase::IN_ARRAY:
        if (m_depth == 1) {
            // The gap since the last bracket at this level is read in full, so a number or string
            // standing between elements is caught here, as are a missing comma and a doubled one.
            const bool separated = m_element_count == 0 ? only_white_space(text, m_gap_begin, at)
                                                        : is_separator(text, m_gap_begin, at);
            if (!separated) {
                m_state = State::UNSUITED;
                return;
            }
            m_element_begin = at;
        }
        ++m_depth;
        return;
    case Phase::AFTER_ARRAY:
        m_state = State::UNSUITED;
        return;
    }
}

void ArrayElementScanner::_close(const char* text, std::size_t at, std::vector<Element>& elements)
{
    if (m_phase != Phase::IN_ARRAY) {
        m_state = State::UNSUITED;
        return;
    }
    if (m_depth > 2) {
        --m_depth;
        return;
    }
    if (m_depth == 2) {
        // For `[{"a":1}]` this records begin 1 and end 8. Whether the closing bracket matches the
        // opening one is not compared; an element such as "{]" is left for its parser to refuse.
        elements.push_back({m_element_begin, at + 1});
        ++m_element_count;
        m_gap_begin = at + 1;
        m_depth = 1;
        return;
    }
    // The array itself closes.
    if (text[at] != ']' || m_element_count == 0 || !only_white_space(text, m_gap_begin, at)) {
        m_state = State::UNSUITED;
        return;
    }
    m_phase = Phase::AFTER_ARRAY;
    m_depth = 0;
    m_gap_begin = at + 1;
    m_state = State::ENDED;
}

void ArrayElementScanner::_scan_block(const BlockMasks& masks, const char* text, std::size_t offset,
                                      std::vector<Element>& elements)
{
    // A pending escape needs the call even when this block has no backslash, both to mark byte 0
    // and to clear the flag.
    const std::uint64_t escaped =
        masks.backslashes != 0 || m_escape_pending ? _escaped_characters(masks.backslashes) : 0;
    // Inside a text from its opening quote up to, not including, its closing one.
    const std::uint64_t in_string = prefix_xor(masks.quotes & ~escaped) ^ m_in_string;
    // The arithmetic shift copies bit 63 into every bit: all ones if the block ends inside a
    // string, otherwise zero. XORing that into the next block's result inverts it, so that block
    // starts inside the string.
    m_in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_string) >> 63);
    const std::uint64_t opening = masks.opening & ~in_string;
    const std::uint64_t closing = masks.closing & ~in_string;
    // Deep inside an element, where no closing bracket of the block can come
    // back up to the array's level, only the depth changes.
    const std::size_t closing_count = bit_count(closing);
    // At depth 5 with two closing brackets the depth cannot fall below 3, whatever their order, so
    // no element can end here and counting is enough.
    if (m_phase == Phase::IN_ARRAY && m_depth > closing_count + 2) {
        m_depth = m_depth + bit_count(opening) - closing_count;
        return;
    }
    std::uint64_t brackets = opening | closing;
    // Takes the brackets in text order, lowest bit first. ENDED does not stop the loop: another
    // bracket in the same block still reaches _open or _close, which turns the state into
    // UNSUITED.
    while (brackets != 0 && m_state != State::UNSUITED) {
        const int bit = std::countr_zero(brackets);
        const std::size_t at = offset + static_cast<std::size_t>(bit);
        if ((opening >> bit) & 1) {
            if (m_phase == Phase::IN_ARRAY && m_depth >= 2)
                ++m_depth;
            else
                _open(text, at);
        } else if (m_phase == Phase::IN_ARRAY && m_depth > 2) {
            --m_depth;
        } else {
            _close(text, at, elements);
        }
        brackets &= brackets - 1;
    }
}

// `text` is the start of the whole text, not of the new bytes, because the recorded offsets count
// from there. The gap checks read back to m_gap_begin, which can lie before m_scanned, so those
// bytes have to remain readable.
ArrayElementScanner::State ArrayElementScanner::scan(const char* text, std::size_t end,
                                                     std::vector<Element>& elements)
{
    // Once the array has closed, only the end of the text is left to check.
    constexpr std::size_t BATCH = 32;
    BlockMasks masks[BATCH];
    while (m_state == State::SCANNING && m_scanned + BLOCK_SIZE <= end) {
        // With 200 bytes available this takes 3 blocks and leaves m_scanned at 192; the other 8
        // bytes wait. If the state changes within a batch, its remaining masks are dropped and
        // m_scanned stays just after the block that changed it.
        const std::size_t count = std::min(BATCH, (end - m_scanned) / BLOCK_SIZE);
        mask_blocks(text + m_scanned, count, masks);
        for (std::size_t i = 0; i < count && m_state == State::SCANNING; ++i) {
            _scan_block(masks[i], text, m_scanned, elements);
            m_scanned += BLOCK_SIZE;
        }
    }
    return m_state;
}

ArrayElementScanner::State ArrayElementScanner::finish(const char* text, std::size_t size,
                                                       std::vector<Element>& elements)
{
    // Takes the whole blocks first, so fewer than 64 bytes are left for the padded block if the
    // scan is still going.
    scan(text, size, elements);
    if (m_state == State::SCANNING && m_scanned < size) {
        // The last, partial block, padded with white space, which adds nothing.
        char block[BLOCK_SIZE];
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, text + m_scanned, size - m_scanned);
        BlockMasks masks;
        mask_blocks(block, 1, &masks);
        // The real bytes come first in the padded block, so bit positions still give offsets in
        // the text, and the original text is passed for the gap checks.
        _scan_block(masks, text, m_scanned, elements);
        m_scanned = size;
    }
    // Anything other than a bracket after the array is noticed only here, as in "[{}] x". The
    // check starts right after the closing bracket and includes bytes that scan never reached.
    if (m_state == State::ENDED && !only_white_space(text, m_gap_begin, size))
        m_state = State::UNSUITED;
    if (m_state == State::SCANNING)
        m_state = State::UNSUITED; // the array never closed
    return m_state;
}
