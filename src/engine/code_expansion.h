// code_expansion: a code given back, grown into its expansion in place, a vector at a time.
#pragma once
#include <cstddef>

#include "live_counts.h"
#include "text_buffer.h"

namespace lumq {

// Puts `expanded` (2 to MAX_EXPANSION plain bytes, none of them `code`) in place of every
// occurrence of `code`, and brings the live counts up to date: each occurrence trades its pairs
// with its neighbours for the expansion's, and where two occurrences touch, the pair between
// them is counted once. The live counts must be the text's (the code's byte count says how far
// the text grows), and the text's block must hold the grown text.
void expand_code(text_buffer& text, live_counts& live, unsigned code, const unsigned char* expanded,
                 size_t expanded_length);

}  // namespace lumq
