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
                at_every_vector_level([&] { expect_same_as_full_passes(text, settings_of(set, threads)); });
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

}  // namespace

}  // namespace lumq
