// text_fixture: text buffers made from strings and read back as strings.
#pragma once
#include <cstdint>
#include <string>

#include "text_buffer.h"

namespace lumq {

// A buffer holding `content`, with room for the slack; original_size is the length unless given.
text_buffer make_text(const std::string& content, int32_t original_size = -1);
std::string text_of(const text_buffer& text);

}  // namespace lumq
