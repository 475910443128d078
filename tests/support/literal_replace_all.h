// literal_replace_all: the plain replacement method, moving the rest of the text after every
// replacement; the reference that the one-pass replace_all must agree with.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text_buffer.h"

namespace lumq {

int32_t literal_replace_all(text_buffer& text, const unsigned char* search, size_t search_length,
                            const unsigned char* replacement, size_t replacement_length);

}  // namespace lumq
