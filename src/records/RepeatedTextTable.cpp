/*
 * Stores allocations by text in an open-addressed table with linear probing, which find() reads. A
 * tag, a slot and the text's bytes are written together, and a full table is emptied at once, so
 * no single entry is ever removed from a probe run.
 */
#include "RepeatedTextTable.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Enough for the distinct keys and identifiers of several conversations; a
// table of this size (and its texts) fits a core's second-level cache.
constexpr std::size_t SLOT_COUNT = 4096;
constexpr std::size_t MOST_USED = SLOT_COUNT / 2;

} // namespace

RepeatedTextTable::RepeatedTextTable()
    : m_tags(SLOT_COUNT, 0), m_slots(std::make_unique_for_overwrite<Slot[]>(SLOT_COUNT))
{
    m_texts.reserve(MOST_USED * 32);
}

void RepeatedTextTable::remember(std::string_view text, std::uint64_t hash,
                                 const Allocation& allocation)
{
    if (text.size() > LONGEST_TEXT || allocation.size > std::numeric_limits<std::uint32_t>::max() ||
        allocation.alignment > 255)
        return;
    // Half the tags stay 0, so the probe loops here and in find() reach a free slot and end.
    if (m_used == MOST_USED)
        _forget_all();
    const std::size_t mask = m_tags.size() - 1;
    std::size_t i = hash & mask;
    while (m_tags[i] != 0)
        i = (i + 1) & mask;
    m_tags[i] = _tag(hash);
    Slot& slot = m_slots[i];
    slot.memory = allocation.memory;
    slot.size = static_cast<std::uint32_t>(allocation.size);
    // An offset outlives a reallocation of m_texts, where a pointer would dangle.
    slot.text_offset = static_cast<std::uint32_t>(m_texts.size());
    slot.alignment = static_cast<std::uint8_t>(allocation.alignment);
    slot.text_size = static_cast<std::uint8_t>(text.size());
    m_texts.insert(m_texts.end(), text.begin(), text.end());
    ++m_used;
}

void RepeatedTextTable::_forget_all()
{
    std::fill(m_tags.begin(), m_tags.end(), 0);
    m_texts.clear();
    m_used = 0;
}
