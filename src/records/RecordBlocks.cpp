#include "RecordBlocks.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A mapping serves many stores (a parse on all cores makes one store per
// quarter of a megabyte or so); what a mapping's last store leaves of it is
// never touched, so it takes no memory.
constexpr std::size_t MAPPING_SIZE = std::size_t{8} << 20;
constexpr std::size_t CACHE_LINE = 64;

} // namespace

RecordBlocks::~RecordBlocks()
{
    for (const Mapping& mapping : m_mappings)
        ::munmap(mapping.data, mapping.size);
}

char* RecordBlocks::allocate(std::size_t size)
{
    // Blocks of different threads never share a cache line.
    size = std::max<std::size_t>((size + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE, CACHE_LINE);
    const std::lock_guard lock(m_mutex);
    if (static_cast<std::size_t>(m_end - m_next) < size) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t mapped = std::max(MAPPING_SIZE, (size + page - 1) / page * page);
        void* data =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        m_mappings.push_back({static_cast<char*>(data), mapped});
        m_next = static_cast<char*>(data);
        m_end = m_next + mapped;
    }
    char* const block = m_next;
    m_next += size;
    return block;
}
