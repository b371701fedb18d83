#include "RecordPrefetch.h"

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t CACHE_LINE = 64;
// About half of a core's second-level cache: a larger record would push out
// its own beginning before the walk reaches it, so only that much of it is
// fetched ahead.
constexpr std::size_t MOST_BYTES = std::size_t{512} << 10;

} // namespace

void RecordPrefetch::prefetch(const boost::json::value& record)
{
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
    const std::uintptr_t end = last - first > MOST_BYTES ? first + MOST_BYTES : last;
    for (std::uintptr_t line = first & ~(CACHE_LINE - 1); line < end; line += CACHE_LINE) {
        // Into the second-level cache: the first level is too small to hold
        // a record, and the walk then finds it one level away.
        __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 2);
    }
}
