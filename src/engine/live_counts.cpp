// live_counts: the full count that starts a file and follows the rare wholesale edits.
#include <cstring>

#include "compression_engine.h"
#include "pair_fingerprint.h"

void count_text(live_counts& live, const text_buffer& text) {
    live.pair_count.fill(0);
    live.byte_count.fill(0);
    live.pairs_fingerprint = 0;
    const unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    if (length == 0) return;
    for (size_t i = 0; i < length; ++i) ++live.byte_count[bytes[i]];
    uint64_t fingerprint = 0;
    for (size_t i = 0; i + 1 < length; ++i) {
        const unsigned first = bytes[i];
        const unsigned second = bytes[i + 1];
        fingerprint += pair_fingerprint(first, second);
        if (first != '\n' && second != '\n') ++live.pair_count[pair_key(first, second)];
    }
    live.pairs_fingerprint = fingerprint;
}
