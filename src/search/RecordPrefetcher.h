#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <RecordView.h>

// Brings the next conversation record into the cache while the search tests
// the current one. The test follows a record from its mapping to a node, a
// message, its parts and a text, each load waiting for the one before, and
// runs much faster over memory that is already close. A record lies in three
// runs of its store: its members, its elements and its bytes (texts, keys,
// wide numbers and the hashes of large objects), each in file order and
// ending with the record's own table; RecordView::extent() finds them from a
// few tables, without walking the record (a walk waits for the same loads
// that the test waits for, and made the search slower than no fetching at
// all). They are asked for a share at a time between the current record's
// messages: asked for all at once (well over a thousand cache lines for a
// typical record), the requests overflow what the processor keeps in
// flight. Only a hint: where the extent misses or takes in a little, it
// costs time, never a result (a prefetch never faults).
class RecordPrefetcher final
{
public:
    RecordPrefetcher() = default;

    // The record to fetch next; what was left of the one before is dropped.
    void start(RecordView record);

    // Asks for one of `shares` equal parts of what is left; 0 counts as 1.
    void fetch_share(std::size_t shares);
    void fetch_rest() { fetch_share(1); }

private:
    struct Span
    {
        std::uintptr_t next = 0;
        std::uintptr_t end = 0;
    };
    // The elements, members and bytes, each fetched from its beginning.
    std::array<Span, 3> m_spans;
};
