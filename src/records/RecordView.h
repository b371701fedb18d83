#pragma once

#include "RecordLayout.h"

#include <boost/json/kind.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

class RecordStore;
struct RecordMember;
struct RecordExtent;

// One value of a RecordStore, or no value at all (what a lookup gives for a
// member that is not there): what the program reads of a record. Sixteen
// bytes, copied freely; valid while its store is. Numbers come as the
// parser made them: integers that fit int64 as int64, larger ones as
// uint64, any other number as a double.
class RecordView final
{
public:
    RecordView() = default;
    RecordView(const RecordStore* store, const record_layout::Slot* slot)
        : m_store(store), m_slot(slot)
    {}

    explicit operator bool() const { return m_store != nullptr; }
    // The very same value of the same store (not merely an equal one).
    bool operator==(const RecordView& other) const
    {
        return m_store == other.m_store && m_slot == other.m_slot;
    }
    // A missing value reads as null.
    boost::json::kind kind() const;

    bool is_null() const { return kind() == boost::json::kind::null; }
    bool is_bool() const { return kind() == boost::json::kind::bool_; }
    bool is_int64() const { return kind() == boost::json::kind::int64; }
    bool is_uint64() const { return kind() == boost::json::kind::uint64; }
    bool is_double() const { return kind() == boost::json::kind::double_; }
    bool is_number() const { return is_int64() || is_uint64() || is_double(); }
    bool is_string() const { return kind() == boost::json::kind::string; }
    bool is_array() const { return kind() == boost::json::kind::array; }
    bool is_object() const { return kind() == boost::json::kind::object; }

    std::optional<bool> if_bool() const;
    std::optional<std::int64_t> if_int64() const;
    std::optional<std::uint64_t> if_uint64() const;
    std::optional<double> if_double() const;
    std::optional<std::string_view> if_string() const;
    // The text, or an empty one for anything else.
    std::string_view as_string() const { return if_string().value_or(std::string_view()); }
    // This value if it is an object (an array), else no value.
    RecordView if_object() const { return is_object() ? *this : RecordView(); }
    RecordView if_array() const { return is_array() ? *this : RecordView(); }

    // Elements of an array, members of an object; 0 for anything else.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The element at `index` of an array (below size()).
    RecordView at(std::size_t index) const;
    // The member at `index` of an object (below size()), in file order.
    RecordMember member_at(std::size_t index) const;
    // The value of the member named `key`, or no value (also when this is
    // no object).
    RecordView find(std::string_view key) const;
    bool contains(std::string_view key) const { return static_cast<bool>(find(key)); }

    // Where the store keeps this value and what it holds, for a hint to the
    // cache; found from a few of its tables, not by a walk (see RecordExtent).
    RecordExtent extent() const;

    template <typename Item> class Iterator;
    template <typename Item> class Range;
    Range<RecordView> elements() const;
    Range<RecordMember> members() const;

private:
    struct Container
    {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        // Of a hashed object: its buckets, a power of two of them (mask + 1).
        const char* buckets = nullptr;
        std::uint32_t mask = 0;
    };
    Container _container() const;
    std::string_view _key_text(std::uint32_t key) const;
    RecordView _find_by_scan(const Container& container, std::string_view key) const;
    RecordView _find_by_hash(const Container& container, std::string_view key) const;

    const RecordStore* m_store = nullptr;
    const record_layout::Slot* m_slot = nullptr;
};

struct RecordMember
{
    std::string_view key;
    RecordView value;
};

// The parts of a store's three arrays that hold a value. The builder lays
// out a container's values before the container itself, so a value's tables
// run from those of the first container in it to close (found down the path
// of first containers) to its own; its texts and numbers lie between those of
// the containers around them. Taken from the value's own tables, its direct
// members' or elements' and the paths', so a range may miss a little of the
// value (a table that closes before the path's; texts ahead of its first
// number, key or hash that are more than a few lines ahead) or take in a
// little before it (a key or a first text kept once for an earlier value
// too). An empty range where nothing of the value lies in an array.
struct RecordExtent
{
    std::span<const std::byte> elements;
    std::span<const std::byte> members;
    std::span<const std::byte> bytes;
};

template <typename Item> class RecordView::Iterator final
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Item;

    Iterator() = default;
    Iterator(RecordView container, std::size_t index) : m_container(container), m_index(index) {}

    Item operator*() const
    {
        if constexpr (std::is_same_v<Item, RecordView>)
            return m_container.at(m_index);
        else
            return m_container.member_at(m_index);
    }
    Iterator& operator++()
    {
        ++m_index;
        return *this;
    }
    Iterator operator++(int)
    {
        Iterator before = *this;
        ++m_index;
        return before;
    }
    bool operator==(const Iterator& other) const { return m_index == other.m_index; }

private:
    RecordView m_container;
    std::size_t m_index = 0;
};

template <typename Item> class RecordView::Range final
{
public:
    explicit Range(RecordView container) : m_container(container) {}
    Iterator<Item> begin() const { return Iterator<Item>(m_container, 0); }
    Iterator<Item> end() const { return Iterator<Item>(m_container, m_container.size()); }
    std::size_t size() const { return m_container.size(); }

private:
    RecordView m_container;
};

inline RecordView::Range<RecordView> RecordView::elements() const
{
    return Range<RecordView>(is_array() ? *this : RecordView());
}

inline RecordView::Range<RecordMember> RecordView::members() const
{
    return Range<RecordMember>(is_object() ? *this : RecordView());
}
