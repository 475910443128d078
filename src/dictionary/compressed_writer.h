// compressed_writer: a compressed file is the header of definitions, then the text unchanged.
#pragma once
#include <cstddef>

#include "byte_sink.h"
#include "definition_table.h"
#include "text_buffer.h"

namespace lumq {

// The 256 header lines, then the `length` bytes of the text unchanged.
void write_compressed(byte_sink& sink, const definition_table& table, const text_buffer& text);

// Lays the header in the block in front of the text, moving the text along by its length, so
// that the block's first compressed_size() bytes are what write_compressed writes; returns that
// size. The block must hold that many bytes. Used where the block is the output file's mapping.
size_t place_compressed(const definition_table& table, text_buffer& text);

// The number of bytes write_compressed writes.
size_t compressed_size(const definition_table& table, const text_buffer& text);

// No compressed file of a text of `input_size` bytes is longer: the header's 256 lines at their
// longest, then the prepared text, which the preparation lengthens by at most TEXT_SLACK bytes
// and compression never lengthens.
constexpr size_t COMPRESSED_HEADER_LIMIT = 256 * (MAX_EXPANSION + 1);

}  // namespace lumq
