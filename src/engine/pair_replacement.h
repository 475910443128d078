// pair_replacement: the step's top pair replaced, on as many threads as the settings allow.
#pragma once
#include "engine_state.h"
#include "live_counts.h"
#include "text_buffer.h"

namespace lumq {

// Replaces the pair left to right, without overlaps, by `code`, updating the live counts; on
// one thread, the text in one piece.
void replace_pair(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                  unsigned second);

// Replaces the pair left to right, without overlaps, by `code`, which does not occur in the
// text, and brings the live counts up to date. On threads it also evicts from a full pair
// table (evict_if_full), as the next count would first. With more than one thread a long text is
// cut into stretches as engine.replace_shares says (share_out), a few a thread, and left in
// stretches (engine.stretches) for the next step; the result is the same bytes and counts
// whatever the thread count and the cuts. Returns the hash of the text as it was before
// (state_hash), read on the way, when `hashing`; else 0, and the pass does less.
uint64_t replace_top_pair(text_buffer& text, engine_state& engine, int threads, unsigned code,
                          unsigned first, unsigned second, bool hashing = true);

}  // namespace lumq
