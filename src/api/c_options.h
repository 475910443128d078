// c_options: the C interface's options and report, turned into and out of the C++ ones.
#pragma once
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"

namespace lumq {

inline settings settings_of(const lumq_options* options) {
    lumq_options chosen = LUMQ_OPTIONS_INIT;
    if (options != nullptr) chosen = *options;
    settings result;
    result.line_limit = chosen.line_limit;
    result.check = chosen.check != 0;
    result.resubstitute = chosen.resubstitute != 0;
    result.filter = chosen.filter != 0;
    result.threads = chosen.threads;
    return result;
}

// Options from a later version of the interface are not guessed at.
inline bool reserved_clear(const lumq_options* options) {
    if (options == nullptr) return true;
    for (const int32_t value : options->reserved)
        if (value != 0) return false;
    return true;
}

inline void fill_report(const compress_report& from, lumq_report& to) {
    to = lumq_report{};
    to.original_size = from.original_size;
    to.uncompressed_length = from.uncompressed_length;
    to.compressed_length = from.compressed_length;
    to.steps = from.steps;
    to.codes_made = from.totals.codes_made;
    to.give_back_steps = from.totals.give_back_steps;
    to.recombinations = from.totals.recombinations;
}

}  // namespace lumq
