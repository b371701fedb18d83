#pragma once

#include <cstddef>
#include <functional>
#include <QtGlobal>

// Asked now and then during a long read; true ends the load (ExportLoadInterrupted).
using StopRequest = std::function<bool()>;

// Bytes of one file or archive member, handed out piece by piece.
class ChunkSource
{
public:
    ChunkSource() = default;
    virtual ~ChunkSource() = default;
    Q_DISABLE_COPY_MOVE(ChunkSource)

    // Up to `capacity` next bytes into `buffer`; 0 only at the end. Throws
    // ExportLoadError when the bytes cannot be read or fail their check.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// A source over bytes already in memory.
class MemoryChunkSource final : public ChunkSource
{
public:
    MemoryChunkSource(const char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t read(char* buffer, std::size_t capacity) override;

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};
