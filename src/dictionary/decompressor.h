// decompressor: a compressed file's header read, then its text expanded as it streams past.
#pragma once
#include "byte_sink.h"
#include "parallel_expansion.h"
#include "text_reader.h"

namespace lumq {

// Reads a compressed file through `reader` and writes the plain text it stands for to `sink`.
// A missing magic line throws lumq::failure marked not_compressed; a header that ends early or
// holds a NUL, and a NUL in the text, are fatal "corrupt compressed file" (the text before
// such a NUL is written first).
void decompress_stream(text_reader& reader, byte_sink& sink);

// The same for the file open at `fd`, read from its offset on, with up to `threads` threads
// where it is a regular file with a text long enough by `limits`: the same bytes and endings
// as the stream gives. The threads are those of `pool` where one is given, else its own.
void decompress_descriptor(int fd, byte_sink& sink, int threads,
                           const sharing_limits& limits = sharing_limits{},
                           work_pool* pool = nullptr);

}  // namespace lumq
