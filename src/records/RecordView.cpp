#include "RecordView.h"

#include "RecordKeys.h"
#include "RecordStore.h"

#include <bit>

using namespace record_layout;
namespace json = boost::json;

json::kind RecordView::kind() const
{
    if (m_slot == nullptr)
        return json::kind::null;
    switch (m_slot->kind()) {
    case Kind::NULL_VALUE:
        return json::kind::null;
    case Kind::FALSE_VALUE:
    case Kind::TRUE_VALUE:
        return json::kind::bool_;
    case Kind::SMALL_INT:
    case Kind::INT64:
        return json::kind::int64;
    case Kind::UINT64:
        return json::kind::uint64;
    case Kind::DOUBLE_HIGH:
    case Kind::DOUBLE:
        return json::kind::double_;
    case Kind::SHORT_TEXT:
    case Kind::TEXT:
    case Kind::LONG_TEXT:
        return json::kind::string;
    case Kind::ARRAY:
    case Kind::LONG_ARRAY:
    case Kind::SLICED_ARRAY:
        return json::kind::array;
    case Kind::OBJECT:
    case Kind::INDEXED_OBJECT:
        return json::kind::object;
    }
    return json::kind::null;
}

std::optional<bool> RecordView::if_bool() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    if (m_slot->kind() == Kind::TRUE_VALUE)
        return true;
    if (m_slot->kind() == Kind::FALSE_VALUE)
        return false;
    return std::nullopt;
}

std::optional<std::int64_t> RecordView::if_int64() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    if (m_slot->kind() == Kind::SMALL_INT)
        return static_cast<std::int32_t>(m_slot->payload);
    if (m_slot->kind() == Kind::INT64)
        return read_at<std::int64_t>(m_store->m_bytes + m_slot->payload);
    return std::nullopt;
}

std::optional<std::uint64_t> RecordView::if_uint64() const
{
    if (m_slot == nullptr || m_slot->kind() != Kind::UINT64)
        return std::nullopt;
    return read_at<std::uint64_t>(m_store->m_bytes + m_slot->payload);
}

std::optional<double> RecordView::if_double() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    if (m_slot->kind() == Kind::DOUBLE_HIGH)
        return std::bit_cast<double>(std::uint64_t{m_slot->payload} << 32);
    if (m_slot->kind() == Kind::DOUBLE)
        return read_at<double>(m_store->m_bytes + m_slot->payload);
    return std::nullopt;
}

std::optional<std::string_view> RecordView::if_string() const
{
    if (m_slot == nullptr)
        return std::nullopt;
    switch (m_slot->kind()) {
    case Kind::SHORT_TEXT:
        return std::string_view(reinterpret_cast<const char*>(&m_slot->payload), m_slot->size());
    case Kind::TEXT:
        return std::string_view(m_store->m_bytes + m_slot->payload, m_slot->size());
    case Kind::LONG_TEXT: {
        const char* at = m_store->m_bytes + m_slot->payload;
        return std::string_view(at + sizeof(std::uint32_t), read_at<std::uint32_t>(at));
    }
    default:
        return std::nullopt;
    }
}

RecordView::Container RecordView::_container() const
{
    Container container;
    if (m_slot == nullptr)
        return container;
    switch (m_slot->kind()) {
    case Kind::ARRAY:
    case Kind::OBJECT:
        container.first = m_slot->payload;
        container.count = m_slot->size();
        break;
    case Kind::LONG_ARRAY: {
        const char* at = m_store->m_bytes + m_slot->payload;
        container.first = read_at<std::uint32_t>(at);
        container.count = read_at<std::uint32_t>(at + sizeof(std::uint32_t));
        break;
    }
    case Kind::INDEXED_OBJECT: {
        const char* at = m_store->m_bytes + m_slot->payload;
        const auto index = read_at<ObjectIndex>(at);
        container.first = index.first;
        container.count = index.count;
        container.buckets = at + sizeof(ObjectIndex);
        container.mask = index.mask;
        break;
    }
    case Kind::SLICED_ARRAY:
        container.count = static_cast<std::uint32_t>(m_store->m_sliced_elements->size());
        break;
    default:
        break;
    }
    return container;
}

std::size_t RecordView::size() const
{
    if (m_slot != nullptr && m_slot->kind() == Kind::SLICED_ARRAY)
        return m_store->m_sliced_elements->size();
    return _container().count;
}

RecordView RecordView::at(std::size_t index) const
{
    if (m_slot->kind() == Kind::SLICED_ARRAY)
        return (*m_store->m_sliced_elements)[index];
    return RecordView(m_store, m_store->m_elements + _container().first + index);
}

std::string_view RecordView::_key_text(std::uint32_t key) const
{
    if ((key & LOCAL_KEY) == 0)
        return m_store->m_keys.text(key);
    const char* at = m_store->m_bytes + (key & ~LOCAL_KEY);
    return std::string_view(at + sizeof(std::uint32_t), read_at<std::uint32_t>(at));
}

RecordMember RecordView::member_at(std::size_t index) const
{
    const Member& member = m_store->m_members[_container().first + index];
    return RecordMember{_key_text(member.key), RecordView(m_store, &member.value)};
}

RecordView RecordView::find(std::string_view key) const
{
    if (!is_object())
        return {};
    const Container container = _container();
    if (container.buckets != nullptr)
        return _find_by_hash(container, key);
    return _find_by_scan(container, key);
}

RecordView RecordView::_find_by_scan(const Container& container, std::string_view key) const
{
    const Member* const members = m_store->m_members + container.first;
    if (key.size() <= RecordKeys::LONGEST_KEY) {
        const std::optional<RecordKeys::Id> id = m_store->m_keys.find(key);
        if (!id)
            return {};
        for (std::uint32_t i = 0; i < container.count; ++i)
            if (members[i].key == *id)
                return RecordView(m_store, &members[i].value);
        return {};
    }
    for (std::uint32_t i = 0; i < container.count; ++i)
        if ((members[i].key & LOCAL_KEY) != 0 && _key_text(members[i].key) == key)
            return RecordView(m_store, &members[i].value);
    return {};
}

RecordView RecordView::_find_by_hash(const Container& container, std::string_view key) const
{
    const Member* const members = m_store->m_members + container.first;
    std::optional<RecordKeys::Id> id;
    std::uint64_t hash;
    if (key.size() <= RecordKeys::LONGEST_KEY) {
        id = m_store->m_keys.find(key);
        if (!id)
            return {};
        hash = m_store->m_keys.hash_of(*id);
    } else {
        hash = RecordKeys::hash(key);
    }
    const std::uint32_t mask = container.mask;
    for (std::uint32_t bucket = static_cast<std::uint32_t>(hash) & mask;;
         bucket = (bucket + 1) & mask) {
        const auto place =
            read_at<std::uint32_t>(container.buckets + bucket * sizeof(std::uint32_t));
        if (place == 0)
            return {};
        const Member& member = members[place - 1];
        if (id ? member.key == *id : (member.key & LOCAL_KEY) != 0 && _key_text(member.key) == key)
            return RecordView(m_store, &member.value);
    }
}
