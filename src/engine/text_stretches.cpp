// text_stretches: the gaps between the stretches closed, in order; or the holes closed.
#include "text_stretches.h"

#include <cstring>

namespace lumq {

namespace {

// The bytes between the holes moved down over them, a run at a time.
void close_holes(text_stretches& stretches, text_buffer& text) {
    unsigned char* bytes = text.bytes();
    const std::vector<uint32_t>& holes = stretches.holes;
    size_t write = holes[0];
    for (size_t i = 0; i < holes.size(); ++i) {
        const size_t from = holes[i] + size_t{1};
        const size_t to = i + 1 < holes.size() ? holes[i + 1] : stretches.spread;
        if (to > from) std::memmove(bytes + write, bytes + from, to - from);
        write += to - from;
    }
    stretches.holes.clear();
    stretches.spread = 0;
    text.length = static_cast<int32_t>(write);
}

}  // namespace

void gather_text(text_stretches& stretches, text_buffer& text) {
    if (stretches.holed()) close_holes(stretches, text);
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
