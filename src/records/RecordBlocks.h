#pragma once

#include <cstddef>
#include <mutex>
#include <QtGlobal>
#include <vector>

// The memory of one document's stores: blocks carved in order out of
// mappings of several megabytes, all given back to the system with the
// document. Heap memory would stay with the process once a document is
// dropped (after a merge), held in place by whatever lies beside it; a
// mapping per store would make the threads that parse side by side wait for
// each other in the system, whose mapping calls stop every page fault of the
// process while they run.
class RecordBlocks final
{
public:
    RecordBlocks() = default;
    ~RecordBlocks();
    Q_DISABLE_COPY_MOVE(RecordBlocks)

    // `size` bytes, aligned to a cache line, valid as long as this; safe to
    // call from several threads at once. Throws std::bad_alloc.
    char* allocate(std::size_t size);

private:
    struct Mapping
    {
        char* data;
        std::size_t size;
    };

    std::mutex m_mutex;
    std::vector<Mapping> m_mappings;
    char* m_next = nullptr;
    char* m_end = nullptr;
};
