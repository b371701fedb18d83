/*
 * Copies the next bytes held in memory and advances m_position until read returns 0.
 */
#include "ChunkSource.h"

#include <algorithm>
#include <cstring>

std::size_t MemoryChunkSource::read(char* buffer, std::size_t capacity)
{
    const std::size_t count = std::min(capacity, m_size - m_position);
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}
