// Steps that edit only where their pair occurs, leaving holes: the same progress lines and
// compressed bytes as full passes and as the plain transcription, on random and real texts,
// with every option set, thread count and vector level.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "compress_step.h"
#include "engine_state.h"
#include "progress_printer.h"
#include "sparse_step.h"
#include "state_hash.h"
#include "support/engine_harness.h"
#include "support/sample_texts.h"
#include "support/text_fixture.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

// Every step that can edit sparsely does; and a mixture, where full passes close the holes of
// the sparse steps before them.
constexpr sparse_limits ALWAYS_SPARSE{true, 1, 1};
constexpr sparse_limits SOMETIMES_SPARSE{true, 8, 16};
constexpr sparse_limits NEVER_SPARSE{false, 1, 1};

// Cut into stretches as short as the passes allow, so that short texts are split on threads.
constexpr share_limits SHORT_STRETCHES{
    .least_stretch = 64, .stretches_per_thread = 4, .halving = true};

struct random_shape {
    const char* name;
    std::string alphabet;
    size_t size;
    uint32_t run_chance;   // per cent of draws that are a run of one byte
    uint32_t line_chance;  // one draw in this many ends a line
};

std::string high_bytes() {
    std::string alphabet = "ab ";
    for (int v = 128; v < 256; v += 9) alphabet.push_back(static_cast<char>(v));
    return alphabet;
}

// Every byte value a text may hold; a hundred and twenty of them make more pairs than the pair
// table holds, and its room is then given by first occurrence, read in a text with holes.
std::string every_byte() {
    std::string alphabet;
    for (int v = 1; v < 256; ++v)
        if (v != 10 && v != 13 && v != 26) alphabet.push_back(static_cast<char>(v));
    return alphabet;
}

std::string random_text(std::mt19937& random, const random_shape& s) {
    std::string text;
    while (text.size() < s.size) {
        const char c = s.alphabet[random() % s.alphabet.size()];
        text.append(random() % 100 < s.run_chance ? 2 + random() % 12 : 1, c);
        if (random() % s.line_chance == 0) text.push_back('\n');
    }
    return text;
}

struct option_set {
    const char* name;
    bool resubstitute;
    bool check;
};
constexpr option_set OPTION_SETS[] = {
    {"none", false, false}, {"-r", true, false}, {"-c", false, true}, {"-r -c", true, true}};

settings settings_of(const option_set& set, int threads) {
    settings options;
    options.resubstitute = set.resubstitute;
    options.check = set.check;
    options.threads = threads;
    return options;
}

void expect_same_as_full_passes(const std::string& text, const settings& options) {
    for (const sparse_limits& sparse : {ALWAYS_SPARSE, SOMETIMES_SPARSE}) {
        counters sparse_totals, full_totals;
        const int32_t size = static_cast<int32_t>(text.size());
        const fast_outcome edited =
            compress_prepared(text, size, options, sparse_totals, SHORT_STRETCHES, sparse);
        const fast_outcome full =
            compress_prepared(text, size, options, full_totals, SHORT_STRETCHES, NEVER_SPARSE);
        ASSERT_EQ(edited.printed, full.printed);
        ASSERT_EQ(edited.compressed, full.compressed);
    }
}

TEST(SparseSteps, RandomTextsAsFullPassesAndTheReference) {
    const random_shape shapes[] = {
        {"two letters with runs", "ab", 3000, 40, 50},
        {"runs like xxxx", "x", 2000, 90, 30},
        {"small alphabet", "abcde ", 6000, 10, 40},
        {"long lines", "etaoin shrdlu", 12000, 5, 100000},
        {"many line feeds", "abc", 3000, 10, 3},
        {"bytes of 128 and more", high_bytes(), 6000, 15, 60},
        {"overflowing the pair table", every_byte().substr(0, 120), 16000, 5, 40},
    };
    std::mt19937 random(2027);
    for (const random_shape& s : shapes) {
        const std::string text = random_text(random, s);
        for (const option_set& set : OPTION_SETS) {
            SCOPED_TRACE(std::string(s.name) + ", options " + set.name);
            expect_engine_matches_reference(text, settings_of(set, 1), REPLACE_SHARES,
                                            ALWAYS_SPARSE);
            for (const int threads : {1, 2, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                at_every_vector_level(
                    [&] { expect_same_as_full_passes(text, settings_of(set, threads)); });
            }
        }
    }
}

TEST(SparseSteps, RealTextsAsFullPassesAndTheReference) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& [name, content] : texts)
        for (const option_set& set : OPTION_SETS) {
            SCOPED_TRACE(name + ", options " + set.name);
            expect_engine_matches_reference(content, settings_of(set, 1), REPLACE_SHARES,
                                            ALWAYS_SPARSE);
            for (const int threads : {1, 2, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                expect_same_as_full_passes(content, settings_of(set, threads));
            }
        }
}

