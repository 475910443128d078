// compressed_format: writes the header of definitions and the text, and expands it back.
#pragma once
#include "byte_sink.h"
#include "definition_table.h"
#include "text_buffer.h"
#include "text_reader.h"

// The 256 header lines, then the `length` bytes of the text unchanged.
void write_compressed(byte_sink& sink, const definition_table& table, const text_buffer& text);

// Reads a compressed file through `reader` and writes the plain text it stands for to `sink`.
// A missing magic line throws lumq_failure marked not_compressed; a header that ends early or
// holds a NUL, and a NUL in the text, are fatal "corrupt compressed file" (the text before
// such a NUL is written first).
void decompress_stream(text_reader& reader, byte_sink& sink);
