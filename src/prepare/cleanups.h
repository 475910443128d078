// cleanups: the fixed folds of accented-letter sequences and of runs of dots, stars and hyphens.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cleanup_table.h"
#include "lumq/lumq.hpp"
#include "text_buffer.h"

namespace lumq {

// Applies every fold in order; reports a count for each group that folded anything.
void apply_cleanups(text_buffer& text, progress_sink& progress);

// The folds over the `length` bytes at `bytes` alone (no NUL is needed or written), each
// group's count added to `totals`; returns the new length. A line feed is in no search string,
// so the text may be folded in pieces cut after line feeds, with the same result.
size_t fold_span(unsigned char* bytes, size_t length, int32_t (&totals)[GROUP_COUNT]);
// The statistics line of each group whose total is not zero, in group order.
void report_cleanups(const int32_t (&totals)[GROUP_COUNT], progress_sink& progress);

}  // namespace lumq
