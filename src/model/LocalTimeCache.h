#pragma once

#include "LocalTimestamp.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <RecordView.h>

// Reads time values exactly as LocalTimestamp::read does, at a fraction of
// the cost where many numbers lie close together in time, as the messages of
// one conversation do. The C library's conversion to local time takes a lock
// that all threads share and searches the zone's transitions on every call;
// this asks it about the first and the last second of an hour only, and when
// both have the same offset from UTC and the clock times it gives are those
// of that offset, it takes every second of that hour by arithmetic. That
// rests on one assumption: no zone changes its offset twice within one hour.
// A zone with leap seconds fails the check and is asked about every value.
//
// One cache per thread: it keeps the hours it has seen, without a lock.
class LocalTimeCache final
{
public:
    std::optional<LocalTimestamp> read(RecordView value);

private:
    struct Hour
    {
        std::int64_t hour = std::numeric_limits<std::int64_t>::min();
        // The offset of the whole hour, or nothing when it has none.
        std::optional<int> offset;
    };

    const Hour& hour_of(std::int64_t seconds);

    static constexpr std::size_t HOURS = 64;
    std::array<Hour, HOURS> m_hours{};
};
