#pragma once

#include "RecordBlocks.h"
#include "RecordKeys.h"
#include "RecordStore.h"
#include "RecordView.h"

#include <memory>
#include <QtGlobal>
#include <vector>

// One parsed export as records: its keys, its stores and its top-level value.
// Parsed whole, it is one store; parsed on all cores, the elements of its
// top-level array lie in one store per run of them, and the array itself is
// a value that reads them in file order.
class RecordDocument final
{
public:
    RecordDocument() = default;
    Q_DISABLE_COPY_MOVE(RecordDocument)

    // Where the parsers number the keys.
    RecordKeys& keys() { return m_keys; }
    const RecordKeys& keys() const { return m_keys; }
    // Where the parsers keep the stores' values.
    RecordBlocks& blocks() { return m_blocks; }

    // The value of a text parsed whole: the store's one root.
    void set_whole(std::unique_ptr<RecordStore> store);
    // The top-level array of the stores' roots, one store after another.
    void set_slices(std::vector<std::unique_ptr<RecordStore>> stores);
    // The top-level array of the elements of the stores' roots, one array
    // per store, one store after another: an export written in several
    // files (an archive's shards), each parsed whole.
    void set_joined(std::vector<std::unique_ptr<RecordStore>> stores);

    RecordView root() const { return m_root; }

    const std::vector<std::unique_ptr<RecordStore>>& stores() const { return m_stores; }
    // Bytes held: the stores, the keys, the top-level array.
    std::size_t memory_size() const;

private:
    // The top-level array of `m_top_elements`, once they are in place.
    void _set_top_level();

    // Declared first: the stores read their keys here, and their values lie
    // in the blocks.
    RecordKeys m_keys;
    RecordBlocks m_blocks;
    std::vector<std::unique_ptr<RecordStore>> m_stores;
    std::vector<RecordView> m_top_elements;
    std::unique_ptr<RecordStore> m_top_store;
    RecordView m_root;
};

using RecordDocumentPtr = std::shared_ptr<RecordDocument>;
