// pair_scan_kernel: the scan a vector V at a time, for vector_paths.h to compile once per
// target (no include guard). Once the text has shrunk by the width, each vector is stored at the
// write position before its compare is known; until then the bytes are moved with memmove.
// The bytes after the last whole vector go to `tail`.

size_t move_vectors_then(unsigned char* bytes, size_t read, size_t& write, size_t end,
                         unsigned char first, unsigned char second, const far_byte& far,
                         move_function* tail) {
    const V want_first = V::splat(first);
    const V want_second = V::splat(second);
    const V want_far = V::splat(far.value);
    const size_t distance = read - write;
    const bool store_ahead = distance >= V::WIDTH;
    size_t p = read;
    while (p + V::WIDTH <= end) {
        const V here = V::load(bytes + p);
        const V next = V::load(bytes + p + 1);
        const V away = V::load(bytes + p + far.offset);
        const uint32_t mask =
            ((here == want_first) & (next == want_second) & (away == want_far)).bits();
        if (store_ahead) here.store(bytes + p - distance);
        if (mask != 0) {
            const size_t q = p + static_cast<size_t>(__builtin_ctz(mask));
            if (!store_ahead && distance != 0) std::memmove(bytes + write, bytes + read, q - read);
            write += q - read;
            return q;
        }
        p += V::WIDTH;
    }
    if (!store_ahead && distance != 0) std::memmove(bytes + write, bytes + read, p - read);
    write += p - read;
    return tail(bytes, p, write, end, first, second, far);
}

size_t move_vectors(unsigned char* bytes, size_t read, size_t& write, size_t end,
                    unsigned char first, unsigned char second, const far_byte& far) {
    return move_vectors_then(bytes, read, write, end, first, second, far, move_scalar);
}
