#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of ZIP archives (the reflected polynomial 0xEDB88320), of a
// large text on several threads: each takes a slice, and the slices' CRCs are
// joined by the polynomial arithmetic that extends a CRC over the bytes that
// follow it.
class Crc32 final
{
public:
    Crc32() = delete;

    // The CRC-32 of `size` bytes at `data`, on up to `threads` threads.
    static std::uint32_t of(const char* data, std::size_t size, int threads);

    // The CRC-32 of A followed by B, from the CRC-32 of A, that of B and the
    // length of B.
    static std::uint32_t combined(std::uint32_t first, std::uint32_t second,
                                  std::size_t second_size);
};
