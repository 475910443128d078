// literal_count: every byte and every adjacent pair, one at a time.
#include "support/literal_count.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "byte_values.h"
#include "pair_fingerprint.h"

namespace lumq {

// Counts a text serially into plain arrays, then holds a live_counts against the result. The
// fingerprint takes in every adjacent pair, line feeds included, while pair_count leaves out pairs
// touching a line feed, so an a, a line feed and a b add two fingerprint terms and no count.
literal_counts literal_count(const std::string& text, const std::vector<uint16_t>& entered) {
    literal_counts counts;
    for (const char c : text) ++counts.byte_count[static_cast<unsigned char>(c)];
    // Starting at the second byte means empty and one-byte texts form no pair.
    for (size_t i = 1; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(text[i - 1]);
        const auto second = static_cast<unsigned char>(text[i]);
        counts.pairs_fingerprint += pair_fingerprint(first, second);
        if (first != LINE_FEED && second != LINE_FEED) ++counts.pair_count[pair_key(first, second)];
    }
    // Going up through the keys leaves waiting sorted, which the vector comparison in
    // expect_counts_equal depends on.
    for (uint32_t key = 0; key < 65536; ++key)
        if (counts.pair_count[key] != 0 &&
            std::find(entered.begin(), entered.end(), key) == entered.end())
            counts.waiting.push_back(static_cast<uint16_t>(key));
    return counts;
}

void expect_counts_equal(const live_counts& live, const literal_counts& expected) {
    EXPECT_EQ(live.byte_count, expected.byte_count);
    EXPECT_EQ(live.pairs_fingerprint, expected.pairs_fingerprint);
    uint32_t counted = 0;
    std::vector<uint16_t> waiting;
    for (uint32_t key = 0; key < 65536; ++key) {
        // A failed ASSERT_EQ returns from this function, so one bad key does not bring thousands
        // of further failures.
        ASSERT_EQ(live.pair_count[key], expected.pair_count[key]) << "key " << key;
        ASSERT_EQ(live.occurs[key], expected.pair_count[key] != 0) << "key " << key;
        counted += expected.pair_count[key];
        if (live.waits(key)) waiting.push_back(static_cast<uint16_t>(key));
    }
    EXPECT_EQ(live.counted_pairs, counted);
    EXPECT_EQ(waiting, expected.waiting);
}

}  // namespace lumq
