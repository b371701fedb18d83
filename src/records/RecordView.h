#pragma once

#include "RecordKeys.h"
#include "RecordLayout.h"
#include "RecordStore.h"

#include <bit>
#include <boost/json/kind.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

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
    // For sets and maps of values by identity, as operator== compares them.
    std::size_t identity_hash() const
    {
        return std::hash<const void*>()(m_slot) ^ std::hash<const void*>()(m_store);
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
    // The place among the members (member_at()) of the member named `key`,
    // found as find() finds it; nothing when there is none.
    std::optional<std::size_t> place_of(std::string_view key) const;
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
    RecordView _element(std::uint32_t first, std::size_t index) const;
    RecordMember _member(std::size_t place) const;
    // The element or member at `index` of a container whose values begin at `first`.
    template <typename Item> Item _item(std::uint32_t first, std::size_t index) const;
    // The place of `key` among an object's members, or none.
    std::optional<std::size_t> _place(const Container& container, std::string_view key) const;
    // The place of `key` in a container with buckets, or none.
    std::optional<std::size_t> _place_by_hash(const Container& container,
                                              std::string_view key) const;

    const RecordStore* m_store = nullptr;
    const record_layout::Slot* m_slot = nullptr;
};

template <> struct std::hash<RecordView>
{
    std::size_t operator()(const RecordView& view) const noexcept { return view.identity_hash(); }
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

template <typename Item> inline Item RecordView::_item(std::uint32_t first, std::size_t index) const
{
    if constexpr (std::is_same_v<Item, RecordView>)
        return _element(first, index);
    else
        return _member(first + index);
}

template <typename Item> class RecordView::Iterator final
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Item;

    Iterator() = default;
    Iterator(RecordView container, std::size_t index)
        : m_container(container), m_first(container._container().first), m_index(index)
    {}

    Item operator*() const { return m_container.template _item<Item>(m_first, m_index); }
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
    // Where the container's values begin, found once rather than per step.
    std::uint32_t m_first = 0;
    std::size_t m_index = 0;
};

template <typename Item> class RecordView::Range final
{
public:
    Range() = default;
    explicit Range(RecordView container)
        : m_container(container), m_first(container._container().first), m_size(container.size())
    {}
    Iterator<Item> begin() const { return Iterator<Item>(m_container, 0); }
    Iterator<Item> end() const { return Iterator<Item>(m_container, m_size); }
    std::size_t size() const { return m_size; }
    // The value at `index` (below size()), without finding the container again.
    Item operator[](std::size_t index) const
    {
        return m_container.template _item<Item>(m_first, index);
    }

private:
    RecordView m_container;
    std::uint32_t m_first = 0;
    std::size_t m_size = 0;
};

inline RecordView::Range<RecordView> RecordView::elements() const
{
    return Range<RecordView>(is_array() ? *this : RecordView());
}

inline RecordView::Range<RecordMember> RecordView::members() const
{
    return Range<RecordMember>(is_object() ? *this : RecordView());
}

// The accessors the search and the page call for every value they read,
// inline so that a walk of a record costs loads, not calls.

inline boost::json::kind RecordView::kind() const
{
    if (m_slot == nullptr)
        return boost::json::kind::null;
    switch (m_slot->kind()) {
    case record_layout::Kind::NULL_VALUE:
        return boost::json::kind::null;
    case record_layout::Kind::FALSE_VALUE:
    case record_layout::Kind::TRUE_VALUE:
        return boost::json::kind::bool_;
    case record_layout::Kind::SMALL_INT:
    case record_layout::Kind::INT64:
        return boost::json::kind::int64;
    case record_layout::Kind::UINT64:
        return boost::json::kind::uint64;
    case record_layout::Kind::DOUBLE_HIGH:
    case record_layout::Kind::DOUBLE:
        return boost::json::kind::double_;
    case record_layout::Kind::SHORT_TEXT:
    case record_layout::Kind::TEXT:
    case record_layout::Kind::LONG_TEXT:
        return boost::json::kind::string;
    case record_layout::Kind::ARRAY:
    case record_layout::Kind::LONG_ARRAY:
    case record_layout::Kind::SLICED_ARRAY:
        return boost::json::kind::array;
    case record_layout::Kind::OBJECT:
    case record_layout::Kind::INDEXED_OBJECT:
        return boost::json::kind::object;
    }
    return boost::json::kind::null;
}

inline std::optional<bool> RecordView::if_bool() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    if (m_slot->kind() == record_layout::Kind::TRUE_VALUE)
        return true;
    if (m_slot->kind() == record_layout::Kind::FALSE_VALUE)
        return false;
    return std::nullopt;
}

inline std::optional<std::int64_t> RecordView::if_int64() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    if (m_slot->kind() == record_layout::Kind::SMALL_INT)
        return static_cast<std::int32_t>(m_slot->payload);
    if (m_slot->kind() == record_layout::Kind::INT64)
        return record_layout::read_at<std::int64_t>(m_store->m_bytes + m_slot->payload);
    return std::nullopt;
}

