// Line access: a range of lines expanded from a compressed file must be exactly those lines of
// its full expansion, on real texts at many ranges, and must fail as full expansion fails
// wherever the range reaches a damaged part.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "byte_sink.h"
#include "line_range.h"
#include "lumq/lumq.hpp"
#include "support/cli_runner.h"
#include "support/decompression_cases.h"
#include "support/expansion_capture.h"
#include "support/repository_file.h"
#include "support/sample_texts.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

constexpr size_t ALL = std::numeric_limits<size_t>::max();

// The plain way: lines first .. first + count - 1 cut out of the whole text.
std::string lines_of(const std::string& text, size_t first, size_t count) {
    size_t begin = 0;
    size_t line = 0;
    while (line < first && begin < text.size()) {
        const size_t line_feed = text.find('\n', begin);
        begin = line_feed == std::string::npos ? text.size() : line_feed + 1;
        ++line;
    }
    size_t end = begin;
    for (size_t taken = 0; taken < count && end < text.size(); ++taken) {
        const size_t line_feed = text.find('\n', end);
        end = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    return text.substr(begin, end - begin);
}

// Where the compressed text begins: after the magic line and the 255 definition lines.
size_t text_start(const std::string& compressed) {
    size_t at = 0;
    for (int line = 0; line < 256; ++line) at = compressed.find('\n', at) + 1;
    return at;
}

size_t line_count(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += c == '\n';
    return count + (!text.empty() && text.back() != '\n');
}

struct range_outcome {
    std::string lines;
    bool failed = false;
    bool not_compressed = false;
    std::string message;
};

range_outcome expand_range(const std::string& compressed, size_t first, size_t count) {
    range_outcome result;
    try {
        result.lines = expand_lines(compressed, first, count);
    } catch (const failure& caught) {
        result.failed = true;
        result.not_compressed = caught.not_compressed();
        result.message = caught.what();
    }
    return result;
}

// Ranges that reach the edges of a text of `lines` lines: either end, just past it, far past
// it, and counts from none to all.
std::vector<std::pair<size_t, size_t>> edge_ranges(size_t lines) {
    const size_t firsts[] = {0,         1,     2,         lines / 3,    lines / 2,
                             lines - 1, lines, lines + 1, lines + 1000, ALL};
    const size_t counts[] = {0, 1, 2, 3, 17, lines, ALL};
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const size_t first : firsts)
        for (const size_t count : counts) ranges.emplace_back(first, count);
    return ranges;
}

void expect_every_range_matches(const std::string& compressed, size_t random_ranges,
                                uint32_t seed) {
    const std::string text = expand(compressed);
    const size_t lines = line_count(text);
    std::vector<std::pair<size_t, size_t>> ranges = edge_ranges(lines);
    std::mt19937 random(seed);
    for (size_t i = 0; i < random_ranges; ++i)
        ranges.emplace_back(random() % (lines + 2), random() % 40);
    for (const auto& [first, count] : ranges) {
        SCOPED_TRACE("lines " + std::to_string(first) + " + " + std::to_string(count));
        ASSERT_EQ(expand_lines(compressed, first, count), lines_of(text, first, count));
    }
}

// A text large enough to span many of the reader's blocks, made of repository texts.
std::string large_text() {
    std::string text;
    const auto parts = sample_texts();
    while (text.size() < 600000)
        for (const auto& part : parts) text += part.second;
    return text;
}

settings unfiltered() {
    settings options;
    options.filter = false;
    return options;
}

TEST(LineRange, MatchesFullExpansionOnRealTexts) {
    auto texts = sample_texts();
    for (const char* path : {"README.md", "doc/lumq.1"})
        texts.emplace_back(path, repository_file(path));
    uint32_t seed = 1;
    for (const auto& [name, text] : texts) {
        ASSERT_GT(text.size(), 1000u) << name;
        for (const bool filter : {true, false}) {
            SCOPED_TRACE(name + (filter ? " filtered" : " unfiltered"));
            settings options;
            options.filter = filter;
            expect_every_range_matches(compress(text, options), 300, seed++);
        }
    }
}

