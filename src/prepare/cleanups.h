// cleanups: the fixed folds of accented-letter sequences and of runs of dots, stars and hyphens.
#pragma once
#include "lumq/lumq.hpp"
#include "text_buffer.h"

namespace lumq {

// Applies every fold in order; reports a count for each group that folded anything.
void apply_cleanups(text_buffer& text, progress_sink& progress);

}  // namespace lumq
