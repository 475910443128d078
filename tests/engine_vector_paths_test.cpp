// Every vector path the build holds, forced in turn whatever the CPU: the step's pass against a
// byte-at-a-time replacement, its count edits against a full recount, and the whole engine
// against the plain transcription of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "code_expansion.h"
#include "lumq/lumq.hpp"
#include "pair_pass.h"
#include "pair_replacement.h"
#include "replace_string.h"
#include "state_hash.h"
#include "support/engine_harness.h"
#include "support/literal_engine.h"
#include "support/sample_texts.h"
#include "support/text_fixture.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

// Texts that put occurrences everywhere a window can hold them: runs of the pair's own byte
// (overlaps), the pair repeated (touching occurrences), and each across window edges.
std::string make_text(std::mt19937& random, const std::string& alphabet, size_t length,
                      unsigned run_chance) {
    std::string text;
    while (text.size() < length) {
        const char c = alphabet[random() % alphabet.size()];
        const size_t run = random() % 100 < run_chance ? 2 + random() % 40 : 1;
        text.append(run, c);
    }
    text.resize(length);
    return text;
}

// A kind of random text, made in texts of up to `longest` bytes, `rounds` of them.
struct shape {
    const char* name;
    std::string alphabet;
    unsigned run_chance;
    size_t longest;
    int rounds;
};

void expect_counts_match_recount(const live_counts& edited, const text_buffer& text) {
    live_counts recounted;
    count_text(recounted, text);
    ASSERT_EQ(edited.byte_count, recounted.byte_count);
    ASSERT_EQ(edited.pairs_fingerprint, recounted.pairs_fingerprint);
    for (unsigned key = 0; key < 65536; ++key) {
        ASSERT_EQ(edited.pair_count[key], recounted.pair_count[key]) << "key " << key;
        ASSERT_EQ(edited.occurs[key], recounted.pair_count[key] != 0) << "key " << key;
    }
    ASSERT_EQ(edited.counted_pairs, recounted.counted_pairs);
}

class ForcedVectorLevel : public testing::TestWithParam<vector_level> {
protected:
    void SetUp() override {
        if (!offered(GetParam()))
            GTEST_SKIP() << vector_level_name(GetParam()) << " is not in this build or CPU";
    }
};

TEST_P(ForcedVectorLevel, PairPassMatchesByteAtATimeReplacementAndRecount) {
    const forced_vector_level forced(GetParam());
    ASSERT_EQ(active_vector_features(), GetParam().features);
    struct shape {
        const char* name;
        std::string alphabet;
        unsigned run_chance;
    };
    const shape shapes[] = {
        {"one byte", "a", 0},
        {"two bytes", "ab", 0},
        {"two bytes with runs", "ab", 40},
        {"letters and line feeds", "etaoin \n", 10},
        {"high bytes", "\x80\x81\xfe\n", 20},
        // Giving codes back reapplies a pair by a code that may already stand in the text.
        {"the code already in the text", "ab\xfa", 20},
    };
    std::mt19937 random(2024);
    const auto code = static_cast<unsigned char>(250);
    for (const shape& s : shapes) {
        // Every length up to a few windows, then some long texts.
        for (size_t length = 0; length < 400; length += length < 150 ? 1 : 17) {
            SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(length));
            const std::string original = make_text(random, s.alphabet, length, s.run_chance);
            const auto pick = [&] {
                const unsigned char byte =
                    length == 0 ? 'a' : static_cast<unsigned char>(original[random() % length]);
                return byte == code ? static_cast<unsigned char>('a') : byte;
            };
            const unsigned char first = pick();
            const unsigned char second = pick();
            std::string expected = original;
            literal::replace_pair(expected, code, first, second);

            text_buffer text = lumq::make_text(original);
            live_counts live;
            count_text(live, text);
            replace_pair(text, live, code, first, second);
            ASSERT_EQ(text_of(text), expected);
            expect_counts_match_recount(live, text);
        }
    }
}

