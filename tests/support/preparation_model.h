// preparation_model: the normalisation written out plainly on strings, rule by rule, as the
// reference the preparation stages are compared with. Slow where plainness asks for it.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace lumq {

// What text-mode reading delivers: a Ctrl-Z ends the input; a carriage return is dropped and
// the byte after it delivered unexamined (so a CR after a CR is delivered).
std::string model_read_as_text(std::string_view raw);

// The layout filter's transition table fed every byte of `delivered` but carriage returns,
// then three line feeds.
std::string model_layout_filter(std::string_view delivered);

// The nine folds in order; the totals of the five groups (e-grave, e-acute, ellipsis, star,
// hyphen) go to `group_totals` when given.
std::string model_cleanups(std::string text, std::array<int, 5>* group_totals = nullptr);

// Paragraphs joined into one line, then wrapped at the last space at or before `line_limit`; a
// word longer than the line is broken off at the first space after it.
std::string model_reflow(std::string text, int line_limit);

// The text compression starts from, given a file's bytes: with the filter, filtered, folded and
// re-flowed; without it, as delivered less every carriage return.
std::string model_prepared_text(std::string_view file, bool filter, int line_limit);

}  // namespace lumq
