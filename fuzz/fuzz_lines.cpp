// fuzz_lines: a range of lines of arbitrary bytes, against the lines of a naive expansion.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = lumq::check_line_access(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_lines: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
