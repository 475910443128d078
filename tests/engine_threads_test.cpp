// The step on several threads: the same progress lines and compressed bytes for every thread
// count, on texts long enough to be cut into stretches, with occurrences crossing the seams.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lumq/lumq.hpp"
#include "support/engine_harness.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

fast_outcome compress_on(const std::string& text, int threads, bool resubstitute, bool check) {
    settings options;
    options.threads = threads;
    options.resubstitute = resubstitute;
    options.check = check;
    counters totals;
    return compress_prepared(text, static_cast<int32_t>(text.size()), options, totals);
}

void expect_same_on_every_thread_count(const std::string& text, bool resubstitute,
                                       bool check = false) {
    const fast_outcome alone = compress_on(text, 1, resubstitute, check);
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const fast_outcome shared = compress_on(text, threads, resubstitute, check);
        ASSERT_EQ(shared.printed, alone.printed);
        ASSERT_EQ(shared.compressed, alone.compressed);
    }
    EXPECT_EQ(lumq::expand(alone.compressed), text);
}

// Runs of random length from a small alphabet: long runs of one byte cross seams with either
// parity, and short ones give ordinary words.
std::string make_runs(uint32_t seed, const std::string& alphabet, size_t length,
                      uint32_t longest_run) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) {
        const char c = alphabet[random() % alphabet.size()];
        text.append(1 + random() % longest_run, c);
        if (random() % 30 == 0) text.push_back('\n');
    }
    text.resize(length);
    return text;
}

TEST(EngineOnThreads, SameBytesOnRandomTexts) {
    struct shape {
        const char* name;
        std::string text;
    };
    const shape shapes[] = {
        {"words", make_runs(1, "etaoin shrdlu", 600000, 2)},
        {"long runs of few bytes", make_runs(2, "ab", 400000, 3000)},
        {"every byte", make_runs(3, std::string("\x01\x7f\x80\xfe\xff abc", 9), 300000, 4)},
        {"one byte", std::string(300000, 'x')},
        {"a pair repeated",
         [] {
             std::string t;
             while (t.size() < 300001) t += "ab";
             return t;
         }()},
        // Some 8000 pairs: the table is full from the first step, evicts at every step and
        // leaves pairs waiting.
        {"more pairs than the table holds",
         [] {
             std::string alphabet;
             for (char c = '!'; c <= 'z'; ++c) alphabet += c;
             return make_runs(9, alphabet, 300000, 2);
         }()},
        // Around the least text that is cut at all (two stretches of 32 KB).
        {"just under two stretches", make_runs(5, "etaoin shrdlu", 65535, 2)},
        {"just two stretches", make_runs(6, "etaoin shrdlu", 65536, 2)},
        {"two stretches and a byte", make_runs(7, "etaoin shrdlu", 65537, 2)},
        // Each thread's share is cut into stretches that halve in length only while the rest of
        // the share holds the shortest stretch allowed for each still to come: these shares
        // halve all the way, part way or not at all, depending on the thread count.
        {"shares too short to halve all the way",
         make_runs(10, "etaoin shrdlu", 12 * 32768 + 1, 2)},
        // Its first stretches shrink to almost nothing within a few steps while the rest
        // hardly shrink: the text is cut afresh while it runs.
        {"a run of one byte, then words",
         std::string(200000, 'a') + make_runs(8, "etaoin shrdlu\x80", 300000, 2)},
    };
    for (const shape& s : shapes)
        for (const bool resubstitute : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (resubstitute ? " -r" : ""));
            expect_same_on_every_thread_count(s.text, resubstitute);
        }
}

TEST(EngineOnThreads, SameBytesOnRealTextsAndMatchesTheReference) {
    std::string joined;
    for (int round = 0; round < 3; ++round)
        for (const auto& [name, content] : sample_texts()) joined += content;
    ASSERT_GT(joined.size(), 4u * 32 * 1024);
    for (const bool resubstitute : {false, true}) {
        SCOPED_TRACE(resubstitute ? "-r" : "");
        expect_same_on_every_thread_count(joined, resubstitute);
        settings options;
        options.threads = 8;
        options.resubstitute = resubstitute;
        expect_engine_matches_reference(joined, options);
    }
}

TEST(EngineOnThreads, CheckingEveryStepSeesTheWholeText) {
    expect_same_on_every_thread_count(make_runs(4, "the quick brown fox", 300000, 2), false, true);
}

}  // namespace

}  // namespace lumq
