// fuzz_round_trip: compression then expansion gives back the prepared text.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = lumq::check_round_trip(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_round_trip: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
