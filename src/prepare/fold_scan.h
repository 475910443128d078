// fold_scan: where in a text one of the cleanup folds may apply, found a vector at a time.
#pragma once
#include <cstddef>

namespace lumq {

// The first position at or after `from` where an occurrence of any fold's search string may
// start (its first bytes, up to three, could begin a string of the cleanup table), or `length`
// when there is none. Every occurrence starts at such a position; a few such positions start
// none ("<13" not followed by "0>"). Reads only the `length` bytes at `bytes`.
size_t find_fold_candidate(const unsigned char* bytes, size_t from, size_t length);

// Whether a byte occurs in any fold's search string. A byte that does not is never part of an
// occurrence at any step, so the folds act on each side of it as if the other were not there.
bool may_take_part_in_fold(unsigned char byte);

}  // namespace lumq
