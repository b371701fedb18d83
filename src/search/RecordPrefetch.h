#pragma once

#include <boost/json/fwd.hpp>

// Brings a parsed conversation record into the cache before a search walks
// it. The walk follows pointers from node to message to text, each load
// waiting for the one before; it runs several times faster over memory that
// is already close. The parser allocates a record's members in the order of
// the file, from its first key to its own member table, which comes last, so
// that span holds the whole record: fetched in one stream, it arrives at
// the memory's full pace. Only a hint: any other layout costs time, never a
// result.
class RecordPrefetch final
{
public:
    RecordPrefetch() = delete;

    static void prefetch(const boost::json::value& record);
};
