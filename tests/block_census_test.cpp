// The block census: every vector path gives the plain count and flags, whatever the length,
// the alignment and the bytes, on random blocks, on blocks made to fill a counting lane, and on
// real compressed text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "block_census.h"
#include "lumq/lumq.hpp"
#include "support/literal_block_census.h"
#include "support/repository_file.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

// Runs every check at each level this machine has.
class BlockCensus : public ::testing::Test {
protected:
    static void expect_same_at_every_level(const std::string& block, const std::string& what) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        const block_census expected = literal_block_census(bytes, block.size());
        SCOPED_TRACE(what);
        at_every_vector_level([&] {
            const block_census got = take_block_census(bytes, block.size());
            ASSERT_EQ(got.line_feeds, expected.line_feeds);
            ASSERT_EQ(got.needs_text_mode, expected.needs_text_mode);
            ASSERT_EQ(got.holds_nul, expected.holds_nul);
        });
    }
};

TEST_F(BlockCensus, RandomBlocksOfEveryLengthAndAlignment) {
    std::mt19937 random(5);
    // Mostly ordinary bytes, with the four that matter often enough to land in every lane.
    const char special[] = {'\n', '\r', '\x1a', '\0'};
    std::string pool(70000, ' ');
    for (char& c : pool)
        c = random() % 8 == 0 ? special[random() % 4] : static_cast<char>('a' + random() % 26);
    for (size_t length = 0; length <= 200; ++length)
        for (size_t offset = 0; offset < 33; offset += 7)
            expect_same_at_every_level(pool.substr(offset, length),
                                       std::to_string(length) + " at " + std::to_string(offset));
    // One byte that matters, at each place of a block a few vectors long.
    for (const char byte : special)
        for (size_t at = 0; at < 100; ++at) {
            std::string block(100, 'x');
            block[at] = byte;
            expect_same_at_every_level(block, "byte " + std::to_string(static_cast<int>(byte)) +
                                                  " at " + std::to_string(at));
        }
    for (int round = 0; round < 40; ++round) {
        const size_t offset = random() % 64;
        const size_t length = random() % (pool.size() - offset);
        expect_same_at_every_level(pool.substr(offset, length), "long " + std::to_string(round));
    }
}

TEST_F(BlockCensus, LanesFullOfLineFeeds) {
    // Every byte a line feed: each lane counts one per vector, so a lane that is not folded in
    // time wraps at 256.
    for (const size_t length :
         {255u * 16, 255u * 16 + 16, 255u * 32, 255u * 32 + 32, 65536u, 65536u + 31, 300000u}) {
        expect_same_at_every_level(std::string(length, '\n'), std::to_string(length) + " feeds");
        std::string clean(length, '\n');
        clean[length / 2] = 'x';
        expect_same_at_every_level(clean, std::to_string(length) + " feeds and one letter");
    }
}

TEST_F(BlockCensus, RealCompressedText) {
    const std::string sample = repository_file("samples/sample.txt");
    ASSERT_FALSE(sample.empty());
    settings options;
    for (const bool filter : {true, false}) {
        options.filter = filter;
        const std::string compressed = compress(sample, options);
        expect_same_at_every_level(compressed, filter ? "filtered" : "unfiltered");
        std::string with_crlf;
        for (const char c : compressed)
            with_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        expect_same_at_every_level(with_crlf, "with CR LF");
    }
}

}  // namespace

}  // namespace lumq
