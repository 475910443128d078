// reflow: each paragraph joined into one line, then wrapped at the line limit.
#pragma once
#include "lumq/lumq.hpp"
#include "text_buffer.h"

namespace lumq {

// Joins each paragraph into one line and wraps it at options.line_limit. Requires the shape
// the layout filter leaves: every line ends in a newline, no three newlines in a row.
void reflow_text(text_buffer& text, const settings& options);

}  // namespace lumq
