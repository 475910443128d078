// text_reader_kernel: the search for the bytes that stop a text-mode read, a vector V at a
// time, for vector_paths.h to compile once per target (no include guard).

template <bool WITH_NUL>
const unsigned char* find_stop(const unsigned char* from, const unsigned char* end) {
    for (; end - from >= static_cast<ptrdiff_t>(V::WIDTH); from += V::WIDTH) {
        const V v = V::load(from);
        V hits = (v == V::splat(CARRIAGE_RETURN)) | (v == V::splat(CTRL_Z));
        if constexpr (WITH_NUL) hits = hits | (v == V::zero());
        const uint32_t mask = hits.bits();
        if (mask != 0) return from + __builtin_ctz(mask);
    }
    return find_plain<WITH_NUL>(from, end);
}
