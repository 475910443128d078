// The compressor object: one object kept over texts of every size and option gives, text by text,
// the bytes, report and progress lines of separate lumq_compress calls; its events carry what the
// lines say; a callback that cancels at any event ends the call with LUMQ_ERROR_CANCELLED and
// nothing allocated (the sanitizer build finds any leak), and the object works on as before; the
// caller's buffer is filled exactly, or refused whole when too small.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "support/sample_texts.h"

namespace lumq {

namespace {

std::string random_text(std::mt19937& random, size_t length) {
    static const char* const alphabets[] = {"ab", "etaoin shrdlu", "the quick brown fox\t-,.",
                                            "xyz \r\n"};
    const std::string letters = alphabets[random() % 4];
    std::string text;
    while (text.size() < length) {
        text.append(random() % 4 == 0 ? 2 + random() % 5 : 1, letters[random() % letters.size()]);
        if (random() % 30 == 0) text.push_back('\n');
    }
    text.resize(length);
    return text;
}

lumq_options random_options(std::mt19937& random) {
    lumq_options options = LUMQ_OPTIONS_INIT;
    options.line_limit = static_cast<int32_t>(30 + random() % 240);  // some outside 40..250
    options.check = static_cast<int>(random() % 4 == 0);
    options.resubstitute = static_cast<int>(random() % 2);
    options.filter = static_cast<int>(random() % 3 != 0);
    options.threads = static_cast<int32_t>(1 + random() % 4);
    return options;
}

// What a call gave: its code, bytes, report and progress lines.
struct outcome {
    lumq_error code = LUMQ_ERROR_UNKNOWN;
    std::string bytes;
    lumq_report report{};
    std::string lines;
};

void gather_line(const char* line, size_t length, void* context) {
    static_cast<std::string*>(context)->append(line, length);
}

outcome separate_call(const std::string& text, const lumq_options& options) {
    outcome result;
    char* output = nullptr;
    size_t size = 0;
    result.code = lumq_compress(text.data(), text.size(), &options, &output, &size, &result.report,
                                gather_line, &result.lines);
    if (output != nullptr) result.bytes.assign(output, size);
    lumq_free(output);
    return result;
}

// Every event a call gave, and a point at which to cancel (-1: never).
struct event_log {
    std::vector<lumq_progress_event> events;  // pointers valid only during the call: not read
    std::vector<std::string> event_lines;
    std::string lines;
    long cancel_at = -1;
};

int log_event(const lumq_progress_event* event, void* context) {
    auto& log = *static_cast<event_log*>(context);
    log.lines.append(event->line, event->line_length);
    EXPECT_EQ(event->line[event->line_length], '\0');
    if (event->line_length != 0) {
        EXPECT_EQ(event->line[event->line_length - 1], '\n');
    }
    log.events.push_back(*event);
    log.event_lines.emplace_back(event->line, event->line_length);
    return static_cast<long>(log.events.size()) - 1 == log.cancel_at ? 1 : 0;
}

outcome object_call(lumq_compressor* compressor, const std::string& text,
                    const lumq_options& options, event_log* log = nullptr) {
    outcome result;
    char* output = reinterpret_cast<char*>(1);  // must be overwritten, even on failure
    size_t size = 99;
    result.code =
        lumq_compressor_compress(compressor, text.data(), text.size(), &options, &output, &size,
                                 &result.report, log != nullptr ? log_event : nullptr, log);
    if (output != nullptr) {
        result.bytes.assign(output, size);
        EXPECT_EQ(output[size], '\0');
    } else {
        EXPECT_EQ(size, 0u);
    }
    lumq_free(output);
    if (log != nullptr) result.lines = log->lines;
    return result;
}

void expect_same(const outcome& got, const outcome& expected) {
    ASSERT_EQ(got.code, expected.code);
    ASSERT_EQ(got.bytes, expected.bytes);
    EXPECT_EQ(std::memcmp(&got.report, &expected.report, sizeof got.report), 0);
}

struct compressor_handle {
    lumq_compressor* object = nullptr;
    compressor_handle() { EXPECT_EQ(lumq_compressor_new(&object), LUMQ_OK); }
    ~compressor_handle() { lumq_compressor_free(object); }
};

TEST(CompressorObject, GivesWhatSeparateCallsGiveTextAfterTextOnThreads) {
    std::mt19937 random(23);
    std::vector<std::string> texts;
    for (const auto& [name, content] : sample_texts()) texts.push_back(content);
    // Sizes across the short-text path and the swept tables, empty and one byte among them.
    for (const size_t size : {0, 1, 700, 1024, 3000, 20000, 70000, 150000})
        texts.push_back(random_text(random, size));
    texts.push_back(std::string("holds a NUL\0here", 16));  // a failure in the middle
    compressor_handle compressor;
    for (int round = 0; round < 40; ++round) {
        const std::string& text = texts[random() % texts.size()];
        const lumq_options options = random_options(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) +
                     " bytes, threads " + std::to_string(options.threads));
        const outcome expected = separate_call(text, options);
        event_log log;
        const outcome got = object_call(compressor.object, text, options, &log);
        expect_same(got, expected);
        EXPECT_EQ(got.lines, expected.lines);
        // Without a callback too.
        expect_same(object_call(compressor.object, text, options), expected);
    }
}

// The events say what the lines say: steps counted from 1, each step's pair after it, and the
// running totals ending at the report's.
TEST(CompressorObject, EventsCarryTheFigures) {
    std::mt19937 random(5);
    const std::string text = random_text(random, 6000);
    lumq_options options = LUMQ_OPTIONS_INIT;
    options.resubstitute = 1;
    compressor_handle compressor;
    event_log log;
    const outcome got = object_call(compressor.object, text, options, &log);
    ASSERT_EQ(got.code, LUMQ_OK);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().kind, LUMQ_PROGRESS_ORIGINAL_SIZE);
    EXPECT_EQ(log.events.front().value, got.report.original_size);
    EXPECT_EQ(log.events.back().kind, LUMQ_PROGRESS_SUMMARY);
    EXPECT_EQ(log.events.back().codes_made, got.report.codes_made);
    EXPECT_EQ(log.events.back().recombinations, got.report.recombinations);
    int32_t steps = 0, made = 0, given_back = 0;
    for (size_t i = 0; i < log.events.size(); ++i) {
        const lumq_progress_event& event = log.events[i];
        for (const int32_t value : event.reserved) EXPECT_EQ(value, 0);
        switch (event.kind) {
        case LUMQ_PROGRESS_STEP:
            EXPECT_EQ(event.step, ++steps);
            EXPECT_EQ(event.line_length, 0u);  // its line ends with the pair's event
            ASSERT_LT(i + 1, log.events.size());
            EXPECT_EQ(log.events[i + 1].kind, LUMQ_PROGRESS_PAIR);
            break;
        case LUMQ_PROGRESS_PAIR: {
            const std::string& line = log.event_lines[i];
            EXPECT_NE(line.find("(benefit " + std::to_string(event.value)), std::string::npos)
                << line;
            break;
        }
        case LUMQ_PROGRESS_CODE_MADE:
            EXPECT_EQ(event.codes_made, ++made);
            EXPECT_GE(event.bytes_length, 2u);
            EXPECT_NE(
                log.event_lines[i].find("character value " + std::to_string(event.code) + " now"),
                std::string::npos);
            break;
        case LUMQ_PROGRESS_GIVEN_BACK: EXPECT_EQ(event.codes_given_back, ++given_back); break;
        default: break;
        }
        EXPECT_EQ(event.step, steps);
    }
    EXPECT_EQ(steps, got.report.steps);
    EXPECT_EQ(made, got.report.codes_made);
    EXPECT_GT(given_back, 0) << "the text should make codes given back";
}

