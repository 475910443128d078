// fuzz_c_interface: the C functions with random options, reserved words, thread counts, ranges
// and caps, against each other.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = lumq::check_c_interface(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_c_interface: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
