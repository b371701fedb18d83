#include "RecordView.h"

#include "RecordKeys.h"
#include "RecordStore.h"

#include <bit>
#include <cstddef>
#include <span>

using namespace record_layout;
namespace json = boost::json;

std::optional<std::size_t> RecordView::_place_by_hash(const Container& container,
                                                      std::string_view key) const
{
    // Interned keys carry the hash of their text, so the key's own hash finds
    // either kind without asking the load's keys for its number.
    const Member* const members = m_store->m_members + container.first;
    const std::uint32_t mask = container.mask;
    for (std::uint32_t bucket = static_cast<std::uint32_t>(RecordKeys::hash(key)) & mask;;
         bucket = (bucket + 1) & mask) {
        const auto place =
            read_at<std::uint32_t>(container.buckets + bucket * sizeof(std::uint32_t));
        if (place == 0)
            return std::nullopt;
        if (_key_text(members[place - 1].key) == key)
            return place - 1;
    }
}

namespace {

// How far before the lowest table, number or key of a value its first text
// may begin and still be taken for its beginning: the texts that come first
// in a record (a title) lie right before its first number or key.
constexpr std::ptrdiff_t NEAR_BYTES = 256;

// The lowest and highest addresses met of one array's part in a value.
struct Bounds
{
    const char* low = nullptr;
    const char* high = nullptr;
    // Texts may be kept once for several values: one of an earlier value is
    // no sign of where this one begins, and only lies before where it ends.
    const char* first_text = nullptr;

    void take(const char* begin, const char* end, bool may_be_shared)
    {
        if (begin == end)
            return;
        if (may_be_shared) {
            if (first_text == nullptr)
                first_text = begin;
        } else if (low == nullptr || begin < low) {
            low = begin;
        }
        if (high == nullptr || end > high)
            high = end;
    }

    std::span<const std::byte> span() const
    {
        const char* begin = low;
        if (first_text != nullptr &&
            (begin == nullptr || (first_text < begin && begin - first_text <= NEAR_BYTES)))
            begin = first_text;
        if (begin == nullptr || high <= begin)
            return {};
        return {reinterpret_cast<const std::byte*>(begin), static_cast<std::size_t>(high - begin)};
    }
};

// How far down the paths go: a value nested deeper than this is rare, and
// its extent a hint anyway.
constexpr int DEEPEST_PATH = 64;

} // namespace

