// reflow_kernel: the newlines of a block, a vector V at a time, for vector_paths.h to compile
// once per target (no include guard).

uint64_t newline_bits(const unsigned char* bytes) {
    uint64_t bits = 0;
    for (size_t part = 0; part < BLOCK / V::WIDTH; ++part)
        bits |= uint64_t{(V::load(bytes + part * V::WIDTH) == V::splat('\n')).bits()}
                << (part * V::WIDTH);
    return bits;
}
