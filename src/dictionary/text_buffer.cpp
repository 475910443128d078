// text_buffer: growth of the one block that holds a file's text.
#include "text_buffer.h"

namespace lumq {

bool reserve_text(text_buffer& text, size_t capacity) {
    if (capacity <= text.capacity) return true;
    void* grown = std::realloc(text.block.get(), capacity);
    if (grown == nullptr) return false;
    (void)text.block.release();
    text.block.reset(static_cast<unsigned char*>(grown));
    text.capacity = capacity;
    return true;
}

}  // namespace lumq