RecordExtent RecordView::extent() const
{
    if (m_slot == nullptr || m_slot->kind() == Kind::SLICED_ARRAY)
        return {};
    // A root of its store (a record of a parse on all cores) knows where its
    // values lie: between the ends of the root before it and its own.
    if (const RecordStore& store = *m_store; !store.m_root_ends.empty()) {
        const Slot* const roots = store.m_elements + (store.m_sizes.elements - store.m_root_count);
        if (m_slot >= roots && m_slot < roots + store.m_root_count) {
            const auto index = static_cast<std::size_t>(m_slot - roots);
            const RootEnd end = store.m_root_ends[index];
            const RootEnd begin = index > 0 ? store.m_root_ends[index - 1] : RootEnd{0, 0, 0};
            const auto span = [](const void* base, std::size_t from, std::size_t to) {
                return std::span<const std::byte>(static_cast<const std::byte*>(base) + from,
                                                  to - from);
            };
            return {
                span(store.m_elements, begin.elements * sizeof(Slot), end.elements * sizeof(Slot)),
                span(store.m_members, begin.members * sizeof(Member), end.members * sizeof(Member)),
                span(store.m_bytes, begin.bytes, end.bytes)};
        }
    }
    Bounds elements;
    Bounds members;
    Bounds bytes;
    const char* const byte_base = m_store->m_bytes;
    const auto in_elements = [this](std::uint32_t index) {
        return reinterpret_cast<const char*>(m_store->m_elements + index);
    };
    const auto in_members = [this](std::uint32_t index) {
        return reinterpret_cast<const char*>(m_store->m_members + index);
    };
    // A value's own table, header, number or text.
    const auto take_own = [&](RecordView value) {
        const Slot& slot = *value.m_slot;
        const char* const at = byte_base + slot.payload;
        switch (slot.kind()) {
        case Kind::INT64:
        case Kind::UINT64:
        case Kind::DOUBLE:
            bytes.take(at, at + sizeof(std::uint64_t), false);
            break;
        case Kind::TEXT:
            bytes.take(at, at + slot.size(), true);
            break;
        case Kind::LONG_TEXT:
            bytes.take(at, at + sizeof(std::uint32_t) + read_at<std::uint32_t>(at), false);
            break;
        case Kind::ARRAY:
            elements.take(in_elements(slot.payload), in_elements(slot.payload + slot.size()),
                          false);
            break;
        case Kind::LONG_ARRAY: {
            const Container container = value._container();
            elements.take(in_elements(container.first),
                          in_elements(container.first + container.count), false);
            bytes.take(at, at + 2 * sizeof(std::uint32_t), false);
            break;
        }
        case Kind::OBJECT:
            members.take(in_members(slot.payload), in_members(slot.payload + slot.size()), false);
            break;
        case Kind::INDEXED_OBJECT: {
            const Container container = value._container();
            members.take(in_members(container.first), in_members(container.first + container.count),
                         false);
            bytes.take(at, container.buckets + (container.mask + 1) * sizeof(std::uint32_t), false);
            break;
        }
        default:
            break;
        }
    };
    // A key kept in the store (an earlier object of the store may have it
    // too, seldom).
    const auto take_key = [&](std::uint32_t key) {
        if ((key & LOCAL_KEY) == 0)
            return;
        const char* const at = byte_base + (key & ~LOCAL_KEY);
        bytes.take(at, at + sizeof(std::uint32_t) + read_at<std::uint32_t>(at), false);
    };
    const auto is_container = [](const Slot& slot) {
        switch (slot.kind()) {
        case Kind::ARRAY:
        case Kind::LONG_ARRAY:
        case Kind::OBJECT:
        case Kind::INDEXED_OBJECT:
            return true;
        default:
            return false;
        }
    };
    // The `index`th value held by `container`, with its key if it has one.
    const auto child = [this](RecordView container, const Container& table, std::uint32_t index,
                              std::uint32_t& key) {
        if (container.is_object()) {
            const Member& member = m_store->m_members[table.first + index];
            key = member.key;
            return RecordView(m_store, &member.value);
        }
        key = 0;
        return RecordView(m_store, m_store->m_elements + table.first + index);
    };

    take_own(*this);
    if (!is_container(*m_slot))
        return {elements.span(), members.span(), bytes.span()};
    // The values held directly, then the first containers down to the first
    // one that closes (the lowest tables) and the last ones down from the
    // last that closes (the highest).
    const Container own = _container();
    RecordView first;
    RecordView last;
    for (std::uint32_t i = 0; i < own.count; ++i) {
        std::uint32_t key = 0;
        const RecordView value = child(*this, own, i, key);
        take_key(key);
        take_own(value);
        if (is_container(*value.m_slot)) {
            if (!first)
                first = value;
            last = value;
        }
    }
    for (int depth = 0; first && depth < DEEPEST_PATH; ++depth) {
        const Container table = first._container();
        RecordView next;
        for (std::uint32_t i = 0; i < table.count && !next; ++i) {
            std::uint32_t key = 0;
            const RecordView value = child(first, table, i, key);
            take_key(key);
            take_own(value);
            if (is_container(*value.m_slot))
                next = value;
        }
        first = next;
    }
    for (int depth = 0; last && depth < DEEPEST_PATH; ++depth) {
        const Container table = last._container();
        RecordView next;
        for (std::uint32_t i = table.count; i > 0 && !next; --i) {
            std::uint32_t key = 0;
            const RecordView value = child(last, table, i - 1, key);
            take_own(value);
            if (is_container(*value.m_slot))
                next = value;
        }
        last = next;
    }
    return {elements.span(), members.span(), bytes.span()};
}
