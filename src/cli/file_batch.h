// file_batch: several files compressed side by side, with the output of one at a time.
#pragma once
#include <cstdint>

#include "lumq/lumq.hpp"

namespace lumq {

// Compresses `names[0..count)` with up to `threads` files at once. Standard output is exactly
// what compressing them one after another prints; files are put in place in argument order, and
// a failure stops the run there: the files before it are complete, nothing after it is put in
// place and no temporary file stays. A file whose name may reach an earlier file's output waits
// until that output is in place. A file that fails for what the files beside it may have held
// (memory, descriptors, disk space) is run again once the others are gone, and the rest of the
// run goes one at a time, so the run ends where one at a time ends. Under `timing` each file
// gets its elapsed-time line. False, with nothing done, when no thread can be started or the
// memory left holds fewer than two files at once.
bool compress_side_by_side(char* const names[], int count, const settings& options, bool timing,
                           counters& totals, int32_t threads);

}  // namespace lumq
