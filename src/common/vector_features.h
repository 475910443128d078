// vector_features: the vector instruction sets this process uses, as bits, and each kernel's
// functions chosen for them once.
//
// A feature is a bit of its own, not a rung of a ladder: a kernel family picks the widest of
// its versions whose features are all there (an aarch64 NEON bit joins without touching the
// x86 ones). The CPU is asked once, here and nowhere else.
#pragma once
#include <atomic>
#include <cstdint>

namespace lumq {

using vector_features = uint32_t;

enum vector_feature : vector_features {
    VECTOR_SSE2 = 1u << 0,
    VECTOR_AVX2 = 1u << 1,  // with POPCNT and BMI1, which every processor with AVX2 has
};

// What this build and this CPU offer, found at the first call.
vector_features cpu_vector_features();

// Those the kernels use: the CPU's, less any a test turned off.
vector_features active_vector_features();

// For tests: the kernels use only `allowed` of the CPU's features from the next call on (all
// of them again with cpu_vector_features()). Call it with no kernel running.
void limit_vector_features(vector_features allowed);

// Moves on whenever the active features change, so choices made for the old ones are made again.
inline std::atomic<uint32_t>& vector_choice_round() {
    static constinit std::atomic<uint32_t> round{1};
    return round;
}

// One kernel family's functions (a function, or a table of them), chosen for the active
// features at the first call and kept: each call then costs a compare, not a look at the CPU.
template <typename Chosen>
class vector_choice {
public:
    using chooser = Chosen* (*)(vector_features);
    explicit constexpr vector_choice(chooser choose) : choose_(choose) {}

    Chosen* get() {
        const uint32_t now = vector_choice_round().load(std::memory_order_relaxed);
        if (round_.load(std::memory_order_acquire) != now) [[unlikely]] {
            chosen_.store(choose_(active_vector_features()), std::memory_order_relaxed);
            round_.store(now, std::memory_order_release);
        }
        return chosen_.load(std::memory_order_relaxed);
    }

private:
    chooser choose_;
    std::atomic<Chosen*> chosen_{nullptr};
    std::atomic<uint32_t> round_{0};
};

}  // namespace lumq
