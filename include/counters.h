// counters: run totals over every file of the process; never reset between files.
#pragma once
#include <cstdint>

struct counters {
    int32_t compressions = 0;    // codes made
    int32_t decompressions = 0;  // steps in which codes were given back
    int32_t recombinations = 0;  // occurrences replaced by recombination
};