// The tally as its declaration defines it, occurrence by occurrence, with the greedy left to
// right choice of the pair's places.
pass_tally plain_tally(const std::string& text, unsigned char first, unsigned char second) {
    pass_tally tally;
    const size_t length = text.size();
    size_t previous_end = 0;  // one past the previous occurrence, 0 before the first
    for (size_t i = 0; i + 1 < length;) {
        if (static_cast<unsigned char>(text[i]) != first ||
            static_cast<unsigned char>(text[i + 1]) != second) {
            ++i;
            continue;
        }
        ++tally.replaced;
        if (i > 0) ++tally.left[static_cast<unsigned char>(text[i - 1])];
        if (i + 2 < length) ++tally.right[static_cast<unsigned char>(text[i + 2])];
        if (i > 0 && previous_end == i) ++tally.adjacent;
        previous_end = i + 2;
        i += 2;
    }
    return tally;
}

// What the blocks of the whole text that lie wholly inside the stretch add to the hash.
uint64_t whole_blocks_hash(const std::string& stretch, uint64_t logical_start) {
    uint64_t hash = 0;
    for (uint64_t k = (logical_start + HASH_BLOCK - 1) / HASH_BLOCK;
         (k + 1) * HASH_BLOCK <= logical_start + stretch.size(); ++k)
        hash += hash_block(reinterpret_cast<const unsigned char*>(stretch.data()) +
                               (k * HASH_BLOCK - logical_start),
                           k);
    return hash;
}

// One stretch's pass against the byte-at-a-time replacement, its tally against the plain one;
// the same with the hash left out, which is then 0.
void expect_stretch_pass_matches(const std::string& original, unsigned char first,
                                 unsigned char second, unsigned char code, uint64_t logical_start) {
    std::string expected = original;
    literal::replace_pair(expected, code, first, second);
    const pass_tally wanted = plain_tally(original, first, second);

    for (const bool hashing : {true, false}) {
        SCOPED_TRACE(hashing ? "hashing" : "not hashing");
        std::string stretch = original;
        pass_tally tally;
        tally.hashing = hashing;
        const size_t result =
            replace_pair_in_stretch(reinterpret_cast<unsigned char*>(stretch.data()),
                                    original.size(), first, second, code, tally, logical_start);
        ASSERT_EQ(stretch.substr(0, result), expected);
        ASSERT_EQ(tally.left, wanted.left);
        ASSERT_EQ(tally.right, wanted.right);
        ASSERT_EQ(tally.adjacent, wanted.adjacent);
        ASSERT_EQ(tally.replaced, wanted.replaced);
        ASSERT_EQ(tally.hash, hashing ? whole_blocks_hash(original, logical_start) : 0);
    }
}

TEST_P(ForcedVectorLevel, StretchPassTalliesEveryOccurrenceWhereverTheStretchStarts) {
    const forced_vector_level forced(GetParam());
    // Sparse pairs (a lone occurrence in most blocks), crowded ones, and runs of one byte; the
    // long texts shrink by enough for the pass to move whole chunks at a time, and end their
    // chunks on every kind of block. The pair is made of the alphabet's first two bytes.
    const shape shapes[] = {
        {"sparse", "abcdefghijklmnopqrstuvwxyz ", 0, 900, 60},
        {"crowded", "abc", 5, 900, 60},
        {"runs", "ab", 60, 900, 60},
        {"long and crowded", "ab", 5, 40000, 20},
        {"long, one pair in sixteen", "abcd", 0, 60000, 20},
        // The shift grows past one chunk and then past two, which changes how long a chunk
        // the pass takes and whether it copies the old bytes aside.
        {"longer, one pair in nine", "abc", 0, 140000, 12},
        // A pair of one repeated byte, in runs that cross blocks and chunks: its occurrences
        // overlap, and the chunks take every other place of a run.
        {"long runs of one byte", "aab", 30, 60000, 20},
        {"long, one byte alone and in runs", "aabcd", 8, 60000, 20},
    };
    std::mt19937 random(4711);
    const auto code = static_cast<unsigned char>(250);
    for (const shape& s : shapes)
        for (int round = 0; round < s.rounds; ++round) {
            const size_t length = random() % s.longest;
            const uint64_t logical_start = random() % 100;
            SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(length) +
                         ", starting at " + std::to_string(logical_start));
            const std::string original = make_text(random, s.alphabet, length, s.run_chance);
            const auto first = static_cast<unsigned char>(s.alphabet[random() % 2]);
            const auto second = static_cast<unsigned char>(s.alphabet[random() % 2]);
            expect_stretch_pass_matches(original, first, second, code, logical_start);
        }
}

