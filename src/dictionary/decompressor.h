// decompressor: a compressed file's header read, then its text expanded as it streams past.
#pragma once
#include "byte_sink.h"
#include "text_reader.h"

namespace lumq {

// Reads a compressed file through `reader` and writes the plain text it stands for to `sink`.
// A missing magic line throws lumq::failure marked not_compressed; a header that ends early or
// holds a NUL, and a NUL in the text, are fatal "corrupt compressed file" (the text before
// such a NUL is written first).
void decompress_stream(text_reader& reader, byte_sink& sink);

}  // namespace lumq
