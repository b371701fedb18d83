#include "RecordStore.h"

#include "RecordView.h"

using namespace record_layout;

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

RecordStore::RecordStore(const RecordKeys& keys, const std::vector<RecordView>& elements)
    : m_keys(keys), m_root_count(1), m_sliced_root(Slot::make(Kind::SLICED_ARRAY, 0, 0)),
      m_sliced_elements(&elements)
{}

RecordStore::~RecordStore() = default;

RecordView RecordStore::root(std::size_t index) const
{
    if (m_sliced_elements != nullptr)
        return RecordView(this, &m_sliced_root);
    return RecordView(this, m_elements + (m_sizes.elements - m_root_count + index));
}

std::size_t RecordStore::memory_size() const
{
    return sizeof(*this) + m_root_ends.size() * sizeof(RootEnd) +
           (m_sizes.elements * sizeof(Slot) + m_sizes.members * sizeof(Member) + m_sizes.bytes +
            3) /
               4 * 4;
}
