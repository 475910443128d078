// layout_filter_kernel: the special bytes of each window found a vector V at a time, for
// vector_paths.h to compile once per target (no include guard); the windows are then filtered
// as filter_windows does for every width.

void special_masks(const unsigned char* at, window_masks& masks) {
    masks = {};
    for (size_t part = 0; part < WINDOW / V::WIDTH; ++part) {
        const V v = V::load(at + part * V::WIDTH);
        const V space = v == V::splat(' ');
        const V gap = space | (v == V::splat(LINE_FEED));
        const V other = (v == V::splat('-')) | (v == V::splat(CARRIAGE_RETURN));
        masks.spaces |= uint64_t{space.bits()} << (part * V::WIDTH);
        masks.gaps |= uint64_t{gap.bits()} << (part * V::WIDTH);
        masks.special |= uint64_t{(gap | other).bits()} << (part * V::WIDTH);
    }
}

void filter_vectors(uint8_t& state, const unsigned char*& input, const unsigned char* end,
                    unsigned char*& out, const unsigned char* block_end) {
    filter_windows(state, input, end, out, block_end, special_masks);
}
