// literal_count: the first count of a text, a byte and a pair at a time into plain arrays; the
// reference the engine's count must agree with on any number of threads.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "live_counts.h"

namespace lumq {

struct literal_counts {
    std::array<uint32_t, 256> byte_count{};
    std::vector<uint32_t> pair_count = std::vector<uint32_t>(65536, 0);  // by pair_key
    uint64_t pairs_fingerprint = 0;
    std::vector<uint16_t> waiting;  // keys that occur and are not `entered`, in key order
};

// `entered` lists keys that hold an entry of the pair table, which therefore do not wait.
literal_counts literal_count(const std::string& text, const std::vector<uint16_t>& entered = {});

// Fails the test where `live` differs from `expected`, naming the first key that does.
void expect_counts_equal(const live_counts& live, const literal_counts& expected);

}  // namespace lumq
