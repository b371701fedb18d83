#include "RecordPrefetcher.h"

#include <algorithm>
#include <span>

namespace {

constexpr std::uintptr_t CACHE_LINE = 64;
// About half of a core's second-level cache: of a larger record the rest
// would push out its own beginning before the test reaches it.
constexpr std::size_t MOST_BYTES = std::size_t{512} << 10;

} // namespace

void RecordPrefetcher::start(RecordView record)
{
    m_spans = {};
    // A conversation is an object; anything else is left to the test.
    if (!record.is_object() || record.empty())
        return;
    const RecordExtent extent = record.extent();
    const std::array<std::span<const std::byte>, 3> parts = {extent.elements, extent.members,
                                                             extent.bytes};
    std::size_t total = 0;
    for (const std::span<const std::byte> part : parts)
        total += part.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty())
            continue;
        // Of a record too large for the cache, the beginning of each part,
        // where the test starts.
        const std::size_t size =
            total <= MOST_BYTES ? parts[i].size()
                                : static_cast<std::size_t>(static_cast<double>(parts[i].size()) *
                                                           MOST_BYTES / static_cast<double>(total));
        const auto begin = reinterpret_cast<std::uintptr_t>(parts[i].data());
        m_spans[i] = {begin & ~(CACHE_LINE - 1), begin + size};
    }
}

void RecordPrefetcher::fetch_share(std::size_t shares)
{
    shares = std::max<std::size_t>(shares, 1);
    for (Span& span : m_spans) {
        const std::uintptr_t lines =
            span.next < span.end ? (span.end - span.next + CACHE_LINE - 1) / CACHE_LINE : 0;
        const std::uintptr_t count = (lines + shares - 1) / shares;
        for (std::uintptr_t i = 0; i < count; ++i, span.next += CACHE_LINE) {
            // Into the second-level cache: the first is too small to hold a
            // record, and the test then finds it one level away.
            __builtin_prefetch(reinterpret_cast<const void*>(span.next), 0, 2);
        }
    }
}
