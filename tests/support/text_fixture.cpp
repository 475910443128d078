// text_fixture: buffers for tests, sized as the loader sizes them.
#include "text_fixture.h"

#include <cstdlib>
#include <cstring>

namespace lumq {

// Copies a string into a fresh text_buffer and back. Any negative original_size selects the
// content's length, and a failed reservation aborts the test program.
text_buffer make_text(const std::string& content, int32_t original_size) {
    text_buffer text;
    // The extra byte leaves room for a terminator after the text, such as literal_replace_all
    // writes.
    if (!reserve_text(text, content.size() + TEXT_SLACK + 1)) std::abort();
    std::memcpy(text.bytes(), content.data(), content.size());
    text.length = static_cast<int32_t>(content.size());
    text.original_size = original_size < 0 ? text.length : original_size;
    return text;
}

// Goes by length, so NUL bytes in the text are kept.
std::string text_of(const text_buffer& text) {
    return std::string(reinterpret_cast<const char*>(text.bytes()),
                       static_cast<size_t>(text.length));
}

}  // namespace lumq
