// sparse_step: a step's pair replaced only where it occurs, when it occurs seldom. The code
// goes where the pair's first byte stood and a hole, a zero byte, where its second byte stood,
// so the rest of the text stays where it is; gather_text closes the holes when a stage needs
// the text in one piece. The bytes, counts and hash come out as the full pass makes them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Replaces the pair (first, second) by `code`, which does not occur in the text, where it
// occurs, bringing the live counts up to date and giving the newest state its hash; returns
// false, having changed nothing, when the step is better made by a full pass (the text split in
// stretches, the pair's bytes common, sparse steps turned off).
bool replace_sparsely(text_buffer& text, engine_state& engine, unsigned code, unsigned first,
                      unsigned second);

// The places where `target` stands in bytes [0, spread) of the text, ascending, written to
// `out` while they fit its `capacity`; returns how many there are. Also adds to `hash` the hash
// of the text the bytes other than holes make.
size_t find_byte_and_hash(const unsigned char* bytes, size_t spread,
                          const std::vector<uint32_t>& holes, unsigned char target, uint32_t* out,
                          size_t capacity, uint64_t& hash);

}  // namespace lumq