// Cancelling at event k, for every k: the call fails as cancelled with nothing handed out, no
// further event comes, and the next text compresses as it would on a fresh object.
TEST(CompressorObject, CancelsAtEveryEventOnThreads) {
    std::mt19937 random(11);
    struct cancel_case {
        std::string text;
        lumq_options options;
    };
    lumq_options resubstituting = LUMQ_OPTIONS_INIT;
    resubstituting.resubstitute = 1;
    lumq_options checked_on_threads = LUMQ_OPTIONS_INIT;
    checked_on_threads.check = 1;
    checked_on_threads.threads = 3;
    const cancel_case cases[] = {
        {random_text(random, 1500), resubstituting},
        {"a hyphen- ated word, a tab\tand -- dashes\n", LUMQ_OPTIONS_INIT},  // cleanup events
        {random_text(random, 80000), checked_on_threads},  // past the short-text tables
    };
    const std::string next = random_text(random, 2000);
    const outcome next_expected = separate_call(next, LUMQ_OPTIONS_INIT);
    compressor_handle compressor;
    for (const cancel_case& c : cases) {
        event_log all;
        const outcome whole = object_call(compressor.object, c.text, c.options, &all);
        ASSERT_EQ(whole.code, LUMQ_OK);
        const long count = static_cast<long>(all.events.size());
        // Every event of the short texts; of the long one, those of the first steps and the last
        // (its steps in between are alike).
        for (long k = 0; k < count; ++k) {
            if (c.text.size() > 10000 && k > 60 && k < count - 60 && k % 97 != 0) continue;
            SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, cancelled at event " +
                         std::to_string(k) + " of " + std::to_string(count));
            event_log log;
            log.cancel_at = k;
            const outcome cancelled = object_call(compressor.object, c.text, c.options, &log);
            ASSERT_EQ(cancelled.code, LUMQ_ERROR_CANCELLED);
            ASSERT_TRUE(cancelled.bytes.empty());
            ASSERT_EQ(static_cast<long>(log.events.size()), k + 1);
            if (k % 16 == 0 || k == count - 1)
                expect_same(object_call(compressor.object, next, LUMQ_OPTIONS_INIT), next_expected);
        }
        expect_same(object_call(compressor.object, c.text, c.options), whole);
    }
    EXPECT_STREQ(lumq_error_message(LUMQ_ERROR_CANCELLED), "cancelled");
}

