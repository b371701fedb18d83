#pragma once

#include "RecordLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <QtGlobal>
#include <span>
#include <string_view>
#include <vector>

class RecordBlocks;
class RecordKeys;
class RecordView;

// The records of one parsed text or one run of a top-level array's elements,
// read-only, in three arrays: the values of arrays (elements), the members of
// objects (a value and a key), and the bytes of the texts (unescaped) and of
// what does not fit a value. A container's values lie
// side by side, in file order; offsets are 32-bit, so a store holds less
// than 4 GB. RecordStoreBuilder makes it; RecordView reads it.
class RecordStore final
{
public:
    struct Sizes
    {
        std::size_t elements = 0;
        std::size_t members = 0;
        std::size_t bytes = 0;
    };

    // The last `root_count` elements are the store's roots; `root_ends`, if
    // given, says where the values of each end. `keys` outlives the store.
    RecordStore(const RecordKeys& keys, std::vector<record_layout::Slot> elements,
                std::vector<record_layout::Member> members, std::vector<char> bytes,
                std::size_t root_count, std::vector<record_layout::RootEnd> root_ends = {});
    // The same, the arrays copied into one block: of `blocks` (which
    // outlive the store) when given, else of the heap.
    RecordStore(const RecordKeys& keys, std::span<const record_layout::Slot> elements,
                std::span<const record_layout::Member> members, std::span<const char> bytes,
                std::size_t root_count, std::vector<record_layout::RootEnd> root_ends,
                RecordBlocks* blocks);
    // A store of one value that stands for the top-level array of `elements`,
    // which outlive it.
    RecordStore(const RecordKeys& keys, const std::vector<RecordView>& elements);
    ~RecordStore();
    Q_DISABLE_COPY_MOVE(RecordStore)

    // The parsed values, in file order.
    std::size_t root_count() const { return m_root_count; }
    RecordView root(std::size_t index) const;

    const Sizes& sizes() const { return m_sizes; }
    // Bytes held.
    std::size_t memory_size() const;

private:
    friend class RecordView;

    const RecordKeys& m_keys;
    std::vector<record_layout::Slot> m_element_array;
    std::vector<record_layout::Member> m_member_array;
    std::vector<char> m_byte_array;
    std::vector<record_layout::RootEnd> m_root_ends;
    // The one block of a store made from copies; the store's own when
    // `m_owns_block` (of the heap).
    char* m_block = nullptr;
    std::size_t m_block_size = 0;
    bool m_owns_block = false;
    Sizes m_sizes;
    std::size_t m_root_count = 0;
    const record_layout::Slot* m_elements = nullptr;
    const record_layout::Member* m_members = nullptr;
    const char* m_bytes = nullptr;
    // For the top-level array of a document parsed in slices.
    record_layout::Slot m_sliced_root;
    const std::vector<RecordView>* m_sliced_elements = nullptr;
};
