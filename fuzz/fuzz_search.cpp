// fuzz_search: the search of a compressed text of arbitrary bytes, against the model.
#include <cstdio>
#include <cstdlib>

#include "support/search_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = lumq::check_search(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_search: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
