/*
 * Passes each input from libFuzzer to the record_store check through run_fuzz_check.
 */
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return run_fuzz_check(&FuzzChecks::record_store, data, size);
}
