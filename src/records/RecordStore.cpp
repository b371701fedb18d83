/*
 * Holds the three arrays of a store in one of two ways: as the vectors handed over, or as copies
 * side by side in one block. Either way `m_elements`, `m_members` and `m_bytes` point at the data,
 * so readers need not know which it is. A third kind has no arrays and only stands for a
 * document's top-level array.
 */
#include "RecordStore.h"

#include "RecordBlocks.h"
#include "RecordView.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace record_layout;

namespace {

// Rounds up to a multiple of eight: three members take 36 bytes, so the part after them begins at
// 40.
std::size_t aligned(std::size_t size)
{
    return (size + alignof(std::uint64_t) - 1) / alignof(std::uint64_t) * alignof(std::uint64_t);
}

} // namespace

// Sizes and pointers come from the member vectors, as the parameters have been moved from by then;
// those vectors must stay declared before `m_sizes` and the pointers.
RecordStore::RecordStore(const RecordKeys& keys, std::vector<Slot> elements,
                         std::vector<Member> members, std::vector<char> bytes,
                         std::size_t root_count, std::vector<RootEnd> root_ends)
    : m_keys(keys), m_element_array(std::move(elements)), m_member_array(std::move(members)),
      m_byte_array(std::move(bytes)),
      m_root_ends(std::move(root_ends)), m_sizes{m_element_array.size(), m_member_array.size(),
                                                 m_byte_array.size()},
      m_root_count(root_count), m_elements(m_element_array.data()),
      m_members(m_member_array.data()), m_bytes(m_byte_array.data())
{}

RecordStore::RecordStore(const RecordKeys& keys, std::span<const Slot> elements,
                         std::span<const Member> members, std::span<const char> bytes,
                         std::size_t root_count, std::vector<RootEnd> root_ends,
                         RecordBlocks* blocks)
    : m_keys(keys),
      m_root_ends(std::move(root_ends)), m_sizes{elements.size(), members.size(), bytes.size()},
      m_root_count(root_count)
{
    const std::size_t element_bytes = aligned(elements.size_bytes());
    const std::size_t member_bytes = aligned(members.size_bytes());
    m_block_size = element_bytes + member_bytes + bytes.size();
    if (blocks != nullptr) {
        m_block = blocks->allocate(m_block_size);
    } else {
        m_block = static_cast<char*>(::operator new(std::max<std::size_t>(m_block_size, 1)));
        m_owns_block = true;
    }
    // An empty span may hold a null pointer, which memcpy does not allow even for no bytes.
    if (!elements.empty())
        std::memcpy(m_block, elements.data(), elements.size_bytes());
    if (!members.empty())
        std::memcpy(m_block + element_bytes, members.data(), members.size_bytes());
    if (!bytes.empty())
        std::memcpy(m_block + element_bytes + member_bytes, bytes.data(), bytes.size());
    m_elements = reinterpret_cast<const Slot*>(m_block);
    m_members = reinterpret_cast<const Member*>(m_block + element_bytes);
    m_bytes = m_block + element_bytes + member_bytes;
}

RecordStore::RecordStore(const RecordKeys& keys, const std::vector<RecordView>& elements)
    : m_keys(keys), m_root_count(1), m_sliced_root(Slot::make(Kind::SLICED_ARRAY, 0, 0)),
      m_sliced_elements(&elements)
{}

RecordStore::~RecordStore()
{
    // A block taken from a RecordBlocks is given back by that object instead.
    if (m_owns_block)
        ::operator delete(m_block);
}

RecordView RecordStore::root(std::size_t index) const
{
    if (m_sliced_elements != nullptr)
        return RecordView(this, &m_sliced_root);
    // The roots are the last elements: with 10 elements and 3 roots, root(0) is element 7.
    return RecordView(this, m_elements + (m_sizes.elements - m_root_count + index));
}

std::size_t RecordStore::memory_size() const
{
    if (m_block != nullptr)
        return sizeof(*this) + m_root_ends.size() * sizeof(RootEnd) + m_block_size;
    return sizeof(*this) + m_root_ends.size() * sizeof(RootEnd) +
           (m_sizes.elements * sizeof(Slot) + m_sizes.members * sizeof(Member) + m_sizes.bytes +
            3) /
               4 * 4;
}
