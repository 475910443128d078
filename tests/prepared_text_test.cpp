// The preparation as a whole against its plain model: fixed cases written out by hand, random
// files over the bytes the rules single out, and the real texts, at several line limits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "load_text.h"
#include "lumq/lumq.hpp"
#include "prepare_text.h"
#include "support/preparation_model.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

std::string library_prepared_text(const std::string& file, bool filter, int line_limit) {
    settings options;
    options.quiet = true;
    options.filter = filter;
    options.line_limit = line_limit;
    text_buffer text;
    progress_sink silent;
    load_text_from_memory(file, text, silent);
    prepare_text(text, options, silent);
    return std::string(reinterpret_cast<const char*>(text.bytes()),
                       static_cast<size_t>(text.length));
}

TEST(PreparedText, FixedCases) {
    const struct {
        const char* name;
        std::string file;
        int line_limit;
        std::string prepared;
    } cases[] = {
        // The filter writes the hyphens at once at the start of a text; the fold then sees two.
        {.name = "hyphen run at the start",
         .file = "--\nx",
         .line_limit = 250,
         .prepared = "\xc4 x\n\n"},
        {.name = "hyphen run after a letter",
         .file = "a--b",
         .line_limit = 250,
         .prepared = "a\xc4"
                     "b\n\n"},
        {.name = "hyphenated line end joined",
         .file = "exam-\r\n  ple",
         .line_limit = 250,
         .prepared = "example\n\n"},
        {.name = "dots, stars and accents folded",
         .file = "a . . .b*** <130>\x1b\x08\x1c",
         .line_limit = 250,
         .prepared = "a ..b** \x82\x8a\n\n"},
        {.name = "CR CR LF keeps one CR for the filter to drop",
         .file = "a\r\r\nb",
         .line_limit = 250,
         .prepared = "a b\n\n"},
        {.name = "paragraphs wrapped",
         .file = "one two three\nfour\n\n   five six",
         .line_limit = 40,
         .prepared = "one two three four\n\nfive six\n\n"},
        {.name = "a word longer than the line stands alone",
         .file = "ab " + std::string(45, 'w') + " cd ef",
         .line_limit = 40,
         .prepared = "ab\n" + std::string(45, 'w') + "\ncd ef\n\n"},
        {.name = "Ctrl-Z ends the text",
         .file = "kept\x1alost",
         .line_limit = 250,
         .prepared = "kept\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model_prepared_text(c.file, true, c.line_limit), c.prepared) << "the model";
        EXPECT_EQ(library_prepared_text(c.file, true, c.line_limit), c.prepared);
    }
}

// Files of up to a few hundred bytes over the bytes that the filter, the folds and the reflow
// treat specially, with runs, long words and every line limit's neighbourhood.
TEST(PreparedText, AgreesWithTheModelOnRandomFiles) {
    const std::string pieces[] = {" ",
                                  "  ",
                                  "\n",
                                  "\n\n",
                                  "-",
                                  "--",
                                  "---",
                                  "-\n",
                                  ".",
                                  ". ",
                                  "*",
                                  "* ",
                                  "\r",
                                  "\r\n",
                                  "\t",
                                  "a",
                                  "Zq",
                                  "word",
                                  "9",
                                  "\x82",
                                  "\xc4",
                                  "<130>",
                                  "\x1b\x08\x1c",
                                  "\x1b\x02\x1c",
                                  "\x1a",
                                  "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"};
    std::mt19937 random(31337);
    for (int round = 0; round < 3000; ++round) {
        std::string file;
        const size_t count = random() % 80;
        for (size_t i = 0; i < count; ++i) {
            // Mostly letters and spaces, so that lines fill up to the limit.
            const size_t pick = random() % 40;
            file += pick < 14   ? pieces[pick % std::size(pieces)]
                    : pick < 30 ? std::string("letters")
                                : std::string(" ");
        }
        // Ctrl-Z ends the text early; let it into one file in four.
        if (random() % 4 != 0)
            for (char& c : file)
                if (c == '\x1a') c = 'x';
        const int line_limit = 40 + static_cast<int>(random() % 3) * (random() % 2 ? 1 : 20);
        SCOPED_TRACE(testing::PrintToString(file) + " at " + std::to_string(line_limit));
        for (const bool filter : {true, false})
            ASSERT_EQ(library_prepared_text(file, filter, line_limit),
                      model_prepared_text(file, filter, line_limit));
    }
}

TEST(PreparedText, AgreesWithTheModelOnRealTexts) {
    for (const auto& [name, content] : sample_texts()) {
        for (const int line_limit : {40, 72, 250}) {
            SCOPED_TRACE(name + " at " + std::to_string(line_limit));
            EXPECT_TRUE(library_prepared_text(content, true, line_limit) ==
                        model_prepared_text(content, true, line_limit));
        }
    }
}

}  // namespace

}  // namespace lumq
