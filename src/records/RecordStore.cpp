#include "RecordStore.h"

#include "RecordView.h"

using namespace record_layout;

RecordStore::RecordStore(const RecordKeys& keys, std::unique_ptr<std::uint32_t[]> block,
                         const Sizes& sizes, std::size_t root_count)
    : m_keys(keys), m_block(std::move(block)), m_sizes(sizes), m_root_count(root_count)
{
    const char* const base = reinterpret_cast<const char*>(m_block.get());
    m_elements = reinterpret_cast<const Slot*>(base);
    m_members = reinterpret_cast<const Member*>(base + sizes.elements * sizeof(Slot));
    m_bytes = base + sizes.elements * sizeof(Slot) + sizes.members * sizeof(Member);
}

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
    return sizeof(*this) + (m_sizes.elements * sizeof(Slot) + m_sizes.members * sizeof(Member) +
                            m_sizes.bytes + 3) /
                               4 * 4;
}