inline std::optional<std::uint64_t> RecordView::if_uint64() const
{
    if (m_slot == nullptr || m_slot->kind() != record_layout::Kind::UINT64)
        return std::nullopt;
    return record_layout::read_at<std::uint64_t>(m_store->m_bytes + m_slot->payload);
}

inline std::optional<double> RecordView::if_double() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    if (m_slot->kind() == record_layout::Kind::DOUBLE_HIGH)
        return std::bit_cast<double>(std::uint64_t{m_slot->payload} << 32);
    if (m_slot->kind() == record_layout::Kind::DOUBLE)
        return record_layout::read_at<double>(m_store->m_bytes + m_slot->payload);
    return std::nullopt;
}

inline std::optional<std::string_view> RecordView::if_string() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    switch (m_slot->kind()) {
    case record_layout::Kind::SHORT_TEXT:
        return std::string_view(reinterpret_cast<const char*>(&m_slot->payload), m_slot->size());
    case record_layout::Kind::TEXT:
        return std::string_view(m_store->m_bytes + m_slot->payload, m_slot->size());
    case record_layout::Kind::LONG_TEXT: {
        const char* at = m_store->m_bytes + m_slot->payload;
        return std::string_view(at + sizeof(std::uint32_t),
                                record_layout::read_at<std::uint32_t>(at));
    }
    default:
        return std::nullopt;
    }
}

inline RecordView::Container RecordView::_container() const
{
    Container container;
    if (m_slot == nullptr)
        return container;
    switch (m_slot->kind()) {
    case record_layout::Kind::ARRAY:
    case record_layout::Kind::OBJECT:
        container.first = m_slot->payload;
        container.count = m_slot->size();
        break;
    case record_layout::Kind::LONG_ARRAY: {
        const char* at = m_store->m_bytes + m_slot->payload;
        container.first = record_layout::read_at<std::uint32_t>(at);
        container.count = record_layout::read_at<std::uint32_t>(at + sizeof(std::uint32_t));
        break;
    }
    case record_layout::Kind::INDEXED_OBJECT: {
        const char* at = m_store->m_bytes + m_slot->payload;
        const auto index = record_layout::read_at<record_layout::ObjectIndex>(at);
        container.first = index.first;
        container.count = index.count;
        container.buckets = at + sizeof(record_layout::ObjectIndex);
        container.mask = index.mask;
        break;
    }
    case record_layout::Kind::SLICED_ARRAY:
        container.count = static_cast<std::uint32_t>(m_store->m_sliced_elements->size());
        break;
    default:
        break;
    }
    return container;
}

inline std::size_t RecordView::size() const
{
    if (m_slot != nullptr && m_slot->kind() == record_layout::Kind::SLICED_ARRAY)
        return m_store->m_sliced_elements->size();
    return _container().count;
}

inline RecordView RecordView::at(std::size_t index) const
{
    return _element(_container().first, index);
}

inline std::string_view RecordView::_key_text(std::uint32_t key) const
{
    if ((key & record_layout::LOCAL_KEY) == 0)
        return m_store->m_keys.text(key);
    const char* at = m_store->m_bytes + (key & ~record_layout::LOCAL_KEY);
    return std::string_view(at + sizeof(std::uint32_t), record_layout::read_at<std::uint32_t>(at));
}

inline RecordView RecordView::_element(std::uint32_t first, std::size_t index) const
{
    if (m_slot->kind() == record_layout::Kind::SLICED_ARRAY)
        return (*m_store->m_sliced_elements)[index];
    return RecordView(m_store, m_store->m_elements + first + index);
}

inline RecordMember RecordView::_member(std::size_t place) const
{
    const record_layout::Member& member = m_store->m_members[place];
    return RecordMember{_key_text(member.key), RecordView(m_store, &member.value)};
}

inline RecordMember RecordView::member_at(std::size_t index) const
{
    return _member(_container().first + index);
}

inline RecordView RecordView::find(std::string_view key) const
{
    if (!is_object())
        return {};
    const Container container = _container();
    const std::optional<std::size_t> place = _place(container, key);
    if (!place)
        return {};
    return RecordView(m_store, &m_store->m_members[container.first + *place].value);
}

inline std::optional<std::size_t> RecordView::place_of(std::string_view key) const
{
    if (!is_object())
        return std::nullopt;
    return _place(_container(), key);
}

inline std::optional<std::size_t> RecordView::_place(const Container& container,
                                                     std::string_view key) const
{
    if (container.buckets != nullptr)
        return _place_by_hash(container, key);
    // Keys compared as texts: a key's text is one load away, and asking the
    // load's keys for the number of `key` would cost a hash lookup per call.
    const record_layout::Member* const members = m_store->m_members + container.first;
    for (std::uint32_t i = 0; i < container.count; ++i)
        if (_key_text(members[i].key) == key)
            return i;
    return std::nullopt;
}
