// settings: the option values of one run, fixed once the command line is scanned.
#pragma once
#include <cstdint>

constexpr int32_t MIN_LINE_LIMIT = 40;
constexpr int32_t MAX_LINE_LIMIT = 250;

struct settings {
    int32_t line_limit = MAX_LINE_LIMIT;  // reflow width, kept within MIN..MAX_LINE_LIMIT
    bool check = false;         // verify the expanded length after every step
    bool resubstitute = false;  // give back every code that saves less than the top pair
    bool filter = true;         // normalise layout, fold cleanups and reflow before compressing
    bool quiet = false;         // no progress or statistics
};
