// code_expansion: codes given back, grown into their expansions in place, a vector at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "live_counts.h"
#include "text_buffer.h"

namespace lumq {

// A code to give back and the plain bytes (2 to MAX_EXPANSION, none of them the code) it
// stands for.
struct code_to_expand {
    unsigned code = 0;
    const unsigned char* bytes = nullptr;
    size_t length = 0;
};

// Puts `expanded` (2 to MAX_EXPANSION plain bytes, none of them `code`) in place of every
// occurrence of `code`, and brings the live counts up to date: each occurrence trades its pairs
// with its neighbours for the expansion's, and where two occurrences touch, the pair between
// them is counted once. The live counts must be the text's (the code's byte count says how far
// the text grows), and the text's block must hold the grown text.
void expand_code(text_buffer& text, live_counts& live, unsigned code, const unsigned char* expanded,
                 size_t expanded_length);

// The same for `count` distinct codes in one pass: the bytes and counts come out as if they were
// expanded one after another in list order, which holds when no expansion contains a code that
// comes after it in the list (the bytes an expansion puts in are never read as occurrences).
// When `starts` is not null it gets, for each occurrence, where its expansion begins in the
// grown text, from the end of the text backwards (it must have room for as many as the codes'
// byte counts say; it may lie in the text's block past the grown text). When `old_hash` is not
// null it gets the hash (state_hash) of the text as it was before, read on the way where the
// pass can.
void expand_codes(text_buffer& text, live_counts& live, const code_to_expand* codes, size_t count,
                  uint32_t* starts, uint64_t* old_hash);

}  // namespace lumq