TEST(CompressorObject, FillsTheCallersBufferOrRefusesIt) {
    std::mt19937 random(3);
    const std::string text = random_text(random, 5000);
    const outcome expected = separate_call(text, LUMQ_OPTIONS_INIT);
    ASSERT_EQ(expected.code, LUMQ_OK);
    const size_t exact = expected.bytes.size();
    compressor_handle compressor;
    std::string block(exact + 8, '#');
    size_t size = 0;
    // Exactly large enough, and larger: the bytes and nothing after them.
    for (const size_t capacity : {exact, exact + 8}) {
        std::fill(block.begin(), block.end(), '#');
        ASSERT_EQ(
            lumq_compressor_compress_into(compressor.object, text.data(), text.size(), nullptr,
                                          block.data(), capacity, &size, nullptr, nullptr, nullptr),
            LUMQ_OK);
        EXPECT_EQ(size, exact);
        EXPECT_EQ(block.substr(0, exact), expected.bytes);
        EXPECT_EQ(block.substr(exact), std::string(8, '#'));
    }
    // One byte short: refused, the block untouched, the length needed told.
    std::fill(block.begin(), block.end(), '#');
    EXPECT_EQ(
        lumq_compressor_compress_into(compressor.object, text.data(), text.size(), nullptr,
                                      block.data(), exact - 1, &size, nullptr, nullptr, nullptr),
        LUMQ_ERROR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(size, exact);
    EXPECT_EQ(block, std::string(exact + 8, '#'));
    EXPECT_STREQ(lumq_error_message(LUMQ_ERROR_OUTPUT_TOO_SMALL), "output buffer too small");
    // No block asks for the length alone.
    EXPECT_EQ(lumq_compress_into(text.data(), text.size(), nullptr, nullptr, 0, &size, nullptr,
                                 nullptr, nullptr),
              LUMQ_ERROR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(size, exact);
    // A failure of the text says 0.
    size = 7;
    EXPECT_EQ(lumq_compress_into("a\0b", 3, nullptr, block.data(), block.size(), &size, nullptr,
                                 nullptr, nullptr),
              LUMQ_ERROR_INPUT_HOLDS_NUL);
    EXPECT_EQ(size, 0u);
}

// The bound holds for texts that do not compress, every byte value but NUL, every option.
TEST(CompressorObject, TheBoundHoldsForEveryText) {
    std::mt19937 random(17);
    compressor_handle compressor;
    for (int round = 0; round < 30; ++round) {
        std::string text(random() % 3000, '\0');
        for (char& c : text) c = static_cast<char>(1 + random() % 255);
        if (round % 3 == 0)
            for (size_t i = 0; i < text.size(); i += 1 + random() % 5) text[i] = '\n';
        lumq_options options = random_options(random);
        const size_t bound = lumq_compress_bound(text.size());
        std::string block(bound, '\0');
        size_t size = 0;
        const lumq_error code = lumq_compressor_compress_into(
            compressor.object, text.data(), text.size(), &options, block.data(), block.size(),
            &size, nullptr, nullptr, nullptr);
        ASSERT_EQ(code, LUMQ_OK) << lumq_error_message(code);
        ASSERT_LE(size, bound);
    }
    EXPECT_EQ(lumq_compress_bound(0), 4106u);
    EXPECT_EQ(lumq_compress_bound(1000), 5106u);
    EXPECT_EQ(lumq_compress_bound(2147483637u), 2147483637u + 4106u);
    EXPECT_EQ(lumq_compress_bound(2147483638u), 0u);
}

TEST(CompressorObject, MisuseIsRefused) {
    EXPECT_EQ(lumq_compressor_new(nullptr), LUMQ_ERROR_INVALID_ARGUMENT);
    lumq_compressor_free(nullptr);
    compressor_handle compressor;
    char* output = reinterpret_cast<char*>(1);
    size_t size = 5;
    EXPECT_EQ(lumq_compressor_compress(nullptr, "x", 1, nullptr, &output, &size, nullptr, nullptr,
                                       nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(lumq_compressor_compress(compressor.object, nullptr, 2, nullptr, &output, &size,
                                       nullptr, nullptr, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    char block[8];
    EXPECT_EQ(lumq_compressor_compress_into(compressor.object, "x", 1, nullptr, nullptr, 8, &size,
                                            nullptr, nullptr, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(lumq_compressor_compress_into(compressor.object, "x", 1, nullptr, block, 8, nullptr,
                                            nullptr, nullptr, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    lumq_options later = LUMQ_OPTIONS_INIT;
    later.reserved[0] = 1;
    EXPECT_EQ(lumq_compressor_compress(compressor.object, "x", 1, &later, &output, &size, nullptr,
                                       nullptr, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
}

// The C++ class gives what lumq::compress gives; a handler cancels by returning true, and an
// exception it throws comes out of the call unchanged.
TEST(CompressorObject, TheCppClassRunsTheSameOnThreads) {
    std::mt19937 random(29);
    compressor kept;
    for (const size_t size : {0, 900, 4000, 90000}) {
        const std::string text = random_text(random, size);
        settings options;
        options.resubstitute = size % 2 == 0;
        options.threads = 2;
        compress_report expected_report, report;
        const std::string expected = lumq::compress(text, options, &expected_report);
        std::string lines;
        EXPECT_EQ(kept.compress(text, options, &report,
                                [&](const progress_event& event) {
                                    lines.append(event.line, event.line_length);
                                    return false;
                                }),
                  expected);
        EXPECT_EQ(report.compressed_length, expected_report.compressed_length);
        EXPECT_EQ(report.totals.codes_made, expected_report.totals.codes_made);
        EXPECT_EQ(lines.empty(), false);
    }
    const std::string text = random_text(random, 3000);
    int seen = 0;
    EXPECT_THROW(kept.compress(text, settings(), nullptr,
                               [&](const progress_event&) { return ++seen == 5; }),
                 cancelled);
    EXPECT_EQ(seen, 5);
    struct own_error {};
    EXPECT_THROW(kept.compress(text, settings(), nullptr,
                               [](const progress_event&) -> bool { throw own_error(); }),
                 own_error);
    std::string small(10, '\0');
    try {
        kept.compress_into(text, small.data(), small.size());
        ADD_FAILURE() << "a 10-byte block took a compressed file";
    } catch (const failure& failed) {
        EXPECT_STREQ(failed.what(), "output buffer too small");
    }
    compressor moved = std::move(kept);
    EXPECT_EQ(moved.compress(text), lumq::compress(text, settings()));
}

}  // namespace

}  // namespace lumq
