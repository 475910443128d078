// text_stretches: the gaps between the stretches closed, in order.
#include "text_stretches.h"

#include <cstring>

namespace lumq {

void gather_text(text_stretches& stretches, text_buffer& text) {
    if (!stretches.split()) return;
    unsigned char* bytes = text.bytes();
    size_t write = 0;
    for (const stretch& part : stretches.parts) {
        if (part.begin != write) std::memmove(bytes + write, bytes + part.begin, part.length);
        write += part.length;
    }
    stretches.parts.clear();
    text.length = static_cast<int32_t>(write);
}

}  // namespace lumq
