// load_text: the input read once, in text mode, into the block that holds it from then on.
#pragma once
#include <cstdint>
#include <string_view>

#include "lumq/lumq.hpp"
#include "text_buffer.h"
#include "work_pool.h"

namespace lumq {

// Reads the whole input through text mode into `text`: sets original_size and length to the
// characters delivered, reports the size, and refuses an input holding a NUL byte. `size_hint`
// sizes the first block. When `size_hint` is a regular file's size, a long file may be read on
// up to `threads` threads: those of `pool` when given (the engine's, so they are started once
// for the reading and the steps), else its own. The text is the same either way.
void load_text(int fd, text_buffer& text, progress_sink& progress, int64_t size_hint,
               int threads = 1, work_pool* pool = nullptr);
void load_text_from_memory(std::string_view input, text_buffer& text, progress_sink& progress);

}  // namespace lumq