TEST(LineRange, MatchesFullExpansionAcrossBlocksAtEveryVectorLevel) {
    const std::string compressed = compress(large_text(), unfiltered());
    ASSERT_GT(compressed.size(), 200000u);
    at_every_vector_level([&] { expect_every_range_matches(compressed, 200, 7); });
}

TEST(LineRange, TextsOfEveryShape) {
    struct shape {
        const char* name;
        std::string text;
    };
    const shape shapes[] = {
        {"empty", ""},
        {"no final line feed", "first\nsecond\nthird"},
        {"one line without a line feed", "alone"},
        {"line feeds only", "\n\n\n\n"},
        {"blank lines between", "a\n\n\nb\n\nc\n"},
        {"one long line", std::string(200000, 'x') + "\nafter\n"},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        expect_every_range_matches(compress(s.text, unfiltered()), 50, 3);
    }
}

TEST(LineRange, ReadsTheFileAsTextAsFullExpansionDoes) {
    const std::string compressed = compress(large_text(), unfiltered());
    const size_t header_end = text_start(compressed);
    // Carriage returns before line feeds from some way into the text on, as a tool that
    // rewrites line ends leaves them, and a Ctrl-Z further on that ends the text.
    std::string rewritten = compressed.substr(0, header_end + 150000);
    for (size_t i = rewritten.size(); i < compressed.size(); ++i) {
        if (compressed[i] == '\n') rewritten += '\r';
        rewritten += compressed[i];
    }
    rewritten.insert(rewritten.size() - 5000, 1, '\x1a');
    const expansion_outcome full = expand_capturing(rewritten);
    ASSERT_FALSE(full.failed);
    const size_t lines = line_count(full.output);
    for (const auto& [first, count] : edge_ranges(lines)) {
        SCOPED_TRACE("lines " + std::to_string(first) + " + " + std::to_string(count));
        ASSERT_EQ(expand_lines(rewritten, first, count), lines_of(full.output, first, count));
    }
}

// Every compressed file of the decompressor's table, sound and damaged, at ranges before,
// across and after where its expansion fails: a range wholly inside the complete lines written
// before the failure is given, any other fails with the same message and mark.
TEST(LineRange, FailsAsFullExpansionWhereTheRangeReaches) {
    for (const decompression_case& c : decompression_cases()) {
        size_t whole_lines = 0;
        for (const char byte : c.output) whole_lines += byte == '\n';
        for (const auto& [first, count] : edge_ranges(whole_lines + 1)) {
            if (count == 0) continue;
            SCOPED_TRACE(c.name + " lines " + std::to_string(first) + " + " +
                         std::to_string(count));
            const range_outcome got = expand_range(c.file, first, count);
            if (c.failure.empty() || (first < whole_lines && count <= whole_lines - first)) {
                EXPECT_FALSE(got.failed) << got.message;
                EXPECT_EQ(got.lines, lines_of(c.output, first, count));
            } else {
                EXPECT_TRUE(got.failed);
                EXPECT_EQ(got.message, c.failure);
                EXPECT_EQ(got.not_compressed, c.not_compressed);
            }
        }
    }
}

TEST(LineRange, NoLinesAskedForReadsTheHeaderAlone) {
    struct none_case {
        const char* name;
        std::string file;
        const char* failure;
    };
    const none_case cases[] = {
        {"empty", "", "not a compressed file"},
        {"a text", "abc\n", "not a compressed file"},
        {"header ends early", "!!Compressed!!\n" + std::string(100, '\n'),
         "corrupt compressed file"},
        {"NUL in the text", header_with({}) + std::string("a\0b\n", 4), nullptr},
        {"sound", header_with({}) + "a\nb\n", nullptr},
    };
    for (const none_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t first : {size_t{0}, size_t{1}, ALL}) {
            const range_outcome got = expand_range(c.file, first, 0);
            EXPECT_EQ(got.failed, c.failure != nullptr);
            EXPECT_EQ(got.message, c.failure == nullptr ? "" : c.failure);
            EXPECT_EQ(got.lines, "");
        }
    }
}

