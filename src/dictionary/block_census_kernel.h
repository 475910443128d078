// block_census_kernel: the census a vector V at a time, for vector_paths.h to compile once
// per target (no include guard). Returns the bytes it took, a multiple of the width.

size_t census_vectors(const unsigned char* bytes, size_t count, block_census& census) {
    const V line_feed = V::splat(LINE_FEED);
    const V carriage_return = V::splat(CARRIAGE_RETURN);
    const V ctrl_z = V::splat(CTRL_Z);
    const V zero = V::zero();
    V text_mode = zero;
    V nul = zero;
    V sums = zero;
    size_t i = 0;
    while (i + V::WIDTH <= count) {
        V lanes = zero;
        for (size_t round = 0; round < LANE_LIMIT && i + V::WIDTH <= count;
             ++round, i += V::WIDTH) {
            const V v = V::load(bytes + i);
            lanes = sub8(lanes, v == line_feed);
            text_mode = text_mode | (v == carriage_return) | (v == ctrl_z);
            nul = nul | (v == zero);
        }
        sums = add64(sums, byte_sums(lanes));
    }
    census.line_feeds += static_cast<size_t>(sum64(sums));
    census.needs_text_mode |= text_mode.any();
    census.holds_nul |= nul.any();
    return i;
}
