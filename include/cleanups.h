// cleanups: in-place string replacement, the fold table and the paragraph reflow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings.h"
#include "text_buffer.h"

// Replaces every occurrence of `search` in the text by `replacement`, resuming each search at
// the replacement itself, and returns the count. Requires: search not empty, replacement not
// longer than search, the two different, capacity > length. Linear in the text.
int32_t replace_all(text_buffer& text, const unsigned char* search, size_t search_length,
                    const unsigned char* replacement, size_t replacement_length);
// Folds accented-letter sequences and runs of dots, stars and hyphens; prints a line per group
// that folded anything unless quiet.
void apply_cleanups(text_buffer& text, const settings& options);
// Joins each paragraph into one line and wraps it at options.line_limit. Requires the shape
// the layout filter leaves: every line ends in a newline, no three newlines in a row.
void reflow_text(text_buffer& text, const settings& options);
