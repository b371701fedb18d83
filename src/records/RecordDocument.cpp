/*
 * Gathers the stores of one parsed export under a single root value. Each setter takes the stores
 * over; when there may be several, one more store is made whose root reads the collected views as
 * one array. The views point at the stores, so a store has to stay as long as the document's root
 * is in use.
 */
#include "RecordDocument.h"

void RecordDocument::set_whole(std::unique_ptr<RecordStore> store)
{
    // Read before the move, which leaves `store` null; the RecordStore itself stays where it is,
    // so the view holds.
    m_root = store->root(0);
    m_stores.push_back(std::move(store));
}

void RecordDocument::set_slices(std::vector<std::unique_ptr<RecordStore>> stores)
{
    m_stores = std::move(stores);
    std::size_t count = 0;
    for (const std::unique_ptr<RecordStore>& store : m_stores)
        count += store->root_count();
    m_top_elements.reserve(count);
    for (const std::unique_ptr<RecordStore>& store : m_stores)
        for (std::size_t i = 0; i < store->root_count(); ++i)
            m_top_elements.push_back(store->root(i));
    _set_top_level();
}

void RecordDocument::set_joined(std::vector<std::unique_ptr<RecordStore>> stores)
{
    m_stores = std::move(stores);
    std::size_t count = 0;
    for (const std::unique_ptr<RecordStore>& store : m_stores)
        count += store->root(0).size();
    m_top_elements.reserve(count);
    for (const std::unique_ptr<RecordStore>& store : m_stores)
        for (const RecordView element : store->root(0).elements())
            m_top_elements.push_back(element);
    _set_top_level();
}

void RecordDocument::_set_top_level()
{
    // The new store keeps a pointer to `m_top_elements`, not a copy of it.
    m_top_store = std::make_unique<RecordStore>(m_keys, m_top_elements);
    m_root = m_top_store->root(0);
}

std::size_t RecordDocument::memory_size() const
{
    std::size_t bytes = sizeof(*this) + m_keys.memory_size() +
                        m_stores.capacity() * sizeof(std::unique_ptr<RecordStore>) +
                        m_top_elements.capacity() * sizeof(RecordView);
    for (const std::unique_ptr<RecordStore>& store : m_stores)
        bytes += store->memory_size();
    if (m_top_store != nullptr)
        bytes += m_top_store->memory_size();
    return bytes;
}
