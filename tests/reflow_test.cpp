// Reflow: joining and wrapping on fixed cases, words longer than the limit, and the wrapping
// promises on random filtered texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cleanups.h"
#include "layout_filter.h"
#include "prepare_text.h"
#include "reflow.h"
#include "replace_all.h"
#include "support/text_fixture.h"

namespace lumq {

namespace {

std::string reflow(const std::string& content, int32_t line_limit) {
    text_buffer text = make_text(content);
    settings options;
    options.line_limit = line_limit;
    reflow_text(text, options);
    EXPECT_EQ(text.length, static_cast<int32_t>(content.size()));
    return std::string(reinterpret_cast<const char*>(text.bytes()),
                       static_cast<size_t>(text.length));
}

// The text the loader would give for `file` with the layout filter on.
std::string filtered(const std::string& file) {
    text_buffer text;
    EXPECT_TRUE(reserve_text(text, file.size() + TEXT_SLACK));
    text.filter_state = PARAGRAPH_START;
    text.fill_cursor = 0;
    for (unsigned char byte : file) {
        filter_char(text, byte);
    }
    for (int i = 0; i < 3; ++i) {
        filter_char(text, 10);
    }
    return std::string(reinterpret_cast<const char*>(text.bytes()),
                       static_cast<size_t>(text.fill_cursor));
}

std::string run(char c, size_t n) { return std::string(n, c); }

TEST(Reflow, JoinAndWrapCases) {
    const std::string nine = "abcdefghi";
    std::string ten_words;
    for (int i = 0; i < 10; ++i) {
        ten_words += nine + (i == 9 ? "\n\n" : i % 3 == 2 ? "\n" : " ");
    }
    const std::string line39 = nine + " " + nine + " " + nine + " " + nine;
    const std::string forty = "abcd efgh ijkl mnop qrst uvwx yzab cdefg";
    struct reflow_case {
        std::string before;
        int32_t line_limit;
        std::string after;
    };
    const reflow_case cases[] = {
        {"a\nb\n\nc\n\n", 40, "a b\n\nc\n\n"},
        {"a\nb\n\nc\n\n", 250, "a b\n\nc\n\n"},
        {ten_words, 40, line39 + "\n" + line39 + "\n" + nine + " " + nine + "\n\n"},
        {forty + "\n\n", 40, forty + "\n\n"},
        {run('a', 20) + " " + run('b', 20) + "\n\n", 40,
         run('a', 20) + "\n" + run('b', 20) + "\n\n"},
        {run('a', 40) + " " + run('b', 20) + "\n\n", 40,
         run('a', 40) + "\n" + run('b', 20) + "\n\n"},
        {"", 40, ""},
        {"a\nb\n", 40, "a b\n"},  // a lone final newline stays
        // Each paragraph is wrapped on its own.
        {run('a', 30) + "\n" + run('b', 30) + "\n\n" + run('c', 10) + "\n\n", 40,
         run('a', 30) + "\n" + run('b', 30) + "\n\n" + run('c', 10) + "\n\n"},
        // Tabs and bytes from 128 up are one column each.
        {std::string("\t") + run('\x82', 39) + " b\n\n", 40,
         std::string("\t") + run('\x82', 39) + "\nb\n\n"},
        // A word longer than the limit stands on a line of its own, the rest is wrapped.
        {run('x', 45) + " ab cd\n\n", 40, run('x', 45) + "\nab cd\n\n"},
        {run('x', 45) + "\n\n", 40, run('x', 45) + "\n\n"},
        {std::string("aaa ") + run('x', 50) + " bb cc\n\n", 40,
         "aaa\n" + run('x', 50) + "\nbb cc\n\n"},
        {run('x', 45) + " " + run('y', 41) + " z\n\n", 40,
         run('x', 45) + "\n" + run('y', 41) + "\nz\n\n"},
        {std::string("a ") + run('x', 60) + "\n\n", 40, "a\n" + run('x', 60) + "\n\n"},
    };
    for (const reflow_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before) + " at " + std::to_string(c.line_limit));
        EXPECT_EQ(reflow(c.before, c.line_limit), c.after);
    }
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t newline; (newline = text.find('\n', start)) != std::string::npos;
         start = newline + 1) {
        lines.push_back(text.substr(start, newline - start));
    }
    return lines;
}

// On filtered texts of random words, some longer than the limit: only spaces and newlines
// trade places, paragraph breaks stay where they were, no line is longer than the limit
// unless it is one long word, and every break is as late as it can be (the next word would
// not have fitted).
TEST(Reflow, RandomFilteredTextsWrapGreedily) {
    std::mt19937 rng(90125);
    const char* separators[] = {" ", " ", " ", " ", "  ", "\n", "\n", "\n\n", " \n  ", "-\n"};
    for (int round = 0; round < 400; ++round) {
        std::string file;
        const int words = static_cast<int>(rng() % 200);
        for (int w = 0; w < words; ++w) {
            const size_t length = rng() % 25 == 0 ? 35 + rng() % 40 : 1 + rng() % 12;
            for (size_t i = 0; i < length; ++i) {
                file +=
                    static_cast<char>(rng() % 7 == 0 ? "0.,;\x82\t!"[rng() % 7] : 'a' + rng() % 26);
            }
            file += separators[rng() % 10];
        }
        const std::string before = filtered(file);
        const int32_t line_limit = round % 4 == 0 ? 40 + static_cast<int32_t>(rng() % 211)
                                                  : 40 + static_cast<int32_t>(rng() % 10);
        SCOPED_TRACE(testing::PrintToString(before) + " at " + std::to_string(line_limit));
        const std::string after = reflow(before, line_limit);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            const bool blank_before = before[i] == ' ' || before[i] == '\n';
            const bool blank_after = after[i] == ' ' || after[i] == '\n';
            ASSERT_TRUE(before[i] == after[i] || (blank_before && blank_after)) << "at " << i;
            const bool break_before =
                i + 1 < before.size() && before[i] == '\n' && before[i + 1] == '\n';
            const bool break_after =
                i + 1 < after.size() && after[i] == '\n' && after[i + 1] == '\n';
            ASSERT_EQ(break_before, break_after) << "at " << i;
        }
        const std::vector<std::string> lines = split_lines(after);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (static_cast<int32_t>(line.size()) > line_limit) {
                EXPECT_EQ(line.find(' '), std::string::npos) << "line " << i;
            }
            if (!line.empty() && i + 1 < lines.size() && !lines[i + 1].empty()) {
                const size_t next_word = std::min(lines[i + 1].find(' '), lines[i + 1].size());
                EXPECT_GT(static_cast<int32_t>(line.size() + 1 + next_word), line_limit)
                    << "line " << i;
            }
        }
    }
}

}  // namespace

}  // namespace lumq
