// sparse_step: a step's pair replaced only where it occurs, when it occurs seldom. The code
// goes where the pair's first byte stood and a hole, a zero byte, where its second byte stood,
// so the rest of the text stays where it is; gather_text closes the holes when a stage needs
// the text in one piece. The bytes, counts and hash come out as the full pass makes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Replaces the pair (first, second) by `code`, which does not occur in the text, where it
// occurs, bringing the live counts up to date and giving the newest state its hash; returns
// false, having changed nothing, when the step is better made by a full pass (the text split in
// stretches, the pair's bytes common, sparse steps turned off).
bool replace_sparsely(text_buffer& text, engine_state& engine, unsigned code, unsigned first,
                      unsigned second);

// Every place where the pair starts in the text (bytes [0, spread) of its block less the holes,
// `length` bytes), by its place in the text without holes, ascending, written to `out` while
// they fit its `capacity`; returns how many there are. Adds to `hash` the text's hash.
size_t find_pair_and_hash(const unsigned char* bytes, size_t length, size_t spread,
                          const std::vector<uint32_t>& holes, unsigned char first,
                          unsigned char second, uint32_t* out, size_t capacity, uint64_t& hash);

}  // namespace lumq
