#pragma once

#include <boost/json/memory_resource.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <QtGlobal>

class DocumentMemory;

// One thread's share of a parsed document's memory: a monotonic resource
// (deallocation does nothing; everything goes when the document goes) that
// only its own thread allocates from, so threads that parse records side by
// side never wait for each other. Every arena of one DocumentMemory counts as
// equal to the others, which lets a value parsed into one arena move into a
// container of another without being copied.
class DocumentArena final : public boost::json::memory_resource
{
public:
    explicit DocumentArena(const DocumentMemory& family);
    ~DocumentArena() override;
    Q_DISABLE_COPY_MOVE(DocumentArena)

private:
    void* do_allocate(std::size_t size, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override;

    void* _allocate_from_new_block(std::size_t size, std::size_t alignment);

    struct Block
    {
        Block* previous;
    };

    const DocumentMemory& m_family;
    Block* m_last_block = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::size_t m_next_block_size;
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
