/*
 * Holds text in a private anonymous memory mapping, whose pages can be handed back from the front
 * while the rest stays in use.
 */
#include "ExportText.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t page_size()
{
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

ExportText::ExportText(std::size_t size) : m_size(size)
{
    const std::size_t page = page_size();
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    m_mapped = (size + page - 1) / page * page;
    if (m_mapped == 0)
        m_mapped = page;
    void* mapping =
        ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char*>(mapping);
}

ExportText::~ExportText()
{
    ::munmap(m_data, m_mapped);
}

void ExportText::release_below(std::size_t offset)
{
    const std::size_t page = page_size();
    // Rounds down, so the page containing the offset is kept: 10000 gives 8192.
    const std::size_t end = offset / page * page;
    if (end <= m_released)
        return;
    ::madvise(m_data + m_released, end - m_released, MADV_DONTNEED);
    m_released = end;
}
