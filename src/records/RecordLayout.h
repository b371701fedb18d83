#pragma once

#include <cstdint>
#include <cstring>

// How a RecordStore lays out its values. A value is one Slot of eight bytes:
// its kind in the low four bits of `head`, a size in the other 28, and 32 bits
// of payload, which hold the value itself where it fits (null, booleans,
// integers of 32 bits, doubles whose low 32 bits are zero, texts of up to
// four bytes) and otherwise an offset into the store: into its bytes for
// texts and wider numbers, into its elements or members for arrays and
// objects. Sizes that do not fit 28 bits, and the hash of a large object,
// are kept in the bytes, behind an offset.
namespace record_layout {

enum class Kind : std::uint8_t
{
    NULL_VALUE,
    FALSE_VALUE,
    TRUE_VALUE,
    SMALL_INT,      // payload: the int64's value, which fits 32 bits
    INT64,          // payload: offset of 8 bytes
    UINT64,         // payload: offset of 8 bytes (above INT64_MAX only)
    DOUBLE_HIGH,    // payload: the high 32 bits of the double; the low ones are zero
    DOUBLE,         // payload: offset of 8 bytes
    SHORT_TEXT,     // size: length (up to 4); payload: the bytes
    TEXT,           // size: length; payload: offset of the bytes
    LONG_TEXT,      // payload: offset of a 32-bit length and the bytes
    ARRAY,          // size: count; payload: index of the first element
    LONG_ARRAY,     // payload: offset of a 32-bit first element and count
    OBJECT,         // size: count; payload: index of the first member
    INDEXED_OBJECT, // payload: offset of an ObjectIndex header and its buckets
    SLICED_ARRAY    // a document's top-level array, its elements in several stores
};

inline constexpr std::uint32_t KIND_BITS = 4;
inline constexpr std::uint32_t LARGEST_INLINE_SIZE = (std::uint32_t{1} << (32 - KIND_BITS)) - 1;
inline constexpr std::uint32_t SHORT_TEXT_SIZE = 4;

struct Slot
{
    std::uint32_t head = 0;
    std::uint32_t payload = 0;

    Kind kind() const { return static_cast<Kind>(head & ((1u << KIND_BITS) - 1)); }
    std::uint32_t size() const { return head >> KIND_BITS; }
    static Slot make(Kind kind, std::uint32_t size, std::uint32_t payload)
    {
        return Slot{static_cast<std::uint32_t>(kind) | size << KIND_BITS, payload};
    }
};

// A key with the high bit clear is a RecordKeys id; with it set, the other
// 31 bits are the offset in the store's bytes of a 32-bit length and the key.
inline constexpr std::uint32_t LOCAL_KEY = std::uint32_t{1} << 31;

struct Member
{
    Slot value;
    std::uint32_t key = 0;
};

// In front of the buckets of a large object: each bucket holds a member's
// place in the object plus one (0: empty), found by the key's hash.
struct ObjectIndex
{
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t mask; // the number of buckets less one, a power of two less one
};

// Where the values of one root end in each of a store's arrays: a root's
// values lie between the ends of the root before it and its own.
struct RootEnd
{
    std::uint32_t elements;
    std::uint32_t members;
    std::uint32_t bytes;
};

// An object with more members than this is found through a hash.
inline constexpr std::uint32_t LARGEST_SCANNED_OBJECT = 16;

template <typename T> T read_at(const char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace record_layout