TEST_P(ForcedVectorLevel, StretchPassMatchesWhereCrowdedAndSparseStretchesAlternate) {
    const forced_vector_level forced(GetParam());
    // Long texts whose stretches differ in how often the pair occurs, so that the pass takes
    // chunks in the way that suits crowded ones and in the way that suits sparse ones, turns
    // from one to the other, and does both before and after the shift outgrows a chunk. The
    // pair is made of the first two bytes, which every part's alphabet holds.
    const std::string sparse = "abcdefghijklmnopqrstuvwxyz .,";
    struct part {
        std::string alphabet;
        size_t length;
    };
    struct plan {
        const char* name;
        std::vector<part> parts;
    };
    std::vector<plan> plans = {
        {"sparse", {{sparse, 150000}}},
        {"crowded, then sparse", {{"ab", 80000}, {sparse, 120000}}},
        {"sparse, crowded, sparse", {{sparse, 60000}, {"abc", 30000}, {sparse, 60000}}},
        {"about one pair in a block", {{"abcdefgh", 200000}}},
        // Shrunk by more than a long chunk before the rest, which ends in short chunks.
        {"crowded, then one pair in a block", {{"ab", 50000}, {"abcdefgh", 40000}}},
        {"crowded, one pair in a block, sparse",
         {{"ab", 50000}, {"abcdefgh", 40000}, {sparse, 45000}}},
        {"turns every few kilobytes", {}},
    };
    for (int i = 0; i < 16; ++i) {
        plans.back().parts.push_back({"ab", 2000});
        plans.back().parts.push_back({sparse, 9000});
    }
    std::mt19937 random(1871);
    const auto code = static_cast<unsigned char>(250);
    for (const plan& p : plans)
        // Each of the four pairs, without runs and then with them.
        for (int round = 0; round < 8; ++round) {
            std::string original;
            for (const part& piece : p.parts)
                original +=
                    make_text(random, piece.alphabet, piece.length - random() % (piece.length / 2),
                              round < 4 ? 0 : 20);
            const auto first = static_cast<unsigned char>("ab"[round & 1]);
            const auto second = static_cast<unsigned char>("ab"[(round >> 1) & 1]);
            const uint64_t logical_start = random() % 100;
            const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
            SCOPED_TRACE(std::string(p.name) + ", round " + std::to_string(round) + ", pair " +
                         pair);
            expect_stretch_pass_matches(original, first, second, code, logical_start);
        }
}

// The string replaced left to right without overlaps, one place at a time.
std::string replaced_plainly(const std::string& text, unsigned char code,
                             const std::string& pattern) {
    std::string result;
    for (size_t i = 0; i < text.size();)
        if (text.compare(i, pattern.size(), pattern) == 0) {
            result += static_cast<char>(code);
            i += pattern.size();
        } else {
            result += text[i++];
        }
    return result;
}

