#include "RecordPrefetcher.h"

#include <algorithm>
#include <boost/json/value.hpp>

namespace {

constexpr std::uintptr_t CACHE_LINE = 64;
// About half of a core's second-level cache: of a larger record the rest
// would push out its own beginning before the test reaches it.
constexpr std::uintptr_t MOST_BYTES = std::uintptr_t{512} << 10;

} // namespace

void RecordPrefetcher::start(const boost::json::value& record)
{
    m_next = m_end = 0;
    if (!record.is_object() || record.get_object().empty()) {
        return;
    }
    const boost::json::object& members = record.get_object();
    const auto first = reinterpret_cast<std::uintptr_t>(members.begin()->key().data());
    const auto last = reinterpret_cast<std::uintptr_t>(members.end());
    // Members from different blocks of memory give no span.
    if (last <= first) {
        return;
    }
    m_next = first & ~(CACHE_LINE - 1);
    m_end = std::min(last, first + MOST_BYTES);
}

void RecordPrefetcher::fetch_share(std::size_t shares)
{
    const std::uintptr_t lines =
        m_next < m_end ? (m_end - m_next + CACHE_LINE - 1) / CACHE_LINE : 0;
    const std::uintptr_t count =
        (lines + std::max<std::size_t>(shares, 1) - 1) / std::max<std::size_t>(shares, 1);
    for (std::uintptr_t i = 0; i < count; ++i, m_next += CACHE_LINE) {
        // Into the second-level cache: the first is too small to hold a
        // record, and the test then finds it one level away.
        __builtin_prefetch(reinterpret_cast<const void*>(m_next), 0, 2);
    }
}
