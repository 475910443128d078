// pair_scan: the engine's hot loop, one pass that compares and moves a vector at a time.
//
// Once the text has shrunk by at least a vector's width behind the read position, a vector can
// be stored at the write position before the compare result is known: whatever it writes past
// the bytes that belong there is consumed input. Until then the bytes are moved with memmove.
#include "pair_scan.h"

#include <cstring>
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

size_t move_scalar(unsigned char* bytes, size_t read, size_t& write, size_t end,
                   unsigned char first, unsigned char second, const far_byte& far) {
    size_t q = read;
    while (q < end &&
           !(bytes[q] == first && bytes[q + 1] == second && bytes[q + far.offset] == far.value))
        ++q;
    if (write != read) std::memmove(bytes + write, bytes + read, q - read);
    write += q - read;
    return q;
}

using move_function = size_t(unsigned char*, size_t, size_t&, size_t, unsigned char, unsigned char,
                             const far_byte&);

#define LUMQ_KERNEL_FILE "pair_scan_kernel.h"
#include "vector_paths.h"

#if LUMQ_X86
// The full width while the text has shrunk by a vector's width or not at all, the 16-byte path
// otherwise; and the 16-byte path, then the bytes one by one, for the tail.
size_t move_avx2(unsigned char* bytes, size_t read, size_t& write, size_t end, unsigned char first,
                 unsigned char second, const far_byte& far) {
    const size_t distance = read - write;
    if (distance != 0 && distance < vec256::WIDTH)
        return sse2_path::move_vectors(bytes, read, write, end, first, second, far);
    return avx2_path::move_vectors_then(bytes, read, write, end, first, second, far,
                                        sse2_path::move_vectors);
}
#endif

vector_choice<move_function> move_kernel{[](vector_features features) -> move_function* {
#if LUMQ_X86
    if (features & VECTOR_AVX2) return move_avx2;
#endif
    return LUMQ_WIDEST_PATH(features, move_scalar, move_vectors);
}};

}  // namespace

size_t move_to_next_candidate(unsigned char* bytes, size_t read, size_t& write, size_t end,
                              unsigned char first, unsigned char second, const far_byte& far) {
    return move_kernel.get()(bytes, read, write, end, first, second, far);
}

}  // namespace lumq