TEST_P(ForcedVectorLevel, StringPassMatchesPlaceAtATimeReplacementAndRecount) {
    const forced_vector_level forced(GetParam());
    // Few letters, so that strings occur, touch and overlap, and that near misses (the first
    // two bytes and the last right, a middle one wrong) are common; the code itself may stand
    // in the text already.
    const shape shapes[] = {
        {"two letters", "ab", 10, 300, 200},
        {"runs", "ab", 60, 300, 150},
        {"three letters, the code and line feeds", "abc\n\xfa", 10, 300, 150},
        {"long", "abc", 10, 40000, 20},
        {"long runs", "ab", 50, 40000, 20},
    };
    const std::string patterns[] = {"ab",  "aa",   "aaa",  "aba",   "abb",
                                    "bab", "abca", "aaba", "ab\na", "abcabcabcabcabc"};
    std::mt19937 random(8086);
    const auto code = static_cast<unsigned char>(0xfa);
    for (const shape& s : shapes)
        for (int round = 0; round < s.rounds; ++round) {
            const size_t length = random() % s.longest;
            const std::string original = make_text(random, s.alphabet, length, s.run_chance);
            const std::string& pattern = patterns[random() % std::size(patterns)];
            SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(length) +
                         ", string \"" + pattern + "\"");
            const std::string expected = replaced_plainly(original, code, pattern);

            text_buffer text = lumq::make_text(original);
            live_counts live;
            count_text(live, text);
            const int32_t replaced = replace_string(
                text, live, code, reinterpret_cast<const unsigned char*>(pattern.data()),
                pattern.size());
            ASSERT_EQ(text_of(text), expected);
            ASSERT_EQ(static_cast<size_t>(replaced) * (pattern.size() - 1),
                      original.size() - expected.size());
            expect_counts_match_recount(live, text);
        }
}

// Each occurrence of the code put back as its expansion, one byte at a time.
std::string expanded_plainly(const std::string& text, unsigned char code,
                             const std::string& expansion) {
    std::string grown;
    for (const char c : text)
        if (static_cast<unsigned char>(c) == code)
            grown += expansion;
        else
            grown += c;
    return grown;
}

TEST_P(ForcedVectorLevel, CodeExpansionMatchesByteAtATimeGrowthAndRecount) {
    const forced_vector_level forced(GetParam());
    // Lone codes, codes crowded and in runs (occurrences that touch), codes beside line feeds
    // and beside the expansion's own bytes; the long texts grow by enough for the window
    // stores, short ones by less than a window.
    const shape shapes[] = {
        {"sparse", "abcdefghijklmnopqrstuvwxyz \xfa", 0, 500, 150},
        {"crowded", "ab\xfa", 5, 500, 150},
        {"runs of the code", "a\xfa", 70, 500, 150},
        {"the code only", "\xfa", 0, 300, 40},
        {"line feeds",
         "\n\xfa"
         "b",
         20, 500, 80},
        {"long and sparse", "abcdefghijklmnopqrstuvwxyz \xfa", 5, 50000, 20},
        {"long, with runs", "ab\n\xfa", 40, 50000, 20},
    };
    const std::string expansions[] = {"ab", "aa", "\n\n", "ba\n", "abcdefghijklmno", "xyzzy"};
    std::mt19937 random(1789);
    const auto code = static_cast<unsigned char>(0xfa);
    for (const shape& s : shapes)
        for (int round = 0; round < s.rounds; ++round) {
            const size_t length = random() % s.longest;
            std::string original = make_text(random, s.alphabet, length, s.run_chance);
            // The ends of the text are where a neighbour is missing.
            if (length > 0 && random() % 3 == 0) original.front() = static_cast<char>(code);
            if (length > 0 && random() % 3 == 0) original.back() = static_cast<char>(code);
            const std::string& expansion = expansions[random() % std::size(expansions)];
            SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(length) +
                         ", expansion \"" + expansion + "\"");
            const std::string expected = expanded_plainly(original, code, expansion);

            text_buffer text = lumq::make_text(original);
            ASSERT_TRUE(reserve_text(text, expected.size() + 1));
            live_counts live;
            count_text(live, text);
            expand_code(text, live, code, reinterpret_cast<const unsigned char*>(expansion.data()),
                        expansion.size());
            ASSERT_EQ(text_of(text), expected);
            expect_counts_match_recount(live, text);
        }
}

