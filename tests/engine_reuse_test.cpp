// One engine kept from text to text, as the command keeps it from file to file: after short
// texts it puts its tables away by hand, after long ones it sweeps them, and each text still
// compresses exactly as on an engine of its own.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "byte_sink.h"
#include "compress_step.h"
#include "compress_text.h"
#include "compressed_writer.h"
#include "lumq/lumq.hpp"
#include "progress_printer.h"
#include "support/engine_harness.h"
#include "support/text_fixture.h"

namespace lumq {

namespace {

fast_outcome compress_with(engine_state& engine, const std::string& prepared, bool resubstitute) {
    settings options;
    options.filter = false;
    options.resubstitute = resubstitute;
    counters totals;
    text_buffer text = make_text(prepared);
    fast_outcome result;
    progress_printer progress(false, &result.printed);
    compress_loaded_text(text, engine, run_context{options, totals, progress});
    string_sink sink;
    write_compressed(sink, engine.definitions, text);
    result.compressed = sink.data;
    return result;
}

std::string random_text(uint32_t seed, size_t length, const char* alphabet) {
    std::mt19937 random(seed);
    const std::string letters(alphabet);
    std::string text;
    while (text.size() < length) {
        text.append(random() % 4 == 0 ? 2 + random() % 5 : 1, letters[random() % letters.size()]);
        if (random() % 25 == 0) text.push_back('\n');
    }
    text.resize(length);
    return text;
}

TEST(EngineReuse, EachTextCompressesAsOnAFreshEngine) {
    const std::string texts[] = {
        random_text(1, 3000, "abcde "),
        random_text(2, 200, "xy"),
        random_text(3, 100000, "etaoin shrdlu"),  // long: counted and put away by sweeping
        "",
        "a\nb\nc\n",  // nothing to count: the step reads the table's first place
        random_text(4, 5000, "the quick brown fox"),
        random_text(5, 40000, "ab"),
    };
    auto kept = std::make_unique<engine_state>();
    for (const bool resubstitute : {false, true})
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::to_string(text.size()) + (resubstitute ? " -r" : ""));
            auto fresh = std::make_unique<engine_state>();
            const fast_outcome alone = compress_with(*fresh, text, resubstitute);
            const fast_outcome after_others = compress_with(*kept, text, resubstitute);
            ASSERT_EQ(after_others.printed, alone.printed);
            ASSERT_EQ(after_others.compressed, alone.compressed);
        }
}

TEST(EngineReuse, AShortTextLeavesTheTablesClear) {
    auto engine = std::make_unique<engine_state>();
    compress_with(*engine, random_text(6, 4000, "abc d"), true);
    EXPECT_TRUE(engine->live.tables_clear);
    EXPECT_EQ(engine->live.counted_pairs, 0u);
    for (unsigned key = 0; key < 65536; ++key) {
        ASSERT_EQ(engine->live.pair_count[key], 0u) << key;
        ASSERT_FALSE(engine->live.entered[key]) << key;
        ASSERT_FALSE(engine->live.occurs[key]) << key;
    }
}

}  // namespace

}  // namespace lumq
