// state_hash: an order-dependent 64-bit hash of a text's bytes, which the cycle record adds to
// the cheaper things it compares states by.
//
// The text is cut into 32-byte blocks from its start, the last one padded with zeros. Block k
// is eight 32-bit little-endian words w0..w7; with keys that depend on k, it gives
//   sum over i < 4 of (w[2i] ^ key(k, 2i)) * (w[2i+1] ^ key(k, 2i+1)), taken modulo 2^64,
// and the hash is the sum over the blocks. A sum does not care which thread added which block,
// and the keys make every block's place count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text_buffer.h"
#include "vector_ops.h"

namespace lumq {

constexpr size_t HASH_BLOCK = 32;

// The keys of block 0 and what each block adds to them, word by word (modulo 2^32).
inline constexpr uint32_t HASH_KEY_BASE[8] = {0x9E3779B9u, 0x85EBCA6Bu, 0xC2B2AE35u, 0x27D4EB2Fu,
                                              0x165667B1u, 0xD3A2646Cu, 0xFD7046C5u, 0xB55A4F09u};
inline constexpr uint32_t HASH_KEY_STEP[8] = {0x7FEB352Du, 0x846CA68Bu, 0x68E31DA5u, 0xA0761D65u,
                                              0xE7037ED1u, 0x8EBC6AF1u, 0x589965CDu, 0x1D8E4E27u};

// The keys of block `index`, word by word.
inline void hash_keys_of(uint64_t index, uint32_t (&keys)[8]) {
    for (unsigned j = 0; j < 8; ++j)
        keys[j] = HASH_KEY_BASE[j] + static_cast<uint32_t>(index) * HASH_KEY_STEP[j];
}

#if LUMQ_X86
// The formula a vector at a time: what a vector of a block's words adds, against the vector of
// their keys, as 64-bit lanes. (One line a target, so each is compiled for its own.)
LUMQ_SSE2_TARGET inline vec128 hash_terms(vec128 words, vec128 keys) {
    return halves_multiplied(words ^ keys);
}
LUMQ_AVX2_TARGET inline vec256 hash_terms(vec256 words, vec256 keys) {
    return halves_multiplied(words ^ keys);
}
#endif

// What block `index` adds, for 32 bytes in memory order.
uint64_t hash_block(const unsigned char* block, uint64_t index);
// The same for the `length` < 32 bytes that end a text, padded with zeros.
uint64_t hash_partial_block(const unsigned char* bytes, size_t length, uint64_t index);
// What blocks first_index .. first_index + count - 1 add, the first starting at `bytes`.
uint64_t hash_blocks(const unsigned char* bytes, size_t count, uint64_t first_index);

// The hash of a text in one piece.
uint64_t hash_text(const text_buffer& text);

}  // namespace lumq
