// reflow: each paragraph joined into one line, then wrapped at the line limit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumq/lumq.hpp"
#include "text_buffer.h"

namespace lumq {

// Joins each paragraph into one line and wraps it at options.line_limit. Requires the shape
// the layout filter leaves: every line ends in a newline, no three newlines in a row.
void reflow_text(text_buffer& text, const settings& options);

// The same over the `length` bytes at `bytes` alone, wrapped at `limit`. A paragraph break
// ends every line it joins or wraps, so a text cut just after a paragraph break is re-flowed
// piece by piece as a whole.
void reflow_span(unsigned char* bytes, size_t length, int32_t limit);

}  // namespace lumq
