#pragma once

#include "RepeatedTextTable.h"

#include <boost/json/memory_resource.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <QtGlobal>
#include <string_view>

class DocumentMemory;

// One thread's share of a parsed document's memory: a monotonic resource
// (deallocation does nothing; everything goes when the document goes) that
// only its own thread allocates from, so threads that parse records side by
// side never wait for each other. Every arena of one DocumentMemory counts as
// equal to the others, which lets a value parsed into one arena move into a
// container of another without being copied.
//
// The thread may announce that its next allocation is for a given key or text
// (ElementParser does). When an earlier allocation for the same key or text,
// of the same size, is still remembered, the arena hands that memory out
// again: it already holds exactly the bytes that the caller writes into it,
// since the parser builds a key or text from its contents alone. Several
// values then share one key's or text's bytes, which nothing ever changes.
class DocumentArena final : public boost::json::memory_resource
{
public:
    enum class TextKind
    {
        KEY,
        STRING
    };

    explicit DocumentArena(const DocumentMemory& family);
    ~DocumentArena() override;
    Q_DISABLE_COPY_MOVE(DocumentArena)

    // The next allocation, if it comes before announce_nothing(), is for
    // `text` as a `kind`; `text` (at most RepeatedTextTable::LONGEST_TEXT
    // bytes) must stay valid until then. The caller vouches that whoever
    // makes that allocation fills it with bytes that follow from the kind
    // and the contents alone, as Boost.JSON does for a key or a text given
    // whole; for anything else, sharing would let one value overwrite another.
    void announce(TextKind kind, std::string_view text)
    {
        if (m_texts == nullptr)
            m_texts = std::make_unique<Texts>();
        m_announced = true;
        m_announced_table = kind == TextKind::KEY ? &m_texts->keys : &m_texts->strings;
        m_announced_text = text;
        m_announced_hash = RepeatedTextTable::hash(text);
        m_announced_match = m_announced_table->find(text, m_announced_hash);
    }
    void announce_nothing() { m_announced = false; }
    // Drops what the arena remembers of its allocations (the parse is over).
    void forget_texts();

private:
    void* do_allocate(std::size_t size, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override;

    void* _allocate(std::size_t size, std::size_t alignment);
    void* _allocate_announced(std::size_t size, std::size_t alignment);
    void* _allocate_from_new_block(std::size_t size, std::size_t alignment);

    struct Block
    {
        Block* previous;
        std::size_t size; // of the whole mapping
    };

    const DocumentMemory& m_family;
    Block* m_last_block = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;

    // Keys and texts apart: a few dozen keys come again and again, while
    // most texts (identifiers) come a few times close together.
    struct Texts
    {
        RepeatedTextTable keys;
        RepeatedTextTable strings;
    };
    std::unique_ptr<Texts> m_texts; // made at the first announcement
    bool m_announced = false;
    RepeatedTextTable* m_announced_table = nullptr;
    std::string_view m_announced_text;
    std::uint64_t m_announced_hash = 0;
    RepeatedTextTable::Allocation m_announced_match;
};

// The arenas of one document: the first serves the thread that builds the
// document, and each thread that parses part of it takes one more.
class DocumentMemory final
{
public:
    DocumentMemory();
    Q_DISABLE_COPY_MOVE(DocumentMemory)

    DocumentArena& main_arena() { return m_arenas.front(); }
    // A new arena for one more thread; safe to call from several threads.
    DocumentArena& add_arena();

private:
    std::mutex m_mutex;
    std::deque<DocumentArena> m_arenas; // a deque never moves its elements
};

template <> struct boost::json::is_deallocate_trivial<DocumentArena>
{
    static constexpr bool value = true;
};
