// block_census: line feeds counted and the bytes that matter flagged, a vector at a time.
//
// The vector paths count line feeds in byte lanes (a compare gives -1 per match, subtracted
// from the lane) and fold the lanes into 64-bit sums before any lane can pass 255.
#include "block_census.h"

#include <cstdint>

#include "byte_values.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

void census_plain(const unsigned char* bytes, size_t count, block_census& census) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        census.line_feeds += byte == LINE_FEED;
        census.needs_text_mode |= byte == CARRIAGE_RETURN || byte == CTRL_Z;
        census.holds_nul |= byte == 0;
    }
}

constexpr size_t LANE_LIMIT = 255;  // vectors a byte lane can count before it is folded

#define LUMQ_KERNEL_FILE "block_census_kernel.h"
#include "vector_paths.h"

// The bytes a vector path took (a multiple of its width), or 0 on the plain path.
using census_function = size_t(const unsigned char*, size_t, block_census&);

size_t census_none(const unsigned char*, size_t, block_census&) { return 0; }

vector_choice<census_function> census_kernel{[](vector_features features) -> census_function* {
    return LUMQ_WIDEST_PATH(features, census_none, census_vectors);
}};

}  // namespace

block_census take_block_census(const unsigned char* bytes, size_t count) {
    block_census census;
    const size_t done = census_kernel.get()(bytes, count, census);
    census_plain(bytes + done, count - done, census);
    return census;
}

}  // namespace lumq
