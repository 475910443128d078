// The expander against plain expansion: short and long definitions, with the pair table and
// without it, fed in pieces of every size, with a NUL in the text.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "byte_sink.h"
#include "fatal.h"
#include "support/literal_expansion.h"
#include "text_expander.h"

namespace lumq {

namespace {

// Definitions whose lengths are drawn up to `longest`, or where `long_every` is not 0, up to 3
// but for every long_every-th slot; slot 10 stays the line feed.
std::array<std::string, 256> random_definitions(std::mt19937& rng, size_t longest,
                                                unsigned long_every = 0) {
    std::array<std::string, 256> definitions;
    for (unsigned v = 1; v < 256; ++v) {
        const bool long_slot = long_every == 0 || v % long_every == 0;
        definitions[v].resize(1 + rng() % (long_slot ? longest : 3));
        for (char& c : definitions[v]) c = static_cast<char>(1 + rng() % 255);
    }
    definitions[10].assign(1, '\n');
    return definitions;
}

std::string random_text(std::mt19937& rng, size_t length) {
    std::string text;
    // Few distinct bytes in some texts, so that the same pairs come back often.
    const unsigned spread = rng() % 2 == 0 ? 255 : 12;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(1 + rng() % spread);
    return text;
}

// Expands `text` through the expander in pieces of at most `piece` bytes.
// `hint`, when not 0, is given as the text's length: a large one makes the pair table at once.
std::string expanded(const std::array<std::string, 256>& definitions, const std::string& text,
                     size_t piece, bool& failed, size_t hint = 0) {
    string_sink sink;
    failed = false;
    text_expander expander(definitions, sink);
    if (hint != 0) expander.expect_text_length(hint);
    try {
        for (size_t at = 0; at < text.size(); at += piece) {
            const size_t count = std::min(piece, text.size() - at);
            expander.expand(reinterpret_cast<const unsigned char*>(text.data()) + at, count);
        }
        expander.flush();
    } catch (const failure& caught) {
        EXPECT_STREQ(caught.what(), "corrupt compressed file");
        failed = true;
    }
    return sink.data;
}

TEST(TextExpansion, AgreesWithPlainExpansion) {
    struct shape {
        const char* name;
        size_t longest_definition;
        size_t text_length;
        size_t hint;  // the length the expander is told, 0 for none
    };
    // A hint of 4 MB makes the pair table at once; without one it is made after a megabyte.
    // Definitions up to 4 bytes take small entries and always pair; longer ones take large
    // entries and pair only sometimes; past 16 bytes they are written on their own.
    const shape shapes[] = {
        {"short text, short definitions", 4, 3000, 0},
        {"short text, short definitions, told its length", 4, 3000, 3000},
        {"long text, short definitions, pair table at once", 4, 200000, 4 << 20},
        {"long text, short definitions, pair table after a megabyte", 4, 1200000, 0},
        {"long text, definitions up to 9 bytes", 9, 200000, 4 << 20},
        {"long text, definitions up to 16 bytes", 16, 150000, 4 << 20},
        {"long text, some definitions past 16 bytes", 40, 150000, 4 << 20},
        {"short text, long definitions", 300, 2000, 0},
    };
    std::mt19937 rng(13);
    for (const shape& s : shapes) {
        for (int round = 0; round < 3; ++round) {
            std::string trace = s.name;
            trace.append(", round ").append(std::to_string(round));
            SCOPED_TRACE(trace);
            const auto definitions = random_definitions(rng, s.longest_definition);
            const std::string text = random_text(rng, s.text_length);
            const std::string plain = literal_expansion(definitions, text);
            for (const size_t piece : {size_t{1} << 16, size_t{7}, size_t{4099}, text.size()}) {
                bool failed;
                ASSERT_EQ(expanded(definitions, text, piece, failed), plain)
                    << "pieces of " << piece;
                EXPECT_FALSE(failed);
            }
        }
    }
}

// The pair table's entry size follows the text: small entries where nearly every pair fits one,
// even with a few expansions too long for them, whose pairs then go through the single entries.
TEST(TextExpansion, PairEntriesSizedByTheTextAgreeWithPlainExpansion) {
    struct shape {
        const char* name;
        size_t longest_definition;
        unsigned long_every;
        size_t entry;
    };
    const shape shapes[] = {
        {"definitions up to 4 bytes", 4, 0, 8},
        {"definitions up to 3 bytes, one in 64 up to 12", 12, 64, 8},
        {"definitions up to 9 bytes", 9, 0, 16},
        {"definitions up to 16 bytes", 16, 0, 16},
    };
    std::mt19937 rng(19);
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const auto definitions = random_definitions(rng, s.longest_definition, s.long_every);
        std::string text;
        for (size_t i = 0; i < 100000; ++i) text += static_cast<char>(1 + rng() % 255);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
        expansion_tables tables(definitions);
        tables.make_pair_table(bytes, text.size());
        EXPECT_EQ(tables.pair_entry, s.entry);
        // Every length of block, so that each place a group can end in is reached.
        std::string out(text.size() * tables.longest + EXPANDER_PAD, '\0');
        for (const size_t count : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, text.size()}) {
            const size_t length = expand_short_block(tables, bytes, count,
                                                     reinterpret_cast<unsigned char*>(out.data()));
            ASSERT_EQ(out.substr(0, length), literal_expansion(definitions, text.substr(0, count)))
                << count << " bytes";
        }
    }
}

TEST(TextExpansion, TextBeforeANulIsWrittenThenTheFailure) {
    std::mt19937 rng(17);
    const auto definitions = random_definitions(rng, 9);
    for (const size_t nul_at : {size_t{0}, size_t{5}, size_t{70000}, size_t{150001}}) {
        SCOPED_TRACE("NUL at " + std::to_string(nul_at));
        std::string text = random_text(rng, 200000);
        text[nul_at] = '\0';
        bool failed;
        EXPECT_EQ(expanded(definitions, text, 1 << 16, failed, 4 << 20),
                  literal_expansion(definitions, text));
        EXPECT_TRUE(failed);
    }
}

}  // namespace

}  // namespace lumq
