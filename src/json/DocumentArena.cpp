#include "DocumentArena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

// Each block is a mapping of its own, whose pages become resident only when
// the parser writes them: the unused end of each thread's last block costs
// address space, not memory, so a small export stays small with large blocks
// too, and few blocks mean few calls that map memory, which stall every
// thread that touches a fresh page meanwhile. Mappings rather than heap
// memory because the heap keeps what is freed for later use: a document that
// goes (the copies that a merge drops) would stay resident; a mapping goes
// back to the system with it.
constexpr std::size_t BLOCK_SIZE = std::size_t{8} << 20;

} // namespace

DocumentArena::DocumentArena(const DocumentMemory& family) : m_family(family) {}

DocumentArena::~DocumentArena()
{
    while (m_last_block != nullptr) {
        Block* const previous = m_last_block->previous;
        ::munmap(m_last_block, m_last_block->size);
        m_last_block = previous;
    }
}

void DocumentArena::forget_texts()
{
    m_announced = false;
    m_texts.reset();
}

void* DocumentArena::do_allocate(std::size_t size, std::size_t alignment)
{
    if (m_announced)
        return _allocate_announced(size, alignment);
    return _allocate(size, alignment);
}

void* DocumentArena::_allocate_announced(std::size_t size, std::size_t alignment)
{
    m_announced = false;
    if (m_announced_match.memory != nullptr) {
        if (m_announced_match.size == size && m_announced_match.alignment == alignment)
            return m_announced_match.memory;
        // Another size for the same contents: the memory is not the same.
        return _allocate(size, alignment);
    }
    void* const memory = _allocate(size, alignment);
    m_announced_table->remember(m_announced_text, m_announced_hash, {memory, size, alignment});
    return memory;
}

void* DocumentArena::_allocate(std::size_t size, std::size_t alignment)
{
    const auto next = reinterpret_cast<std::uintptr_t>(m_next);
    const std::uintptr_t aligned = (next + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (m_next != nullptr && aligned + size <= reinterpret_cast<std::uintptr_t>(m_end)) {
        m_next = reinterpret_cast<char*>(aligned + size);
        return reinterpret_cast<void*>(aligned);
    }
    return _allocate_from_new_block(size, alignment);
}

void* DocumentArena::_allocate_from_new_block(std::size_t size, std::size_t alignment)
{
    constexpr std::size_t HEADER =
        alignof(std::max_align_t) > sizeof(Block) ? alignof(std::max_align_t) : sizeof(Block);
    const std::size_t needed = HEADER + size + alignment;
    if (needed < size)
        throw std::bad_alloc();
    const std::size_t block_size = std::max(BLOCK_SIZE, needed);
    void* const memory =
        ::mmap(nullptr, block_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    auto* block = static_cast<Block*>(memory);
    block->previous = m_last_block;
    block->size = block_size;
    m_last_block = block;
    m_next = reinterpret_cast<char*>(block) + HEADER;
    m_end = reinterpret_cast<char*>(block) + block_size;
    return _allocate(size, alignment);
}

bool DocumentArena::do_is_equal(const boost::json::memory_resource& other) const noexcept
{
    if (this == &other)
        return true;
    const auto* arena = dynamic_cast<const DocumentArena*>(&other);
    return arena != nullptr && &arena->m_family == &m_family;
}

DocumentMemory::DocumentMemory()
{
    m_arenas.emplace_back(*this);
}

DocumentArena& DocumentMemory::add_arena()
{
    const std::lock_guard lock(m_mutex);
    return m_arenas.emplace_back(*this);
}
