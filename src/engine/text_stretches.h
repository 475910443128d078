// text_stretches: the text as a few stretches of one block, so that threads can each shrink
// their own in place and nothing has to close the gaps between them until a stage needs the
// text in one piece.
#pragma once
#include <cstddef>
#include <vector>

#include "text_buffer.h"
#include "work_shares.h"

namespace lumq {

// Each stretch's begin is its offset in the text's block. Empty while the text is one piece,
// bytes [0, length) of its block. Otherwise the text is the stretches in order, and its length
// their sum.
struct text_stretches {
    std::vector<stretch> parts;
    bool split() const { return !parts.empty(); }
};

// How a step's pass shares the text out. A stretch below 32 KB is not worth a job of its own;
// every stretch, at least a quarter of that after any number of steps, keeps the two bytes the
// seams between them need. A few stretches per thread, the last of each share short; twice as
// many for shares of 4 MB and more, whose last stretch would otherwise keep the other threads
// waiting a good part of a millisecond at every step, while on a share of about a megabyte the
// extra stretches cost more than they save.
constexpr share_limits REPLACE_SHARES{.least_stretch = 32 * 1024,
                                      .stretches_per_thread = 4,
                                      .long_share = size_t{4} << 20,
                                      .long_stretches_per_thread = 8,
                                      .halving = true};

// Moves the stretches together at the start of the block: the text is one piece again.
void gather_text(text_stretches& stretches, text_buffer& text);

}  // namespace lumq
