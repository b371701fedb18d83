#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of ZIP archives (the reflected polynomial 0xEDB88320), of a
// large text on several threads: each takes a slice, and zlib joins the
// slices' CRCs into that of the whole.
class Crc32 final
{
public:
    Crc32() = delete;

    // The CRC-32 of `size` bytes at `data`, on up to `threads` threads.
    static std::uint32_t of(const char* data, std::size_t size, int threads);
};
