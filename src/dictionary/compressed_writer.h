// compressed_writer: a compressed file is the header of definitions, then the text unchanged.
#pragma once
#include "byte_sink.h"
#include "definition_table.h"
#include "text_buffer.h"

namespace lumq {

// The 256 header lines, then the `length` bytes of the text unchanged.
void write_compressed(byte_sink& sink, const definition_table& table, const text_buffer& text);

}  // namespace lumq
