// The fast engine against the plain transcription of the rules: same progress lines, same
// compressed bytes, on random texts shaped to reach every path and on real texts.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>

#include "lumq/lumq.hpp"
#include "support/engine_harness.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

// A portable generator: the same texts with every standard library.
struct text_maker {
    std::mt19937 random;
    explicit text_maker(uint32_t seed) : random(seed) {}
    uint32_t below(uint32_t bound) { return random() % bound; }

    // Bytes drawn from `alphabet`, with runs of one byte and line feeds now and then.
    std::string make(const std::string& alphabet, size_t size, uint32_t run_chance) {
        std::string text;
        while (text.size() < size) {
            const char c = alphabet[below(static_cast<uint32_t>(alphabet.size()))];
            const size_t run = below(100) < run_chance ? 2 + below(12) : 1;
            text.append(run, c);
            if (below(40) == 0) text.push_back('\n');
        }
        return text;
    }
};

std::string every_byte_alphabet() {
    std::string alphabet;
    for (int v = 1; v < 256; ++v)
        if (v != 10 && v != 13 && v != 26) alphabet.push_back(static_cast<char>(v));
    return alphabet;
}

struct shape {
    const char* name;
    std::string alphabet;
    size_t size;
    uint32_t run_chance;
    const char* must_show;  // a progress line piece that proves the path was taken
};

// Named by its name alone: printing the struct's bytes would read its padding.
void PrintTo(const shape& s, std::ostream* out) { *out << s.name; }

class EngineMatchesReferenceOn : public testing::TestWithParam<shape> {};

TEST_P(EngineMatchesReferenceOn, RandomTextsWithAndWithoutResubstitution) {
    const shape& s = GetParam();
    text_maker maker(12345);
    bool shown = false;
    for (int round = 0; round < 3; ++round) {
        const std::string text = maker.make(s.alphabet, s.size, s.run_chance);
        for (const bool resubstitute : {false, true}) {
            SCOPED_TRACE(std::string(resubstitute ? "-r" : "") + " round " + std::to_string(round));
            settings options;
            options.resubstitute = resubstitute;
            counters totals;
            shown |= compress_prepared(text, static_cast<int32_t>(text.size()), options, totals)
                         .printed.find(s.must_show) != std::string::npos;
            expect_engine_matches_reference(text, options);
        }
    }
    EXPECT_TRUE(shown) << s.must_show;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EngineMatchesReferenceOn,
    testing::Values(
        shape{"two letters with runs", "ab", 600, 30, "resubstituted"},
        shape{"small alphabet", "abcde ", 3000, 10, "recombinations"},
        shape{"runs of one byte", "a", 400, 90, "resubstituted"},
        // Long enough that the codes given back have hundreds of occurrences, touching and in
        // runs, so the text grows by whole windows as they are put back.
        shape{"long texts of two letters with runs", "ab", 12000, 30, "resubstituted"},
        shape{"long texts of three letters", "abc", 12000, 10, "resubstituted"},
        shape{"words", "etaoin shrdlu", 8000, 5, "now expands"},
        shape{"every byte, overflowing the pair table", every_byte_alphabet(), 30000, 5, ", drop "},
        shape{"hundred symbols", every_byte_alphabet().substr(0, 100), 8000, 20, ", drop "}),
    [](const testing::TestParamInfo<shape>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(EngineMatchesReference, RealTexts) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& [name, content] : texts) {
        for (const bool resubstitute : {false, true}) {
            SCOPED_TRACE(name + (resubstitute ? " -r" : ""));
            settings options;
            options.resubstitute = resubstitute;
            expect_engine_matches_reference(content, options);
        }
    }
}

// Pieces of the real texts, cut at a few places: each piece takes its own course through the
// steps, and among them are give-backs after which strings of three bytes and more occur again
// next to the bytes put back, and are recombined, as well as many after which none does.
TEST(EngineMatchesReference, PiecesOfRealTextsWithResubstitution) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    settings options;
    options.resubstitute = true;
    for (const auto& [name, content] : texts)
        for (const size_t length : {5000, 12000})
            for (size_t start = 0; start + length / 2 < content.size();
                 start += content.size() / 4) {
                SCOPED_TRACE(name + " from " + std::to_string(start) + ", " +
                             std::to_string(length) + " bytes");
                expect_engine_matches_reference(content.substr(start, length), options);
            }
}

}  // namespace

}  // namespace lumq
