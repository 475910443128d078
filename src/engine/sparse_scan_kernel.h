// sparse_scan_kernel: whole blocks of the hash a vector V at a time, with the places where a
// pair starts in them, for vector_paths.h to compile once per target (no include guard). The
// byte after the blocks is read too.

uint64_t hash_and_find(const unsigned char* bytes, size_t count, uint64_t first_index,
                       unsigned char first, unsigned char second, size_t base,
                       pair_places& places) {
    constexpr size_t PARTS = HASH_BLOCK / V::WIDTH;
    constexpr size_t WORDS = V::WIDTH / 4;
    alignas(32) uint32_t start[8];
    hash_keys_of(first_index, start);
    V key[PARTS];
    V step[PARTS];
    for (size_t part = 0; part < PARTS; ++part) {
        key[part] = V::load(start + part * WORDS);
        step[part] = V::load(HASH_KEY_STEP + part * WORDS);
    }
    const V want_first = V::splat(first);
    const V want_second = V::splat(second);
    V sum = V::zero();
    for (size_t k = 0; k < count; ++k) {
        uint32_t found = 0;
        for (size_t part = 0; part < PARTS; ++part) {
            const unsigned char* at = bytes + k * HASH_BLOCK + part * V::WIDTH;
            const V words = V::load(at);
            sum = add64(sum, hash_terms(words, key[part]));
            key[part] = add32(key[part], step[part]);
            found |= ((words == want_first) & (V::load(at + 1) == want_second)).bits()
                     << (part * V::WIDTH);
        }
        for (; found != 0; found &= found - 1)
            places.add(base + k * HASH_BLOCK + static_cast<size_t>(__builtin_ctz(found)));
    }
    return sum64(sum);
}