// A sparse step leaves its holes in the block; the text's length is the length without them,
// and gathering closes them into the bytes a full pass leaves.
TEST(SparseSteps, LeaveHolesThatGatheringCloses) {
    const std::string content = "the cat sat on the mat; the end\nthe rest\n";
    std::string gathered[2];
    for (const bool sparse : {true, false}) {
        text_buffer text = make_text(content);
        auto engine = std::make_unique<engine_state>();
        engine->sparse = sparse ? ALWAYS_SPARSE : NEVER_SPARSE;
        settings options;
        options.quiet = true;
        counters totals;
        std::string printed;
        progress_printer progress(true, &printed);
        const run_context run{options, totals, progress};
        begin_compression(*engine, text, 1);
        ASSERT_TRUE(compress_step(text, *engine, run));
        ASSERT_TRUE(compress_step(text, *engine, run));
        EXPECT_EQ(engine->stretches.holed(), sparse);
        const int32_t length = text.length;
        gather_text(engine->stretches, text);
        EXPECT_FALSE(engine->stretches.holed());
        EXPECT_EQ(text.length, length);
        gathered[sparse ? 0 : 1] = text_of(text);
    }
    EXPECT_EQ(gathered[0], gathered[1]);
}

// The one read of a sparse step against the text spelt out without its holes: the places where
// the pair starts, overlapping ones too, and the hash, with holes alone, in runs and at the ends,
// on random texts and a real one, at every vector level.
TEST(SparseSteps, ReadFindsThePairAndTheHashOfTheTextWithoutHoles) {
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (const size_t size : {0, 1, 31, 33, 100, 4097, 9000, 20000}) {
        std::string text;
        while (text.size() < size) text.append(1 + random() % 3, "abx"[random() % 3]);
        texts.push_back(text.substr(0, size));
    }
    texts.push_back(sample_texts().front().second.substr(0, 30000));
    at_every_vector_level([&] {
        for (const std::string& plain : texts)
            for (const unsigned hole_chance : {0u, 1u, 30u}) {
                SCOPED_TRACE(std::to_string(plain.size()) + " bytes, holes " +
                             std::to_string(hole_chance));
                // The block: the text with holes put in, alone or in runs, some at the start.
                std::string block;
                std::vector<uint32_t> holes;
                for (size_t i = 0; i <= plain.size(); ++i) {
                    while (hole_chance != 0 && random() % 100 < hole_chance) {
                        holes.push_back(static_cast<uint32_t>(block.size()));
                        block.push_back('\0');
                    }
                    if (i < plain.size()) block.push_back(plain[i]);
                }
                block.push_back('a');  // past the text: read, never counted
                for (const auto& [first, second] : {std::pair{'a', 'b'}, {'x', 'x'}, {'e', ' '}}) {
                    std::vector<uint32_t> expected;
                    for (size_t i = 0; i + 1 < plain.size(); ++i)
                        if (plain[i] == first && plain[i + 1] == second)
                            expected.push_back(static_cast<uint32_t>(i));
                    std::vector<uint32_t> found(expected.size() + 1);
                    uint64_t hash = 0;
                    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
                    const size_t count = find_pair_and_hash(
                        bytes, plain.size(), block.size() - 1, holes,
                        static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                        found.data(), found.size(), hash);
                    ASSERT_EQ(count, expected.size());
                    found.resize(count);
                    EXPECT_EQ(found, expected);
                    EXPECT_EQ(hash, hash_text(make_text(plain)));
                }
            }
    });
}

}  // namespace

}  // namespace lumq
