// state_hash_kernel: the hash of whole blocks a vector V at a time, for vector_paths.h to
// compile once per target (no include guard). A block is HASH_BLOCK / V::WIDTH vectors, each
// with its keys, which move on by their steps from block to block.

uint64_t hash_blocks(const unsigned char* bytes, size_t count, uint64_t first_index) {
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
    V sum = V::zero();
    for (size_t k = 0; k < count; ++k) {
        for (size_t part = 0; part < PARTS; ++part) {
            const V words = V::load(bytes + k * HASH_BLOCK + part * V::WIDTH);
            sum = add64(sum, hash_terms(words, key[part]));
            key[part] = add32(key[part], step[part]);
        }
    }
    return sum64(sum);
}
