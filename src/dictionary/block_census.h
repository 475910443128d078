// block_census: what passing over a block of compressed text needs to know of it, in one pass.
#pragma once
#include <cstddef>

namespace lumq {

struct block_census {
    size_t line_feeds = 0;
    bool needs_text_mode = false;  // holds a carriage return or a Ctrl-Z
    bool holds_nul = false;
};

// Counts and flags over `count` bytes, with the widest vector path the active features allow;
// every path gives the same result.
block_census take_block_census(const unsigned char* bytes, size_t count);

}  // namespace lumq
