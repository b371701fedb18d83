/*
 * Maps a text's buffer in whole pages and gives pages back with madvise(), while the mapping
 * itself stays until the destructor. Page borders are rounded so that no page is dropped that also
 * holds bytes still needed.
 */
#include "ExportText.h"

#include "SliceThreads.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t page_size()
{
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Each thread makes at least this much resident: a thread costs more than
// the faults of a smaller share.
constexpr std::size_t SMALLEST_SHARE = std::size_t{8} << 20;

} // namespace

ExportText::ExportText(std::size_t size, std::size_t spare) : m_size(size), m_spare(spare)
{
    const std::size_t page = page_size();
    // Rounded up to whole pages: with pages of 4096 bytes, 5000 bytes take 8192.
    m_mapped = (size + spare + page - 1) / page * page;
    // An empty text still gets one page, since mmap() refuses a length of zero.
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

// Must run before the text is written, because it puts a zero in the first byte of each page.
void ExportText::make_resident(int threads)
{
    const std::size_t page = page_size();
    const std::size_t pages = m_mapped / page;
    const std::size_t shares = std::clamp<std::size_t>(
        m_mapped / SMALLEST_SHARE, 1, static_cast<std::size_t>(std::max(threads, 1)));
    const auto touch = [this, page, pages, shares](std::size_t share) {
        // Writing a zero changes nothing: a fresh page reads as zeros.
        for (std::size_t i = pages * share / shares; i < pages * (share + 1) / shares; ++i)
            *static_cast<volatile char*>(m_data + i * page) = 0;
    };
    SliceThreads::run(shares, touch);
}

void ExportText::release_spare()
{
    const std::size_t page = page_size();
    const std::size_t first = (m_size + page - 1) / page * page;
    if (first < m_mapped)
        ::madvise(m_data + first, m_mapped - first, MADV_DONTNEED);
    m_spare = 0;
}

void ExportText::release(std::size_t begin, std::size_t end, std::size_t from, std::size_t to)
{
    const std::size_t page = page_size();
    // Only pages wholly between begin and end go, while from and to widen to page borders: with
    // 4096-byte pages, 5000 to 20000 limited to 9000 to 10000 gives back 8192 to 12288.
    const std::size_t first = std::max((begin + page - 1) / page, from / page) * page;
    const std::size_t last = std::min(end / page, (to + page - 1) / page) * page;
    if (first < last)
        ::madvise(m_data + first, last - first, MADV_DONTNEED);
}
