// fuzz_reader: a reader's calls on arbitrary bytes, against a naive expansion.
#include <cstdio>
#include <cstdlib>

#include "support/reader_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = lumq::check_reader(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_reader: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
