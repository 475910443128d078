// pair_scan: finds the next occurrence of a pair while moving the bytes before it down.
#pragma once
#include <cstddef>

namespace lumq {

// Finds the first q in [read, last) with bytes[q], bytes[q + 1] equal to first, second (or
// last when there is none), and moves bytes[read, q) down to `write`, advancing `write` past
// them. Requires write <= read and last + 1 readable bytes. Bytes between the moved ones and q
// may be overwritten: they have been read already.
size_t move_to_next_pair(unsigned char* bytes, size_t read, size_t& write, size_t last,
                         unsigned char first, unsigned char second);

}  // namespace lumq
