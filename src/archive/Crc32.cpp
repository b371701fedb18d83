/*
 * Cuts the bytes into near-equal slices, checksums each from a zero start, then folds the results
 * from left to right, because joining two CRCs depends on their order and on the right-hand
 * slice's length.
 */
#include "Crc32.h"

#include "SliceThreads.h"

#include <algorithm>
#include <libdeflate.h>
#include <vector>
#include <zlib.h>

namespace {

// A slice smaller than this is not worth a thread.
constexpr std::size_t SMALLEST_SLICE = std::size_t{8} << 20;

} // namespace

std::uint32_t Crc32::of(const char* data, std::size_t size, int threads)
{
    // 20 MiB on 8 threads gives 2 slices of 10 MiB; empty input or a thread count of 0 still gives
    // 1, so crcs[0] exists.
    const std::size_t slices = std::clamp<std::size_t>(
        size / SMALLEST_SLICE, 1, static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<std::uint32_t> crcs(slices, 0);
    const auto slice_begin = [size, slices](std::size_t slice) { return size * slice / slices; };
    const auto compute = [&](std::size_t slice) {
        const std::size_t begin = slice_begin(slice);
        crcs[slice] = libdeflate_crc32(0, data + begin, slice_begin(slice + 1) - begin);
    };
    SliceThreads::run(slices, compute);
    std::uint32_t crc = crcs[0];
    for (std::size_t i = 1; i < slices; ++i)
        crc = static_cast<std::uint32_t>(
            crc32_combine(crc, crcs[i], static_cast<z_off_t>(slice_begin(i + 1) - slice_begin(i))));
    return crc;
}
