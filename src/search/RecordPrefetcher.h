#pragma once

#include <RecordView.h>
#include <cstddef>
#include <cstdint>

// Brings the next conversation record into the cache while the search tests
// the current one. The test follows pointers from node to message to text,
// each load waiting for the one before, and runs several times faster over
// memory that is already close. The parser allocates a record's members in
// the order of the file, from its first key to its own member table, which
// comes last, so that span holds the record (keys and short texts that repeat
// an earlier record's share that record's memory and lie before it, already
// fetched or close at hand). It is asked for a share
// at a time between the current record's messages: asked for all at once
// (two thousand cache lines for a typical record), the requests overflow
// what the processor keeps in flight, and a walk right behind them gained
// a third where spreading them gains two thirds. Only a hint: for any other
// layout it costs time, never a result (a prefetch never faults, so a span
// across blocks of memory does no harm).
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
    std::uintptr_t m_next = 0;
    std::uintptr_t m_end = 0;
};
