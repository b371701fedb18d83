#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <QtGlobal>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The member keys of one load, each kept once and known by a number, so that
// records compare keys as numbers and hold four bytes per key. Only keys up to
// LONGEST_KEY bytes are kept here: longer ones are identifiers (the node ids
// that key a conversation's mapping) that never repeat, and stay in the store
// of the record that holds them.
//
// Threads that parse side by side add keys at once (intern() locks); every
// other call reads, and is safe once the load is over.
class RecordKeys final
{
public:
    using Id = std::uint32_t;
    static constexpr std::size_t LONGEST_KEY = 32;

    RecordKeys() = default;
    Q_DISABLE_COPY_MOVE(RecordKeys)

    static std::uint64_t hash(std::string_view text);

    // The number of `text` (at most LONGEST_KEY bytes), given a new one the
    // first time; `hash` is hash(text). The text the number stands for stays
    // where it is as long as the keys do.
    struct Interned
    {
        Id id;
        std::string_view text;
    };
    Interned intern(std::string_view text, std::uint64_t hash);

    // The number of `text`, if some record has it as a key.
    std::optional<Id> find(std::string_view text) const;
    std::string_view text(Id id) const { return m_entries[id].text; }
    std::uint64_t hash_of(Id id) const { return m_entries[id].hash; }
    std::size_t size() const { return m_entries.size(); }
    // Bytes held, for the figures of where memory goes.
    std::size_t memory_size() const;

private:
    struct Entry
    {
        std::string_view text;
        std::uint64_t hash;
    };
    struct Hash
    {
        std::size_t operator()(std::string_view text) const
        {
            return static_cast<std::size_t>(RecordKeys::hash(text));
        }
    };

    mutable std::mutex m_mutex;
    std::deque<std::string> m_texts; // never moves its elements
    std::vector<Entry> m_entries;
    std::unordered_map<std::string_view, Id, Hash> m_ids;
};
