// Where a pass's text is cut: share_out's stretches for a length, a thread count and limits; and
// the step's pass with its limits shrunk, so that a text of a few kilobytes has its seams where
// the test puts the occurrences that cross them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress_step.h"
#include "engine_state.h"
#include "pair_replacement.h"
#include "support/engine_harness.h"
#include "support/literal_engine.h"
#include "support/text_fixture.h"
#include "work_shares.h"

namespace lumq {

namespace {

std::vector<size_t> begins_of(const work_shares& shares) {
    std::vector<size_t> begins;
    for (const stretch& part : shares.stretches) begins.push_back(part.begin);
    return begins;
}

TEST(WorkShares, StretchesFollowTheLimits) {
    const struct {
        const char* name;
        size_t length;
        int allowed;
        share_limits limits;
        int threads;
        std::vector<size_t> begins;
    } cases[] = {
        {"too short for two stretches", 199, 4, {.least_stretch = 100}, 1, {0}},
        {"one thread allowed", 100000, 1, {.stretches_per_thread = 4}, 1, {0}},
        {"equal stretches, one a thread", 10, 3, {}, 3, {0, 3, 6}},
        {"a thread for each 100 bytes", 250, 8, {.per_thread = 100}, 2, {0, 125}},
        {"a thread for each 100 bytes begun",
         250,
         8,
         {.per_thread = 100, .per_thread_begun = true},
         3,
         {0, 83, 166}},
        {"one begun is one thread", 99, 8, {.per_thread = 100, .per_thread_begun = true}, 1, {0}},
        {"no more threads than the most", 1000, 8, {.most_threads = 3}, 3, {0, 333, 666}},
        {"four equal stretches a thread",
         800,
         2,
         {.stretches_per_thread = 4},
         2,
         {0, 100, 200, 300, 400, 500, 600, 700}},
        // Each share of 500 halves while the rest leaves 50 for each stretch still to come.
        {"halving all the way",
         1000,
         2,
         {.least_stretch = 50, .stretches_per_thread = 4, .halving = true},
         2,
         {0, 250, 375, 437, 500, 750, 875, 937}},
        // 125 each would be the least: no halving leaves enough.
        {"too short to halve",
         1000,
         2,
         {.least_stretch = 125, .stretches_per_thread = 4, .halving = true},
         2,
         {0, 125, 250, 375, 500, 625, 750, 875}},
        // Shares of 500 are long at 500: eight stretches each, halved twice, then the 125 left
        // in six parts of 20 or more.
        {"long shares cut finer",
         1000,
         2,
         {.least_stretch = 20,
          .stretches_per_thread = 2,
          .long_share = 500,
          .long_stretches_per_thread = 8,
          .halving = true},
         2,
         {0, 250, 375, 395, 416, 437, 458, 479, 500, 750, 875, 895, 916, 937, 958, 979}},
        // Shares of 499 are not: two stretches each, halved.
        {"shares short of long",
         998,
         2,
         {.least_stretch = 20,
          .stretches_per_thread = 2,
          .long_share = 500,
          .long_stretches_per_thread = 8,
          .halving = true},
         2,
         {0, 249, 499, 748}},
        // Fewer stretches than threads times four: each thread shares fewer.
        {"fewer stretches than asked",
         1000,
         4,
         {.least_stretch = 200, .stretches_per_thread = 4, .halving = true},
         4,
         {0, 200, 400, 600, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const work_shares shares = share_out(c.length, c.allowed, c.limits);
        EXPECT_EQ(shares.threads, c.threads);
        EXPECT_EQ(begins_of(shares), c.begins);
        const share_count count = plan_shares(c.length, c.allowed, c.limits);
        EXPECT_EQ(count.threads, shares.threads);
        EXPECT_EQ(count.stretches, static_cast<int>(shares.stretches.size()));
        size_t end = 0;
        for (const stretch& part : shares.stretches) {
            EXPECT_EQ(part.begin, end);
            end += part.length;
        }
        EXPECT_EQ(end, c.length);
    }
}

// Small enough that a few kilobytes are cut into a few stretches a thread, the last of each
// share shorter; large enough for a stretch to keep its seams' bytes step after step.
constexpr share_limits SMALL_SHARES{
    .least_stretch = 64, .stretches_per_thread = 4, .halving = true};

// The same, with shares of a kilobyte and more cut into four stretches a thread: a text of a few
// kilobytes starts with long shares and ends with short ones.
constexpr share_limits SMALL_LONG_SHARES{.least_stretch = 64,
                                         .stretches_per_thread = 2,
                                         .long_share = 1024,
                                         .long_stretches_per_thread = 4,
                                         .halving = true};

// Random words, with the pair "qz" (found nowhere else) put across every seam share_out makes
// for the text on `threads` threads: its 'q' ends one stretch and its 'z' begins the next.
std::string text_with_pairs_across_seams(uint32_t seed, size_t length, int threads) {
    std::mt19937 random(seed);
    const std::string alphabet = "etaoin shrdlu\n";
    std::string text(length, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const work_shares shares = share_out(length, threads, SMALL_SHARES);
    for (size_t k = 1; k < shares.stretches.size(); ++k) {
        const size_t seam = shares.stretches[k].begin;
        text[seam - 1] = 'q';
        text[seam] = 'z';
    }
    return text;
}

TEST(SeamsOnThreads, AnOccurrenceAcrossEverySeamIsReplacedOnce) {
    for (const int threads : {2, 3, 8}) {
        for (const size_t length : {size_t{2048}, size_t{5000}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(length) +
                         " bytes");
            const std::string original = text_with_pairs_across_seams(7, length, threads);
            const work_shares shares = share_out(length, threads, SMALL_SHARES);
            ASSERT_GT(shares.stretches.size(), 2u);
            auto engine = std::make_unique<engine_state>();
            engine->replace_shares = SMALL_SHARES;
            text_buffer text = make_text(original);
            begin_compression(*engine, text);
            replace_top_pair(text, *engine, threads, 250, 'q', 'z');
            // Every stretch after the first skipped the 'z' the crossing took: the seams fell
            // where the test put the pairs.
            const std::vector<stretch>& parts = engine->stretches.parts;
            ASSERT_EQ(parts.size(), shares.stretches.size());
            for (size_t k = 1; k < parts.size(); ++k)
                EXPECT_EQ(parts[k].begin, shares.stretches[k].begin + 1) << "stretch " << k;
            std::string whole;
            for (const stretch& part : parts)
                whole.append(reinterpret_cast<const char*>(text.bytes()) + part.begin, part.length);
            std::string expected = original;
            literal::replace_pair(expected, 250, 'q', 'z');
            EXPECT_EQ(whole, expected);
        }
    }
}

TEST(SeamsOnThreads, ShortTextsCutSmallMatchTheReference) {
    // Pairs across every seam, runs of one byte of either parity ending at seams, and a text
    // whose steps leave its first stretches short: with the limits shrunk, a few kilobytes give
    // a text cut into some twenty stretches, cut afresh as they shrink.
    std::string runs;
    {
        std::mt19937 random(3);
        while (runs.size() < 6000) runs.append(1 + random() % 200, "xy"[random() % 2]);
        runs.resize(6000);
    }
    const struct {
        const char* name;
        std::string text;
    } shapes[] = {
        {"pairs across the seams", text_with_pairs_across_seams(1, 4096, 3)},
        {"runs of one byte", runs},
        {"a run, then words", std::string(3000, 'a') + text_with_pairs_across_seams(2, 3000, 2)},
    };
    for (const auto& s : shapes)
        for (const bool resubstitute : {false, true})
            for (const int threads : {2, 3, 8})
                for (const bool long_shares : {false, true}) {
                    SCOPED_TRACE(std::string(s.name) + (resubstitute ? " -r, " : ", ") +
                                 std::to_string(threads) + " threads" +
                                 (long_shares ? ", long shares" : ""));
                    settings options;
                    options.threads = threads;
                    options.resubstitute = resubstitute;
                    expect_engine_matches_reference(s.text, options,
                                                    long_shares ? SMALL_LONG_SHARES : SMALL_SHARES);
                }
}

TEST(SeamsOnThreads, StretchesCutForLongSharesStayAsTheTextShrinks) {
    // Shares of 2048 are long: four stretches each; once "ab" is replaced the shares are 1024,
    // which would be cut in two each, but the stretches are kept rather than the text moved.
    const std::string original = [] {
        std::string text;
        for (int k = 0; k < 2048; ++k) text += "ab";
        return text;
    }();
    constexpr share_limits limits{.least_stretch = 64,
                                  .stretches_per_thread = 2,
                                  .long_share = 2048,
                                  .long_stretches_per_thread = 4,
                                  .halving = true};
    auto engine = std::make_unique<engine_state>();
    engine->replace_shares = limits;
    text_buffer text = make_text(original);
    begin_compression(*engine, text);
    replace_top_pair(text, *engine, 2, 250, 'a', 'b');
    const std::vector<stretch> cut = engine->stretches.parts;
    ASSERT_EQ(cut.size(), 8u);
    replace_top_pair(text, *engine, 2, 251, 250, 250);
    const std::vector<stretch>& kept = engine->stretches.parts;
    ASSERT_EQ(kept.size(), cut.size());
    for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].begin, cut[k].begin) << k;
    std::string whole;
    for (const stretch& part : kept)
        whole.append(reinterpret_cast<const char*>(text.bytes()) + part.begin, part.length);
    EXPECT_EQ(whole, std::string(1024, static_cast<char>(251)));
}

}  // namespace

}  // namespace lumq
