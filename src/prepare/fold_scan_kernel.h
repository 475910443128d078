// fold_scan_kernel: the candidate search a vector V at a time, for vector_paths.h to compile
// once per target (no include guard). A place's first bytes are loaded as three vectors, one
// byte apart, and every group of the cleanup table is tested on all the places at once.

// Where the vector `next` holds one of group G's bytes for window offset OFFSET.
template <size_t G, size_t OFFSET>
V allowed_at(V next) {
    return [&]<size_t... K>(std::index_sequence<K...>) {
        return ((next == V::splat(GROUPS[G].next[OFFSET - 1][K])) | ...);
    }
    (std::make_index_sequence<GROUPS[G].next_count[OFFSET - 1]>{});
}

// Where a place may start one of group G's strings: its first byte, then the next ones the
// group asks for.
template <size_t G>
V group_hits(V c0, V c1, V c2) {
    constexpr window_group group = GROUPS[G];
    V hits = c0 == V::splat(group.first);
    if constexpr (group.window > 1 && group.next_count[0] != 0) hits = hits & allowed_at<G, 1>(c1);
    if constexpr (group.window > 2 && group.next_count[1] != 0) hits = hits & allowed_at<G, 2>(c2);
    return hits;
}

size_t find_candidate(const unsigned char* bytes, size_t from, size_t length) {
    static_assert(WINDOW == 3);
    size_t at = from;
    for (; at + V::WIDTH + WINDOW - 1 <= length; at += V::WIDTH) {
        const V c0 = V::load(bytes + at);
        const V c1 = V::load(bytes + at + 1);
        const V c2 = V::load(bytes + at + 2);
        const V hits = [&]<size_t... G>(std::index_sequence<G...>) {
            return (group_hits<G>(c0, c1, c2) | ...);
        }
        (std::make_index_sequence<GROUP_TOTAL>{});
        const uint32_t mask = hits.bits();
        if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
    }
    return find_plain(bytes, at, length);
}
