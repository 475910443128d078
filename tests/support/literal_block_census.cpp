// literal_block_census: line feeds counted, carriage returns, Ctrl-Z and NUL looked for.
#include "literal_block_census.h"

namespace lumq {

block_census literal_block_census(const unsigned char* bytes, size_t count) {
    block_census census;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') ++census.line_feeds;
        if (bytes[i] == '\r' || bytes[i] == 26) census.needs_text_mode = true;
        if (bytes[i] == '\0') census.holds_nul = true;
    }
    return census;
}

}  // namespace lumq
