// vector_paths: a kernel file compiled once per target, and the widest of its paths chosen.
//
// A family's source defines LUMQ_KERNEL_FILE, the header holding its kernel (code over a vector
// type V), and includes this file where the kernel belongs; each target's copy lands in a
// namespace of its own (sse2_path, avx2_path) with every function compiled for that target.
// LUMQ_WIDEST_PATH(features, plain, name) is then the widest path's function `name` that the
// features allow, or `plain`. A new target is a block here, a type in vector_ops.h and a bit in
// vector_features.h; the families do not change.
// (No include guard: each family includes it once, inside its unnamed namespace, with its own
// kernel file, after vector_features.h and vector_ops.h.)

#if LUMQ_X86
LUMQ_SSE2_REGION
namespace sse2_path {
using V = vec128;
#include LUMQ_KERNEL_FILE
}  // namespace sse2_path
LUMQ_END_REGION

LUMQ_AVX2_REGION
namespace avx2_path {
using V = vec256;
#include LUMQ_KERNEL_FILE
}  // namespace avx2_path
LUMQ_END_REGION

#define LUMQ_WIDEST_PATH(features, plain, name) \
    ((features)&VECTOR_AVX2 ? avx2_path::name : (features)&VECTOR_SSE2 ? sse2_path::name : plain)
#else
#define LUMQ_WIDEST_PATH(features, plain, name) only_plain_path(features, plain)
// No vector path on this machine: the plain function, whatever the features.
template <typename F>
F* only_plain_path(vector_features, F* plain) {
    return plain;
}
#endif

#undef LUMQ_KERNEL_FILE
