// replace_all: every occurrence of one byte string replaced by another, in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text_buffer.h"

namespace lumq {

// Replaces every occurrence of `search` in the text by `replacement`, resuming each search at
// the replacement itself, and returns the count. Requires: search not empty, replacement not
// longer than search, the two different, capacity > length. Linear in the text.
int32_t replace_all(text_buffer& text, const unsigned char* search, size_t search_length,
                    const unsigned char* replacement, size_t replacement_length);

// The same over the `length` bytes at `bytes`, which need no NUL after them and are the whole
// text as far as the search goes. Adds the replacements to `count`; returns the new length.
size_t replace_in_span(unsigned char* bytes, size_t length, const unsigned char* search,
                       size_t search_length, const unsigned char* replacement,
                       size_t replacement_length, int32_t& count);

}  // namespace lumq
