// prepare_text: the text as compression starts from it, made from the input as read.
#pragma once
#include "lumq/lumq.hpp"
#include "text_buffer.h"

namespace lumq {

// Takes the `length` bytes text-mode reading delivered (carriage returns that followed another
// carriage return may remain) and makes them, in place, the text that compression starts from:
// with options.filter, the layout filter, the cleanups and the reflow; without it, the input
// less its carriage returns. Requires capacity >= length + TEXT_SLACK.
void prepare_text(text_buffer& text, const settings& options, progress_sink& progress);

}  // namespace lumq
