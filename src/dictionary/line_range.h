// line_range: a run of lines of a compressed file expanded without expanding the text before it.
#pragma once
#include <cstddef>
#include <string_view>

#include "byte_sink.h"

namespace lumq {

// Writes to `sink` lines first_line .. first_line + count - 1 of the text that `compressed`
// (the bytes of a compressed file, read as text like the decompressor reads them) stands for.
// Lines count from 0; each is its bytes up to and including a line feed, and a last piece
// without one is a line too. A range past the end gives the lines that exist, possibly none.
//
// The header is read in full and the lines before the range are passed over by counting line
// feeds; only the range is expanded. The failures are those of full expansion: no magic line
// throws lumq::failure marked not_compressed, a damaged header or a NUL in the text up to the
// range's end is fatal "corrupt compressed file"; text after the range is not looked at.
void expand_line_range(std::string_view compressed, size_t first_line, size_t count,
                       byte_sink& sink);

}  // namespace lumq
