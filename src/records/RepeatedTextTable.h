#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// The allocations that one thread made lately for keys and texts of a tree,
// by their contents, so that a key or text that comes again can be given the
// same memory. An export repeats the same few dozen keys in every message and
// the same identifiers and status texts in every node: kept once, a parsed
// export needs a fifth less memory. It remembers a bounded number of texts
// and forgets all of them when it is full, so it stays small whatever the
// export; what it forgets is only allocated anew.
//
// Looking up runs once for almost every key of an export, so it is inline
// and reads the bytes of a text in whole words.
class RepeatedTextTable final
{
public:
    struct Allocation
    {
        void* memory = nullptr;
        std::size_t size = 0;
        std::size_t alignment = 0;
    };

    // Texts up to this many bytes, allocations up to 4 GB with an alignment
    // below 256; others are not remembered.
    static constexpr std::size_t LONGEST_TEXT = 64;

    RepeatedTextTable();

    static std::uint64_t hash(std::string_view text);

    // The allocation made for `text` (whose hash() is `hash`); its memory is
    // nullptr when there is none.
    Allocation find(std::string_view text, std::uint64_t hash) const;
    void remember(std::string_view text, std::uint64_t hash, const Allocation& allocation);

private:
    struct Slot
    {
        void* memory;
        std::uint32_t size;
        std::uint32_t text_offset;
        std::uint8_t alignment;
        std::uint8_t text_size;
    };

    // Sixteen bits of the hash, never 0.
    static std::uint16_t _tag(std::uint64_t hash)
    {
        return static_cast<std::uint16_t>(hash >> 48) | 1;
    }
    static std::uint64_t _word(const char* bytes)
    {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static std::uint32_t _half_word(const char* bytes)
    {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static std::uint64_t _mixed(std::uint64_t state, std::uint64_t word)
    {
        state = (state ^ word) * 0x9E3779B97F4A7C15u;
        return state ^ (state >> 29);
    }
    // Equal bytes, `size` at most LONGEST_TEXT.
    static bool _same(const char* a, const char* b, std::size_t size);
    void _forget_all();

    // A tag of each slot's hash apart from the slots, so that looking up
    // mostly reads one small array that stays in the first-level cache; 0
    // marks a free slot.
    std::vector<std::uint16_t> m_tags; // a power of two, at most half of them in use
    // Left uninitialised: a slot is read only once its tag is set, and the
    // pages of slots never used cost no memory.
    std::unique_ptr<Slot[]> m_slots;
    std::vector<char> m_texts; // the contents of the remembered texts
    std::size_t m_used = 0;
};

inline std::uint64_t RepeatedTextTable::hash(std::string_view text)
{
    const char* bytes = text.data();
    const std::size_t size = text.size();
    const std::uint64_t state = _mixed(0, size);
    if (size >= 8) {
        std::uint64_t words = state;
        for (std::size_t at = 0; at + 8 < size; at += 8)
            words = _mixed(words, _word(bytes + at));
        // The last eight bytes, overlapping the word before.
        return _mixed(words, _word(bytes + size - 8));
    }
    if (size >= 4) {
        // Two overlapping halves cover every byte.
        return _mixed(state, _half_word(bytes) |
                                 static_cast<std::uint64_t>(_half_word(bytes + size - 4)) << 32);
    }
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i)
        word = word << 8 | static_cast<unsigned char>(bytes[i]);
    return _mixed(state, word);
}

inline bool RepeatedTextTable::_same(const char* a, const char* b, std::size_t size)
{
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8)
            if (_word(a + at) != _word(b + at))
                return false;
        return _word(a + size - 8) == _word(b + size - 8);
    }
    if (size >= 4)
        return _half_word(a) == _half_word(b) &&
               _half_word(a + size - 4) == _half_word(b + size - 4);
    for (std::size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

inline RepeatedTextTable::Allocation RepeatedTextTable::find(std::string_view text,
                                                             std::uint64_t hash) const
{
    const std::uint16_t tag = _tag(hash);
    const std::size_t mask = m_tags.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint16_t found = m_tags[i];
        if (found == 0)
            return {};
        if (found != tag)
            continue;
        const Slot& slot = m_slots[i];
        if (slot.text_size == text.size() &&
            _same(m_texts.data() + slot.text_offset, text.data(), text.size()))
            return Allocation{slot.memory, slot.size, slot.alignment};
    }
}
