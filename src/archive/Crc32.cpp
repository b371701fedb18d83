#include "Crc32.h"

#include "SliceThreads.h"

#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <vector>

namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;
// A slice smaller than this is not worth a thread.
constexpr std::size_t SMALLEST_SLICE = std::size_t{8} << 20;

// In the reflected representation the highest bit stands for x^0.
constexpr std::uint32_t ONE = 0x80000000u;

// a(x) * b(x) modulo the polynomial.
constexpr std::uint32_t product(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t result = 0;
    for (std::uint32_t bit = ONE; bit != 0; bit >>= 1) {
        if ((a & bit) != 0)
            result ^= b;
        // b(x) * x
        b = (b & 1) != 0 ? (b >> 1) ^ POLYNOMIAL : b >> 1;
    }
    return result;
}

// x^(2^k) modulo the polynomial, for k from 0 to 63.
constexpr std::array<std::uint32_t, 64> POWERS_OF_X = [] {
    std::array<std::uint32_t, 64> powers{};
    powers[0] = ONE >> 1; // x^1
    for (std::size_t k = 1; k < powers.size(); ++k)
        powers[k] = product(powers[k - 1], powers[k - 1]);
    return powers;
}();

// x^(8 * bytes) modulo the polynomial: what appending that many zero bytes
// multiplies a CRC's register by.
std::uint32_t shift_of(std::size_t bytes)
{
    std::uint32_t result = ONE;
    // 8 * bytes = bytes * 2^3.
    for (std::size_t k = 3; bytes != 0; bytes >>= 1, ++k)
        if ((bytes & 1) != 0)
            result = product(POWERS_OF_X[k % POWERS_OF_X.size()], result);
    return result;
}

} // namespace

std::uint32_t Crc32::combined(std::uint32_t first, std::uint32_t second, std::size_t second_size)
{
    return product(shift_of(second_size), first) ^ second;
}

std::uint32_t Crc32::of(const char* data, std::size_t size, int threads)
{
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
        crc = combined(crc, crcs[i], slice_begin(i + 1) - slice_begin(i));
    return crc;
}
