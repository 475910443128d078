// fuzz_paths: a short recipe grown into a long text, whose compression must come out the same
// on every thread count and vector level and expand back, also shared out among threads.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One engine state per thread count for the whole run, as the round trip keeps one.
    static lumq::paths_workspace workspace;
    const std::string difference = lumq::check_paths(data, size, workspace);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_paths: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
