// literal_expansion: a compressed text expanded one definition at a time, and a compressed file
// read line by line as its format describes, the plain methods the expander's padded and pair
// tables and its threads must agree with.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "support/expansion_capture.h"

namespace lumq {

// Each byte of `text` up to its first NUL replaced by its definition.
std::string literal_expansion(const std::array<std::string, 256>& definitions,
                              const std::string& text);

// A whole compressed file read as text, its header taken line by line and its text expanded a
// byte at a time, with no buffering or padding tricks: what decompression must write and how
// it must end.
expansion_outcome literal_decompression(std::string_view raw);

}  // namespace lumq
