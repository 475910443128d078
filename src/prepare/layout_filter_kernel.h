// layout_filter_kernel: the special bytes of each window found a vector V at a time, for
// vector_paths.h to compile once per target (no include guard); the windows are then filtered
// as filter_windows does for every width.

void special_masks(const unsigned char* at, uint64_t& special, uint64_t& gaps) {
    special = 0;
    gaps = 0;
    for (size_t part = 0; part < WINDOW / V::WIDTH; ++part) {
        const V v = V::load(at + part * V::WIDTH);
        const V gap = (v == V::splat(' ')) | (v == V::splat(LINE_FEED));
        const V other = (v == V::splat('-')) | (v == V::splat(CARRIAGE_RETURN));
        gaps |= uint64_t{gap.bits()} << (part * V::WIDTH);
        special |= uint64_t{(gap | other).bits()} << (part * V::WIDTH);
    }
}

void filter_vectors(uint8_t& state, const unsigned char*& input, const unsigned char* end,
                    unsigned char*& out, const unsigned char* block_end) {
    filter_windows(state, input, end, out, block_end, special_masks);
}