TEST(LineRange, ANulInTheLinesPassedOverIsFound) {
    const std::string compressed = compress(large_text(), unfiltered());
    const std::string text = expand(compressed);
    const size_t lines = line_count(text);
    // A NUL at the start of the first line from line 8000 on that is not empty, some blocks
    // into the text.
    size_t at = text_start(compressed);
    size_t nul_line = 8000;
    for (size_t line = 0; line < nul_line; ++line) at = compressed.find('\n', at) + 1;
    for (; compressed[at] == '\n'; ++at) ++nul_line;
    ASSERT_GT(at - text_start(compressed), 2u << 16);
    ASSERT_LT(nul_line, lines);
    std::string damaged = compressed;
    damaged[at] = '\0';
    struct nul_case {
        size_t first;
        size_t count;
        bool fails;
    };
    const nul_case cases[] = {
        {0, nul_line, false}, {nul_line - 10, 10, false}, {nul_line - 10, 11, true},
        {nul_line, 1, true},  {nul_line + 1, 5, true},    {lines + 1, 1, true},
    };
    for (const nul_case& c : cases) {
        SCOPED_TRACE("lines " + std::to_string(c.first) + " + " + std::to_string(c.count));
        const range_outcome got = expand_range(damaged, c.first, c.count);
        EXPECT_EQ(got.failed, c.fails);
        if (c.fails)
            EXPECT_EQ(got.message, "corrupt compressed file");
        else
            EXPECT_EQ(got.lines, lines_of(text, c.first, c.count));
    }
}

TEST(LineRange, ALineFeedSlotThatIsNotALineFeed) {
    // A damaged header may give slot 10 another text; the expansion then has no line breaks
    // of the compressed text's, and its lines are those of what full expansion gives.
    const std::string compressed = header_with({{10, "; "}}) + "one\ntwo\nthree\n";
    ASSERT_EQ(expand(compressed), "one; two; three; ");
    expect_every_range_matches(compressed, 20, 5);
}

// Random damage to small compressed files: whatever full expansion writes before it fails,
// a range wholly inside its complete lines is given, and any other range fails the same way.
TEST(LineRange, AgreesWithFullExpansionOnRandomDamage) {
    std::mt19937 random(11);
    const std::string base = repository_file("samples/sample.txt");
    const char damage[] = {'\0', '\n', '\r', '\x1a', 'e', ' '};
    for (int round = 0; round < 300; ++round) {
        const size_t start = random() % base.size();
        std::string compressed = compress(base.substr(start, 200 + random() % 1500), unfiltered());
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % compressed.size();
            const char byte =
                random() % 4 == 0 ? static_cast<char>(random()) : damage[random() % sizeof damage];
            if (random() % 3 == 0)
                compressed.insert(at, 1, byte);
            else
                compressed[at] = byte;
        }
        const expansion_outcome full = expand_capturing(compressed);
        size_t whole_lines = 0;
        for (const char c : full.output) whole_lines += c == '\n';
        for (int r = 0; r < 8; ++r) {
            const size_t first = random() % (whole_lines + 3);
            const size_t count = 1 + random() % 6;
            SCOPED_TRACE("round " + std::to_string(round) + " lines " + std::to_string(first) +
                         " + " + std::to_string(count));
            const range_outcome got = expand_range(compressed, first, count);
            if (!full.failed || first + count <= whole_lines) {
                ASSERT_FALSE(got.failed) << got.message;
                ASSERT_EQ(got.lines, lines_of(full.output, first, count));
            } else {
                ASSERT_TRUE(got.failed);
                ASSERT_EQ(got.message, full.message);
                ASSERT_EQ(got.not_compressed, full.not_compressed);
            }
        }
    }
}

}  // namespace

}  // namespace lumq
