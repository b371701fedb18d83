#pragma once

#include "FuzzChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Runs one body of FuzzChecks on libFuzzer's input and aborts, so that the
// fuzzer keeps the input, when a property failed.
inline int run_fuzz_check(FuzzChecks::Problems (*check)(std::string_view), const std::uint8_t* data,
                          std::size_t size)
{
    const FuzzChecks::Problems problems =
        check(std::string_view(reinterpret_cast<const char*>(data), size));
    if (problems.empty())
        return 0;
    for (const std::string& problem : problems)
        std::fprintf(stderr, "property failed: %s\n", problem.c_str());
    std::abort();
}
