// Preparation against the plain rules: the filter run a window at a time, the folds applied
// only where they may apply, the joining and wrapping done in one pass, and all of it done in
// pieces on threads must give exactly the text and the statistics that the rules, applied one
// byte and one pass at a time, give, on random and real texts and at every vector level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "cleanups.h"
#include "layout_filter.h"
#include "prepare_text.h"
#include "reflow.h"
#include "support/preparation_model.h"
#include "support/sample_texts.h"
#include "support/text_fixture.h"
#include "support/vector_levels.h"
#include "work_pool.h"
#include "work_shares.h"

namespace lumq {

namespace {

class report_recorder : public progress_sink {
public:
    void cleanup_count(const char* group, int32_t count) override {
        report.append(group).append(" ").append(std::to_string(count)).append("\n");
    }
    std::string report;
};

// The folds by the model, with the report lines the statistics make of its group totals.
std::string model_cleanups_reported(const std::string& text, std::string& report) {
    static const char* const GROUPS[] = {"e-grave replacements", "e-acute replacements",
                                         "ellipsis compressions", "star compressions",
                                         "hyphen compressions"};
    std::array<int, 5> totals{};
    std::string folded = model_cleanups(text, &totals);
    for (size_t group = 0; group < totals.size(); ++group) {
        if (totals[group] != 0)
            report.append(GROUPS[group])
                .append(" ")
                .append(std::to_string(totals[group]))
                .append("\n");
    }
    return folded;
}

// The pieces random texts are made of: every byte the rules treat specially, alone and in the
// sequences they look for, between words long enough that whole vectors hold no decision.
const char* const SPECIAL_PIECES[] = {
    " ",    "  ",           "\n",           "\n\n", "\n  ",  "-",    "--",
    "---",  "-\n",          "- \n ",        ".",    ". .",   "...",  ". . .",
    "*",    "* *",          "***",          "\r",   "\r\n",  "\r\r", "\t",
    "\x82", "\x1B\x08\x1C", "\x1B\x02\x1C", "\x1B", "<130>", "<13",  "1",
    "0>",   "<1\x1B",       ". .\n.",       "*\n*",
};
// Runs of spaces and of hyphens longer than a vector window.
const std::string LONG_RUNS[] = {std::string(70, ' '), std::string(130, ' '), std::string(80, '-')};
const char* const WORD_PIECES[] = {"a", "Word", "in", "example", "the", "x9", ",", "(z)", "é", "Z"};

// A text of up to `longest` bytes in which special pieces come in at one of several rates, so
// that some texts are dense with decisions and others have long plain stretches.
std::string random_text(std::mt19937& rng, size_t longest) {
    static const unsigned RATES[] = {2, 4, 12, 40, 150};
    const unsigned rate = RATES[rng() % std::size(RATES)];
    const size_t length = rng() % (longest + 1);
    std::string text;
    while (text.size() < length) {
        if (rng() % rate == 0) {
            const size_t pick = rng() % (std::size(SPECIAL_PIECES) + std::size(LONG_RUNS));
            if (pick < std::size(SPECIAL_PIECES)) {
                text += SPECIAL_PIECES[pick];
            } else {
                text += LONG_RUNS[pick - std::size(SPECIAL_PIECES)];
            }
        } else {
            text += WORD_PIECES[rng() % std::size(WORD_PIECES)];
            if (rng() % 3 != 0) text += ' ';
        }
    }
    return text;
}

// Pieces of a few dozen bytes, so that short texts are cut in many places.
constexpr share_limits SMALL_PIECES{.per_thread = 64, .least_stretch = 16};

// What prepare_text makes of `input` (as text-mode reading delivers it), with its report; on
// `threads` of `pool` in small pieces when given.
std::string prepared(const std::string& input, int limit, std::string& report,
                     work_pool* pool = nullptr, int threads = 1) {
    text_buffer text = make_text(input);
    settings options;
    options.line_limit = limit;
    options.threads = threads;
    report_recorder recorder;
    prepare_text(text, options, recorder, pool, SMALL_PIECES);
    report = recorder.report;
    EXPECT_EQ(text.bytes()[text.length], 0);
    return text_of(text);
}

// On one thread, and in pieces on each of `thread_counts`.
void expect_prepared_as_the_rules_say(const std::string& input, int limit,
                                      std::initializer_list<int> thread_counts = {}) {
    static work_pool pool;
    std::string expected_report;
    const std::string expected =
        model_reflow(model_cleanups_reported(model_layout_filter(input), expected_report), limit);
    at_every_vector_level([&] {
        std::string report;
        ASSERT_EQ(prepared(input, limit, report), expected);
        ASSERT_EQ(report, expected_report);
        for (const int threads : thread_counts) {
            SCOPED_TRACE("in pieces on " + std::to_string(threads) + " threads");
            ASSERT_EQ(prepared(input, limit, report, &pool, threads), expected);
            ASSERT_EQ(report, expected_report);
        }
    });
}

TEST(PreparationAgreement, RandomTextsAsTheRulesSay) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 24000; ++round) {
        const std::string input = random_text(rng, round % 4 == 0 ? 3000 : 400);
        const int limit = 40 + static_cast<int>(rng() % 211);
        SCOPED_TRACE(testing::PrintToString(input) + " limit " + std::to_string(limit));
        expect_prepared_as_the_rules_say(input, limit);
        if (HasFatalFailure()) return;
    }
}

