// replace_string: a code put in place of every occurrence of a string, in one pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "live_counts.h"
#include "text_buffer.h"

namespace lumq {

// Replaces a string of 2 or more bytes that does not hold `code` left to right, without
// overlaps, by `code`, updating the live counts; returns the count. (A pair is replaced by the
// step's own pass: replace_pair in pair_replacement.h.)
int32_t replace_string(text_buffer& text, live_counts& live, unsigned code,
                       const unsigned char* pattern, size_t pattern_length);

}  // namespace lumq
