/*
 * Numbers keys in the order they arrive: an id is the key's index in `m_entries`, and `m_ids`
 * leads from the text back to the id. Both hold views into `m_texts`, a deque whose strings stay
 * put as it grows.
 */
#include "RecordKeys.h"

#include <RepeatedTextTable.h>

std::uint64_t RecordKeys::hash(std::string_view text)
{
    return RepeatedTextTable::hash(text);
}

RecordKeys::Interned RecordKeys::intern(std::string_view text, std::uint64_t hash)
{
    const std::lock_guard lock(m_mutex);
    // Looked up under the lock, so two threads that bring the same new key get one number.
    if (const auto found = m_ids.find(text); found != m_ids.end())
        return {found->second, m_entries[found->second].text};
    const std::string_view kept = m_texts.emplace_back(text);
    const auto id = static_cast<Id>(m_entries.size());
    m_entries.push_back({kept, hash});
    m_ids.emplace(kept, id);
    return {id, kept};
}

std::optional<RecordKeys::Id> RecordKeys::find(std::string_view text) const
{
    // Longer keys are not numbered, so they need no hashing.
    if (text.size() > LONGEST_KEY)
        return std::nullopt;
    const auto found = m_ids.find(text);
    if (found == m_ids.end())
        return std::nullopt;
    return found->second;
}

std::size_t RecordKeys::memory_size() const
{
    std::size_t bytes = m_entries.capacity() * sizeof(Entry) +
                        m_ids.size() * (sizeof(std::string_view) + sizeof(Id) + 2 * sizeof(void*)) +
                        m_ids.bucket_count() * sizeof(void*);
    for (const std::string& text : m_texts)
        bytes += sizeof(std::string) + (text.size() > 15 ? text.size() + 1 : 0);
    return bytes;
}
