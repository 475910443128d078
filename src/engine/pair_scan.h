// pair_scan: finds the next candidate for a string while moving the bytes before it down.
#pragma once
#include <cstddef>

namespace lumq {

// A third byte a candidate must hold, `offset` bytes after its start (1 for a pair alone).
struct far_byte {
    size_t offset = 1;
    unsigned char value = 0;
};

// Finds the first q in [read, end) with bytes[q], bytes[q + 1] equal to first, second and
// bytes[q + far.offset] equal to far.value (or end when there is none), and moves bytes[read,
// q) down to `write`, advancing `write` past them. Requires write <= read and end + far.offset
// readable bytes. Bytes between the moved ones and q may be overwritten: they have been read
// already.
size_t move_to_next_candidate(unsigned char* bytes, size_t read, size_t& write, size_t end,
                              unsigned char first, unsigned char second, const far_byte& far);

}  // namespace lumq
