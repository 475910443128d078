// state_hash: the block hash, byte by byte and a vector at a time, and over a whole text.
#include "state_hash.h"

#include <cstring>
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

// Built from single bytes, so the word is little-endian on every host and `bytes` needs no
// alignment. Each byte is widened before its shift: as a plain int, 0x80 or more moved up 24 bits
// would reach the sign bit.
uint32_t word_at(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

#define LUMQ_KERNEL_FILE "state_hash_kernel.h"
#include "vector_paths.h"

uint64_t hash_blocks_plain(const unsigned char* bytes, size_t count, uint64_t first_index) {
    uint64_t sum = 0;
    // Keys follow the block's place in the text, not in this call, so ranges hashed apart add up
    // to the whole.
    for (size_t k = 0; k < count; ++k) sum += hash_block(bytes + k * HASH_BLOCK, first_index + k);
    return sum;
}

using hash_blocks_function = uint64_t(const unsigned char*, size_t, uint64_t);

vector_choice<hash_blocks_function> hash_blocks_kernel{
    [](vector_features features) -> hash_blocks_function* {
        return LUMQ_WIDEST_PATH(features, hash_blocks_plain, hash_blocks);
    }};

}  // namespace

uint64_t hash_block(const unsigned char* block, uint64_t index) {
    uint32_t keys[8];
    hash_keys_of(index, keys);
    // Each product of two 32-bit values fits 64 bits; only the sum wraps.
    uint64_t sum = 0;
    for (unsigned i = 0; i < 4; ++i)
        sum += static_cast<uint64_t>(word_at(block + 8 * i) ^ keys[2 * i]) *
               (word_at(block + 8 * i + 4) ^ keys[2 * i + 1]);
    return sum;
}

uint64_t hash_partial_block(const unsigned char* bytes, size_t length, uint64_t index) {
    unsigned char block[HASH_BLOCK] = {};
    // `length` may not exceed HASH_BLOCK; the bytes past it stay zero as padding.
    std::memcpy(block, bytes, length);
    return hash_block(block, index);
}

uint64_t hash_blocks(const unsigned char* bytes, size_t count, uint64_t first_index) {
    return hash_blocks_kernel.get()(bytes, count, first_index);
}

uint64_t hash_text(const text_buffer& text) {
    const auto length = static_cast<size_t>(text.length);
    // For 70 bytes, blocks 0 and 1 are whole and the 6 bytes from offset 64 are hashed as block 2.
    const size_t full = length / HASH_BLOCK;
    uint64_t sum = hash_blocks(text.bytes(), full, 0);
    if (length % HASH_BLOCK != 0)
        sum += hash_partial_block(text.bytes() + full * HASH_BLOCK, length % HASH_BLOCK, full);
    return sum;
}

}  // namespace lumq