TEST(PreparationAgreement, RealTextsAsTheRulesSay) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& [name, content] : texts) {
        for (const int limit : {40, 77, 250}) {
            SCOPED_TRACE(name + " limit " + std::to_string(limit));
            expect_prepared_as_the_rules_say(content, limit);
        }
    }
}

// A text cut into pieces after its paragraph breaks and prepared on threads, the pieces then
// moved together, is the text prepared whole, wherever the cuts fall.
TEST(PreparationAgreement, InPiecesOnThreadsAsTheRulesSay) {
    std::mt19937 rng(20270104);
    for (int round = 0; round < 4000; ++round) {
        const std::string input = random_text(rng, round % 4 == 0 ? 3000 : 400);
        const int limit = 40 + static_cast<int>(rng() % 211);
        SCOPED_TRACE(testing::PrintToString(input) + " limit " + std::to_string(limit));
        expect_prepared_as_the_rules_say(input, limit, {2, 3, 8});
        if (HasFatalFailure()) return;
    }
    for (const auto& [name, content] : sample_texts()) {
        SCOPED_TRACE(name);
        expect_prepared_as_the_rules_say(content, 77, {2, 5, 16});
    }
}

// Each stage alone, on texts the filter never made (double spaces, runs of newlines, folds
// next to line breaks), and the filter fed in pieces that split its windows anywhere.
TEST(PreparationAgreement, EachStageAloneOnUnfilteredTexts) {
    std::mt19937 rng(7);
    for (int round = 0; round < 6000; ++round) {
        const std::string input = random_text(rng, round % 4 == 0 ? 3000 : 300);
        const int limit = 40 + static_cast<int>(rng() % 211);
        SCOPED_TRACE(testing::PrintToString(input) + " limit " + std::to_string(limit));
        std::string expected_report;
        const std::string folded = model_cleanups_reported(input, expected_report);
        // The wrapping rule needs every line ended, as the filter leaves them.
        const std::string ended = input + "\n";
        const std::string reflowed = model_reflow(ended, limit);
        const std::string filtered = model_layout_filter(input);
        const size_t piece = 1 + rng() % 200;
        at_every_vector_level([&] {
            text_buffer text = make_text(input);
            report_recorder recorder;
            apply_cleanups(text, recorder);
            ASSERT_EQ(text_of(text), folded);
            ASSERT_EQ(recorder.report, expected_report);
            ASSERT_EQ(text.bytes()[text.length], 0);

            text = make_text(ended);
            settings options;
            options.line_limit = limit;
            reflow_text(text, options);
            ASSERT_EQ(text_of(text), reflowed);

            // In place, in pieces of `piece` bytes, as the loader may feed it.
            text = make_text(input);
            text.fill_cursor = 0;
            text.filter_state = PARAGRAPH_START;
            for (size_t at = 0; at < input.size(); at += piece)
                filter_block(text, text.bytes() + at, std::min(piece, input.size() - at));
            for (int i = 0; i < 3; ++i) filter_char(text, '\n');
            text.length = text.fill_cursor;
            ASSERT_EQ(text_of(text), filtered);
        });
        if (HasFatalFailure()) return;
    }
}

}  // namespace

}  // namespace lumq