TEST_P(ForcedVectorLevel, SeveralCodesExpandInOnePassAsOneAfterAnother) {
    const forced_vector_level forced(GetParam());
    // Codes under different high nibbles (the vector search looks them up by nibble), an
    // expansion that holds a code listed before it, codes touching each other; texts long
    // enough for the window stores and short ones, with a partial last block of the hash.
    const unsigned char codes[] = {0xfa, 0x9c, 0x05, 0xfb, 0x3f, 0xf0};
    const std::string expansions[] = {"ab",
                                      "\xfa"
                                      "c",
                                      "abcdefghijklmno",
                                      "\n\n",
                                      "zz\x9c",
                                      "ba\n"};
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        const size_t count = 1 + random() % std::size(codes);
        std::string alphabet = "abcz \n";
        for (size_t k = 0; k < count; ++k)
            alphabet.append(1 + random() % 3, static_cast<char>(codes[k]));
        const size_t length = round % 4 == 0 ? random() % 100 : random() % 20000;
        const std::string original = make_text(random, alphabet, length, random() % 30);
        // Each expansion holds only codes listed before it.
        std::vector<std::string> values;
        for (size_t k = 0; k < count; ++k) {
            std::string value;
            do value = expansions[random() % std::size(expansions)];
            while (value.find(static_cast<char>(codes[k])) != std::string::npos ||
                   std::any_of(codes + k + 1, codes + count, [&](unsigned char later) {
                       return value.find(static_cast<char>(later)) != std::string::npos;
                   }));
            values.push_back(value);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) +
                     " codes, length " + std::to_string(length));
        std::string expected = original;
        for (size_t k = 0; k < count; ++k)
            expected = expanded_plainly(expected, codes[k], values[k]);
        // Where each occurrence's expansion lands, from the end backwards.
        std::vector<uint32_t> expected_starts;
        size_t at = 0;
        for (const char c : original) {
            const auto* code = std::find(codes, codes + count, static_cast<unsigned char>(c));
            if (code == codes + count) {
                ++at;
                continue;
            }
            expected_starts.push_back(static_cast<uint32_t>(at));
            at += values[static_cast<size_t>(code - codes)].size();
        }
        std::reverse(expected_starts.begin(), expected_starts.end());

        text_buffer text = lumq::make_text(original);
        ASSERT_TRUE(reserve_text(text, expected.size() + 1));
        live_counts live;
        count_text(live, text);
        std::vector<code_to_expand> list;
        for (size_t k = 0; k < count; ++k)
            list.push_back({codes[k], reinterpret_cast<const unsigned char*>(values[k].data()),
                            values[k].size()});
        std::vector<uint32_t> starts(expected_starts.size());
        uint64_t old_hash = 0;
        expand_codes(text, live, list.data(), list.size(), starts.data(), &old_hash);
        ASSERT_EQ(text_of(text), expected);
        EXPECT_EQ(old_hash, hash_text(lumq::make_text(original)));
        EXPECT_EQ(starts, expected_starts);
        expect_counts_match_recount(live, text);
    }
}

void expect_engine_matches_reference(const std::string& text, bool resubstitute) {
    settings options;
    options.resubstitute = resubstitute;
    expect_engine_matches_reference(text, options);
}

TEST_P(ForcedVectorLevel, EngineMatchesReferenceOnRandomAndRealTexts) {
    const forced_vector_level forced(GetParam());
    std::mt19937 random(77);
    const std::string random_texts[] = {
        make_text(random, "ab", 3000, 30),
        make_text(random, "abcde \n", 6000, 10),
        make_text(random, "a", 500, 0),
    };
    for (const std::string& text : random_texts)
        for (const bool resubstitute : {false, true}) {
            SCOPED_TRACE(std::to_string(text.size()) + (resubstitute ? " -r" : ""));
            expect_engine_matches_reference(text, resubstitute);
        }
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    for (const bool resubstitute : {false, true}) {
        SCOPED_TRACE(texts.front().first + (resubstitute ? " -r" : ""));
        expect_engine_matches_reference(texts.front().second, resubstitute);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ForcedVectorLevel, testing::ValuesIn(EVERY_VECTOR_LEVEL),
                         [](const testing::TestParamInfo<vector_level>& info) {
                             return std::string(vector_level_name(info.param));
                         });

}  // namespace

}  // namespace lumq
