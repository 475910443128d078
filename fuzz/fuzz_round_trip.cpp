// fuzz_round_trip: compression then expansion gives back the prepared text.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One workspace for the whole run: the engine's tables are large, and beginning them afresh
    // for each input is what the command does for each file.
    static lumq::round_trip_workspace workspace;
    const std::string difference = lumq::check_round_trip(data, size, workspace);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_round_trip: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
