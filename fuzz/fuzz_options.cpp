// fuzz_options: the option scanner on arbitrary argument vectors.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = lumq::check_option_scan(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_options: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
