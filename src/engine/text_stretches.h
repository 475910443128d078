// text_stretches: the text as a few stretches of one block, so that threads can each shrink
// their own in place and nothing has to close the gaps between them until a stage needs the
// text in one piece.
#pragma once
#include <cstddef>
#include <vector>

#include "text_buffer.h"

namespace lumq {

struct stretch {
    size_t begin = 0;  // offset in the text's block
    size_t length = 0;
};

// Empty while the text is one piece, bytes [0, length) of its block. Otherwise the text is the
// stretches in order, and its length their sum.
struct text_stretches {
    std::vector<stretch> parts;
    bool split() const { return !parts.empty(); }
};

// Moves the stretches together at the start of the block: the text is one piece again.
void gather_text(text_stretches& stretches, text_buffer& text);

}  // namespace lumq
