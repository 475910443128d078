// The compression engine through its own interfaces: pairs, steps, codes given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress_step.h"
#include "cycle_record.h"
#include "engine_state.h"
#include "pair_replacement.h"
#include "progress_printer.h"
#include "resubstitution.h"
#include "support/engine_harness.h"
#include "support/literal_engine.h"

namespace lumq {

namespace {

// Drives the engine one piece at a time on small texts and compares the state it leaves with one
// worked out independently: literal bytes, a fresh count, or a sorted model of the pair table. The
// setup struct owns a text and an engine begun over it. A test that puts another text into it must
// run count_text before count_pairs, since the pair table is filled from the live counts. One
// eviction test fills a table by hand instead, and two tests run a whole compression through
// compress_prepared to pin its totals and output.
expansion make_expansion(const std::string& bytes) {
    expansion value;
    value.length = static_cast<uint8_t>(bytes.size());
    std::memcpy(value.bytes.data(), bytes.data(), bytes.size());
    return value;
}

// A text already holding codes, with the engine set up over it.
struct setup {
    text_buffer text;
    std::unique_ptr<engine_state> engine = std::make_unique<engine_state>();
    counters totals;

    // With original_size left at -1, reductions are measured from the length of the content
    // itself. A content of 5 bytes with an original size of 4 gives (4 - 5) / 4, the -25.0%
    // expected further down.
    explicit setup(const std::string& content, int32_t original_size = -1)
        : text(make_text(content, original_size)) {
        begin_compression(*engine, text);
    }
    // Gives a meaning to a byte the text may already hold. The text itself stays as it is, and the
    // live counts are taken from it afresh.
    void define(unsigned code, const std::string& value) {
        make_code(engine->definitions, code, make_expansion(value));
        count_text(engine->live, text);
    }
    // One step, returning its progress lines.
    std::string step(const settings& options, bool& result) {
        // The string and the printer are new for each step, so the returned lines belong to this
        // step alone. The step's own verdict goes out through result.
        std::string printed;
        progress_printer progress(options.quiet, &printed);
        result = compress_step(text, *engine, run_context{options, totals, progress});
        return printed;
    }
    std::string content() const { return text_of(text); }
};

TEST(PairReplacement, OverlappingRunsReplacedLeftToRight) {
    const struct {
        std::string before, after;
        uint32_t counted;
    } cases[] = {
        {"xxx", "\xffx", 2},
        {"xxxx", "\xff\xff", 3},
        {"axxxxxb", "a\xff\xffxb", 4},
        {"xx\nxx", "\xff\n\xff", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        setup s(c.before);
        // The count includes overlapping pairs, while replacement cannot overlap: "axxxxxb" counts
        // xx four times but has only two replaced, with one x left over. A line feed breaks a run,
        // so "xx\nxx" counts two and not three.
        EXPECT_EQ(s.engine->live.pair_count[pair_key('x', 'x')], c.counted);
        replace_pair(s.text, s.engine->live, 255, 'x', 'x');
        EXPECT_EQ(s.content(), c.after);
        // The live counts must be those of a fresh count of the new text.
        live_counts fresh;
        count_text(fresh, s.text);
        EXPECT_EQ(fresh.pair_count, s.engine->live.pair_count);
        EXPECT_EQ(fresh.byte_count, s.engine->live.byte_count);
        EXPECT_EQ(fresh.pairs_fingerprint, s.engine->live.pairs_fingerprint);
    }
}

TEST(PairTable, TopPairTiesGoToTheLargestKey) {
    // The second byte is the high half of a key, so "ab" (0x6261) beats "ba" (0x6162) although a
    // sorts before b.
    setup ab_ba("ab\nba");
    pair_entry top = ab_ba.engine->pairs
                         .entries[count_pairs(ab_ba.engine->pairs, ab_ba.engine->live, ab_ba.text)];
    EXPECT_EQ(std::string({char(top.first), char(top.second)}), "ab");
    // With equal second bytes the first one decides, and y is above x.
    setup xa_ya("xa\nya");
    top = xa_ya.engine->pairs
              .entries[count_pairs(xa_ya.engine->pairs, xa_ya.engine->live, xa_ya.text)];
    EXPECT_EQ(std::string({char(top.first), char(top.second)}), "ya");
    // A pair with a line feed in it is not counted, so this text has none. The result is then -1,
    // which must not be used as an index into entries.
    setup lines("a\nb\nc");
    EXPECT_EQ(count_pairs(lines.engine->pairs, lines.engine->live, lines.text), -1);
    EXPECT_EQ(lines.engine->pairs.used, 0);
}

TEST(PairTable, AFullTableDropsNewPairsAndEvictsTheLowestHundredth) {
    // Two pairs first, then 4000 distinct pairs of one occurrence each: the last two find no room.
    std::string text = "!~!~!~!~!~\n";
    // The first byte runs over 32 to 121 and the second over 128 to 172, so no pair comes twice
    // and none holds a line feed.
    for (unsigned i = 0; i < 4000; ++i) {
        text += static_cast<char>(32 + i % 90);
        text += static_cast<char>(128 + i / 90);
        text += '\n';
    }
    setup s(text);
    count_pairs(s.engine->pairs, s.engine->live, s.text);
    EXPECT_EQ(s.engine->pairs.used, MAX_PAIRS);
    EXPECT_EQ(s.engine->pairs.dropped, 2u);
    EXPECT_TRUE(s.engine->live.entered[pair_key('!', '~')]);
    // The last line, i = 3999, holds the bytes 71 and 172. It is one of the two pairs that came
    // when the table was full.
    EXPECT_FALSE(s.engine->live.entered[pair_key(32 + 3999 % 90, 128 + 3999 / 90)]);
    // The next count evicts the 40 lowest counts, ties to the lowest keys: the pairs of the first
    // 40 lines. They occur before the two left out, so they win the room back.
    count_pairs(s.engine->pairs, s.engine->live, s.text);
    EXPECT_EQ(s.engine->pairs.used, MAX_PAIRS);
    EXPECT_EQ(s.engine->pairs.dropped, 2u);
    EXPECT_TRUE(s.engine->live.entered[pair_key(32, 128)]);
    // The strict comparison checks two things at once: the entries are in key order, and no key
    // was entered twice when evicted pairs came back.
    for (int32_t i = 1; i < s.engine->pairs.used; ++i)
        ASSERT_LT(
            pair_key(s.engine->pairs.entries[i - 1].first, s.engine->pairs.entries[i - 1].second),
            pair_key(s.engine->pairs.entries[i].first, s.engine->pairs.entries[i].second));
    // Once the first 40 lines are gone, the two waiting pairs take their room.
    std::string shortened = "!~!~!~!~!~\n" + text.substr(11 + 40 * 3);
    s.text = make_text(shortened);
    count_text(s.engine->live, s.text);
    count_pairs(s.engine->pairs, s.engine->live, s.text);
    EXPECT_EQ(s.engine->pairs.dropped, 0u);
    // The 3960 lines that remain hold one pair each, and the first line adds "!~" and "~!".
    EXPECT_EQ(s.engine->pairs.used, 3962);
}

TEST(PairTable, EvictsTheLowestCountsTiesToTheLowestKeysWhateverTheCounts) {
    // 4000 pairs with chosen counts fill the table; 40 new pairs, put before them, then win
    // the room the eviction makes, so the evicted stay out and show which they were.
    const struct {
        const char* name;
        uint32_t (*count_of)(unsigned k);
    } cases[] = {
        {"small counts, many ties", [](unsigned k) { return 1 + k * 7919 % 13; }},
        {"one count for all", [](unsigned) { return 2u; }},
        {"the lowest counts at the end", [](unsigned k) { return k < 3950 ? 9u : 1 + k % 3; }},
        {"large counts", [](unsigned k) { return 70 + k * 7919 % 9; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pairs_text;
        std::vector<std::pair<uint32_t, uint16_t>> by_count;  // (count, key), in key order
        // As k grows the second byte never falls, and the first rises while the second stays the
        // same, so the keys are made in rising order and without repeats.
        for (unsigned k = 0; k < 4000; ++k) {
            const auto first = static_cast<unsigned char>(11 + k % 240);  // no line feed
            const auto second = static_cast<unsigned char>(200 + k / 240);
            for (uint32_t n = c.count_of(k); n > 0; --n) {
                pairs_text += static_cast<char>(first);
                pairs_text += static_cast<char>(second);
                pairs_text += '\n';
            }
            by_count.push_back({c.count_of(k), pair_key(first, second)});
        }
        // Sorting by count and then key puts the pairs in the order of eviction, so ranks 0 to 39
        // are the ones that must go.
        std::sort(by_count.begin(), by_count.end());
        setup s(pairs_text);
        count_pairs(s.engine->pairs, s.engine->live, s.text);
        ASSERT_EQ(s.engine->pairs.used, MAX_PAIRS);
        std::string newcomers;
        for (unsigned k = 0; k < 40; ++k)
            newcomers += std::string{'!', static_cast<char>('A' + k), '\n'};
        // The newcomers stand in front because room goes to the pairs that occur first. Behind the
        // old pairs, they would lose it to the evicted ones, which still occur in the text.
        s.text = make_text(newcomers + pairs_text);
        count_text(s.engine->live, s.text);
        count_pairs(s.engine->pairs, s.engine->live, s.text);
        for (size_t i = 0; i < by_count.size(); ++i)
            ASSERT_EQ(s.engine->live.entered[by_count[i].second] != 0, i >= 40) << "rank " << i;
    }
}

TEST(PairTable, NewPairsWinTheRoomByFirstOccurrence) {
    // A full table of 4000 pairs, once each, gives its 40 lowest keys back; then more pairs
    // wait than there is room, and those that occur first win it. The text is looked through
    // eight pairs at a time: the cases put waiting pairs again and again in one eight, at
    // every offset, across line feeds, and fill the room in the middle of an eight.
    const struct {
        const char* name;
        std::string (*make)();
    } cases[] = {
        {"one waiting pair again and again, then many",
         [] {
             // Nine repeats give only two distinct waiting pairs, "!A" and "A!", so a pair seen
             // again within an eight must not use up room twice.
             std::string t = "!A!A!A!A!A!A!A!A!A";
             for (char c = 'B'; c < 'z'; ++c) t += std::string{'!', c};
             return t;
         }},
        {"waiting pairs at every offset between others",
         [] {
             std::string t;
             for (int k = 0; k < 60; ++k) {
                 // Between 0 and 8 line feeds go before each pair, which moves the pairs through
                 // the offsets of an eight. With none, the byte before and the # make a waiting
                 // pair too.
                 t += std::string(static_cast<size_t>(k % 9), '\n');
                 t += std::string{'#', static_cast<char>('A' + k)};
             }
             return t;
         }},
        {"a run of one byte, then pairs that repeat within each eight",
         [] {
             // The run is one pair, "%%", seen twenty times in a row, and it may take only one
             // place.
             std::string t(21, '%');
             for (int k = 0; k < 50; ++k)
                 t += std::string{'&', static_cast<char>('A' + k), '&', static_cast<char>('A' + k)};
             return t;
         }},
    };
    std::string pairs_text;
    std::vector<uint16_t> table_keys;
    for (unsigned k = 0; k < 4000; ++k) {
        const auto first = static_cast<unsigned char>(11 + k % 240);
        const auto second = static_cast<unsigned char>(200 + k / 240);
        pairs_text += std::string{static_cast<char>(first), static_cast<char>(second), '\n'};
        table_keys.push_back(pair_key(first, second));
    }
    std::sort(table_keys.begin(), table_keys.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup s(pairs_text);
        count_pairs(s.engine->pairs, s.engine->live, s.text);
        ASSERT_EQ(s.engine->pairs.used, MAX_PAIRS);
        // The line feed keeps the last byte of the case and the first byte of the table's text
        // from making a pair of their own.
        const std::string text = c.make() + "\n" + pairs_text;
        s.text = make_text(text);
        count_text(s.engine->live, s.text);
        count_pairs(s.engine->pairs, s.engine->live, s.text);
        // The plain choice: the evicted are the 40 lowest keys, and so wait again with the rest.
        std::vector<uint16_t> expected(table_keys.begin() + 40, table_keys.end());
        std::vector<uint16_t> admitted;
        // Walks the text from the front and takes each new pair until the 40 places are gone. This
        // is the slow rule that the search by eights has to agree with.
        for (size_t i = 0; i + 1 < text.size() && admitted.size() < 40; ++i) {
            const auto first = static_cast<unsigned char>(text[i]);
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const uint16_t key = pair_key(first, second);
            if (first == '\n' || second == '\n') continue;
            // The binary search needs expected to stay sorted, so the admitted keys are kept apart
            // until the walk is over.
            if (std::binary_search(expected.begin(), expected.end(), key)) continue;
            if (std::find(admitted.begin(), admitted.end(), key) != admitted.end()) continue;
            admitted.push_back(key);
        }
        // With fewer than 40 admitted the room would never run out, and the case would not test
        // who wins it.
        ASSERT_EQ(admitted.size(), 40u);
        expected.insert(expected.end(), admitted.begin(), admitted.end());
        std::sort(expected.begin(), expected.end());
        std::vector<uint16_t> held;
        for (int32_t i = 0; i < s.engine->pairs.used; ++i)
            held.push_back(
                pair_key(s.engine->pairs.entries[i].first, s.engine->pairs.entries[i].second));
        EXPECT_EQ(held, expected);
    }
}

TEST(PairTable, EvictionIsTheSameWhateverBoundItStartsFrom) {
    // The eviction lists the entries below a bound the one before left, and takes all when too
    // few are below it: ties at the bound, exactly the evicted below it, or none, must still
    // evict the lowest counts, ties to the lowest keys.
    const struct {
        const char* name;
        uint32_t (*count_of)(unsigned k);
    } cases[] = {
        {"small counts, many ties", [](unsigned k) { return 1 + k * 7919 % 13; }},
        {"forty below 5, the rest at 5", [](unsigned k) { return k % 100 == 7 ? k % 5 : 5u; }},
        {"thirty-one below 5, the rest at 5", [](unsigned k) { return k % 133 == 7 ? 2u : 5u; }},
        {"zeros and huge counts", [](unsigned k) { return k % 97 == 0 ? 0u : 4000000000u - k; }},
        {"large counts", [](unsigned k) { return 70 + k * 7919 % 900; }},
    };
    // A bound of 0 has no entry below it, and 4000000001 is above every count in the cases. Those
    // between fall below, on and above the ties at 5.
    const uint32_t bounds[] = {0, 1, 3, 5, 6, 64, 1000, 4000000001u};
    for (const auto& c : cases) {
        std::vector<std::pair<uint32_t, uint16_t>> by_count;  // (count, key)
        for (unsigned k = 0; k < MAX_PAIRS; ++k)
            by_count.push_back({c.count_of(k), pair_key(11 + k % 240, 200 + k / 240)});
        std::vector<std::pair<uint32_t, uint16_t>> kept = by_count;
        std::sort(kept.begin(), kept.end());
        // The model drops the first MAX_PAIRS / 100 in order of count and key. Where thirty-one
        // counts are below 5, the other nine must come from the ties at 5, lowest keys first.
        kept.erase(kept.begin(), kept.begin() + MAX_PAIRS / 100);
        std::vector<uint16_t> kept_keys;
        for (const auto& [count, key] : kept) kept_keys.push_back(key);
        std::sort(kept_keys.begin(), kept_keys.end());
        for (const uint32_t bound : bounds) {
            SCOPED_TRACE(std::string(c.name) + ", bound " + std::to_string(bound));
            // Eviction changes both the table and the entered marks, so each bound starts from new
            // ones.
            auto pairs = std::make_unique<pair_table>();
            auto live = std::make_unique<live_counts>();
            std::vector<std::pair<uint32_t, uint16_t>> in_key_order = by_count;
            // The table is laid out in key order, the order in which the engine keeps its entries.
            std::sort(in_key_order.begin(), in_key_order.end(),
                      [](const auto& a, const auto& b) { return a.second < b.second; });
            for (const auto& [count, key] : in_key_order) {
                // The low byte of a key is the first byte of the pair and the high byte the
                // second. The entered mark is set along with the entry, as the two must agree.
                pairs->entries[static_cast<size_t>(pairs->used++)] = pair_entry{
                    static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8), count};
                live->entered.set(key);
            }
            pairs->evict_bound = bound;
            evict_if_full(*pairs, *live);
            std::vector<uint16_t> left;
            for (int32_t i = 0; i < pairs->used; ++i)
                left.push_back(pair_key(pairs->entries[i].first, pairs->entries[i].second));
            EXPECT_EQ(left, kept_keys);
            // The marks are checked for evicted and kept pairs alike: a mark left behind would
            // claim an entry that is gone, and a lost one would hide an entry still held.
            for (const auto& [count, key] : by_count)
                EXPECT_EQ(live->entered[key],
                          std::binary_search(kept_keys.begin(), kept_keys.end(), key));
        }
    }
}

TEST(CompressStep, StopsAndProgressLines) {
    settings plain;
    // For a pair of plain bytes the benefit is its count less the two bytes of its expansion: "ab"
    // three times gives 1, and twice gives 0. "xxxxx" gives 2 because its four overlapping pairs
    // are counted, not the two that can be replaced.
    const struct {
        const char* name;
        std::string text;
        int32_t original_size;
        bool result;
        std::string printed;
    } cases[] = {
        {"a benefit of exactly 0 ends compression", "ab ab", -1, false,
         "size now 5 (down 0.0%) top 2-gram is \"ab\" (benefit 0)\n"},
        {"the first code is 255", "ab ab ab", -1, true,
         "size now 8 (down 0.0%) top 2-gram is \"ab\" (benefit 1)\n   character value 255 now "
         "expands to \"ab\"\n"},
        {"a text longer than the input shows a negative reduction", "xxxxx", 4, true,
         "size now 5 (down -25.0%) top 2-gram is \"xx\" (benefit 2)\n   character value 255 now "
         "expands to \"xx\"\n"},
        {"an empty table shows the pair of zero bytes", "a\nb", -1, false,
         "size now 3 (down 0.0%) top 2-gram is \"<0><0>\" (benefit -28)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup s(c.text, c.original_size);
        bool result;
        // The size line is expected even when the step makes no code; only the line about the
        // character value is left out.
        EXPECT_EQ(s.step(plain, result), c.printed);
        EXPECT_EQ(result, c.result);
    }
}

TEST(CompressStep, ExpansionLengthLimitAndFreeValues) {
    settings quiet;
    quiet.quiet = true;
    const std::string eight = "abcdefgh";
    // The two expansions join to 15 bytes in the first case and 16 in the second, so 15 is the
    // longest that still gets a code.
    for (const auto& [second, coded] :
         {std::pair<std::string, bool>{"ijklmno", true}, {"ijklmnop", false}}) {
        SCOPED_TRACE(second.size() + eight.size());
        std::string text;
        // The bytes are the codes 200 and 201. Their pair and the one of 201 and a space both
        // occur 40 times, and the larger key puts the pair of codes on top. When it is refused the
        // step ends, without a try at the other pair.
        for (int i = 0; i < 40; ++i) text += "\xc8\xc9 ";
        setup s(text);
        s.define(200, eight);
        s.define(201, second);
        bool result;
        s.step(quiet, result);
        EXPECT_EQ(result, coded);
    }
    // Every value but the reserved ones occurs: no code can be made.
    std::string full;
    for (int v = 1; v < 256; ++v)
        if (v != 10 && v != 13 && v != 26) full += static_cast<char>(v);
    // The eight z hold "zz" seven times, a benefit of 5, so the step can only fail for want of a
    // free value.
    full += "zzzzzzzz";
    setup s(full);
    bool result;
    s.step(quiet, result);
    EXPECT_FALSE(result);
}

TEST(Resubstitution, WhichCodesGoBack) {
    // The cost of code 255 is its occurrences less the 2 bytes of "qu". Without -r it goes when
    // the cost is below 0, whatever the benefit; with -r it goes when the cost is below the
    // benefit, so a cost of 3 stays at a benefit of 3.
    const struct {
        const char* name;
        bool resubstitute;
        int32_t benefit;
        std::string text;  // holds code 255 = "qu"
        bool given_back;
    } cases[] = {
        {"two occurrences cost 0 and stay", false, 50, "\xff \xff", false},
        {"one occurrence costs -1 and goes", false, 50, "\xff", true},
        {"no occurrence costs -2 and goes", false, 50, "xy", true},
        {"with -r a cost below the benefit goes", true, 3, "\xff \xff \xff \xff \xff", false},
        {"with -r a cost of 4 goes below a benefit of 5", true, 5, "\xff \xff \xff \xff \xff \xff",
         true},
        {"with -r and a benefit of -3 one occurrence stays", true, -3, "\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup s(c.text);
        s.define(255, "qu");
        // The cost of a code is worked out from the census, so this has to follow the definition
        // and come before the pass.
        census_slots(s.text, s.engine->census);
        settings options;
        options.quiet = true;
        options.resubstitute = c.resubstitute;
        // The pass may rewrite the text, so the content is saved first and expanded by hand below
        // for comparison.
        const std::string before = s.content();
        progress_sink silent;
        const int32_t count =
            resubstitute_pass(s.text, *s.engine, run_context{options, s.totals, silent}, c.benefit);
        EXPECT_EQ(count, c.given_back ? 1 : 0);
        EXPECT_EQ(s.engine->definitions.is_code[255], !c.given_back);
        if (c.given_back) {
            std::string expanded;
            for (char ch : before)
                expanded += ch == '\xff' ? std::string("qu") : std::string(1, ch);
            EXPECT_EQ(s.content(), expanded);
        }
    }
}

TEST(Resubstitution, CodesOverCodesAreNeverGivenBackAndHigherCodesRecombineFirst) {
    setup s("the th \xfa");
    s.define(255, "th");
    s.define(250, "the");  // 250 stands for 255 followed by e, fully expanded
    s.define(240,
             "\xff"
             "e");  // an expansion holding a code: never given back
    census_slots(s.text, s.engine->census);
    EXPECT_EQ(slot_cost(s.engine->definitions, s.engine->census, 240), COST_NEVER);
    settings options;
    std::string printed;
    progress_printer progress(false, &printed);
    const int32_t replaced = recombine(s.text, *s.engine, run_context{options, s.totals, progress});
    EXPECT_EQ(printed, "   with 2 recombinations\n");
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(s.content(),
              "\xff"
              "e \xff \xfa");
    EXPECT_EQ(s.totals.give_back_steps, 1);
    EXPECT_EQ(s.totals.recombinations, 2);
}

// After a give-back the recombination looks for a string only where it can overlap what was
// put back (across its start, across its end or inside it) with the bytes that stood beside the
// code; a string that cannot, or a give-back that put nothing back, leaves the text as it is.
// Each case against the rules done plainly: every code given back expanded, then every
// all-plain code from 255 down replaced everywhere.
TEST(Resubstitution, RecombinationFindsTheStringsAroundWhatWasPutBack) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<unsigned, std::string>> codes;
        size_t given_back;  // the first codes go back (they occur once), the rest stay
        int32_t replaced;
    } cases[] = {
        {"across the start", "a\xff b \xfa\xfa", {{255, "qu"}, {250, "aqu"}}, 1, 1},
        {"across the end",
         "\xff"
         "b c \xfa\xfa",
         {{255, "qu"}, {250, "qub"}},
         1,
         1},
        {"inside", "\xff \xfa\xfa", {{255, "quit"}, {250, "uit"}}, 1, 1},
        {"a pair across the end",
         "\xff"
         "b \xfa\xfa",
         {{255, "qu"}, {250, "ub"}},
         1,
         1},
        {"a string that cannot overlap", "zz \xff \xfa\xfa", {{255, "qu"}, {250, "zzz"}}, 1, 0},
        {"a string whose byte never stood beside the code",
         "xa\xff"
         "b \xfa\xfa\xf0\xf0",
         {{255, "qu"}, {250, "xqu"}, {240, "qux"}},
         1,
         0},
        {"nothing put back", "ab c \xfa\xfa", {{255, "qu"}, {250, "abc"}}, 1, 0},
        {"two strings, the higher first",
         "a\xff"
         "b \xfa\xfa\xf0\xf0",
         {{255, "qu"}, {250, "aqu"}, {240, "qub"}},
         1,
         1},
        {"across two expansions put back side by side",
         "\xfe\xff \xfa\xfa",
         {{255, "qu"}, {254, "ab"}, {250, "bqu"}},
         2,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup s(c.text);
        for (const auto& [code, value] : c.codes) s.define(code, value);
        census_slots(s.text, s.engine->census);
        std::string expected;
        for (const char ch : c.text) {
            std::string piece(1, ch);
            for (size_t k = 0; k < c.given_back; ++k)
                if (static_cast<unsigned char>(ch) == c.codes[k].first) piece = c.codes[k].second;
            expected += piece;
        }
        std::vector<std::pair<unsigned, std::string>> staying(
            c.codes.begin() + static_cast<ptrdiff_t>(c.given_back), c.codes.end());
        std::sort(staying.begin(), staying.end(), std::greater<>());
        for (const auto& [code, value] : staying)
            literal::replace_all(expected, value, std::string(1, static_cast<char>(code)));

        settings options;
        options.quiet = true;
        progress_sink silent;
        const run_context run{options, s.totals, silent};
        ASSERT_EQ(resubstitute_pass(s.text, *s.engine, run, 0), static_cast<int32_t>(c.given_back));
        EXPECT_EQ(recombine(s.text, *s.engine, run), c.replaced);
        EXPECT_EQ(s.content(), expected);
        live_counts fresh;
        count_text(fresh, s.text);
        EXPECT_EQ(fresh.pair_count, s.engine->live.pair_count);
        EXPECT_EQ(fresh.byte_count, s.engine->live.byte_count);
        EXPECT_EQ(fresh.pairs_fingerprint, s.engine->live.pairs_fingerprint);
    }
}

TEST(Resubstitution, AnAlternationEndsWithTheCodeKept) {
    // 101 letters a, then 60 times "bc": "aa" is made, given back, made again and kept.
    const std::string text = std::string(101, 'a') + "\n" + [] {
        std::string bc;
        for (int i = 0; i < 60; ++i) bc += "bc";
        return bc;
    }() + "\n";
    settings options;
    options.resubstitute = true;
    options.check = true;
    counters totals;
    const fast_outcome outcome =
        compress_prepared(text, static_cast<int32_t>(text.size()), options, totals);
    EXPECT_EQ(totals.codes_made, 7);
    EXPECT_EQ(totals.give_back_steps, 4);
    size_t header_end = 0;
    for (int line = 0; line < 256; ++line)
        header_end = outcome.compressed.find('\n', header_end) + 1;
    EXPECT_EQ(outcome.compressed.size() - header_end, 31u);
}

// A code kept after its alternation is held to a negative benefit too: "bb" went round once,
// and at the last step (benefit -2) it costs -1, which only a limit of 0 would give back.
TEST(Resubstitution, AKeptCodeIsJudgedAgainstANegativeBenefit) {
    const std::string text = "bbbbbbcccbbbbbbbbccccccc";
    settings options;
    options.resubstitute = true;
    options.check = true;
    counters totals;
    const fast_outcome outcome =
        compress_prepared(text, static_cast<int32_t>(text.size()), options, totals);
    EXPECT_NE(outcome.printed.find("top 2-gram is \"<254><254>\" (benefit -2)\n"),
              std::string::npos);
    EXPECT_EQ(outcome.compressed, "!!Compressed!!\n" + std::string(252, '\n') +
                                      "bbbb\ncc\nbb\n\xfd\xff\xfe"
                                      "c\xfd\xfd\xfe\xfe\xfe"
                                      "c");
    EXPECT_EQ(totals.codes_made, 4);
    EXPECT_EQ(totals.give_back_steps, 1);
}

}  // namespace

namespace {

TEST(LiveCounts, StayExactThroughEveryKindOfStep) {
    // Small alphabets with runs make codes that are given back and recombined often.
    std::mt19937 random(777);
    settings options;
    options.quiet = true;
    options.resubstitute = true;
    int32_t decompressions = 0;
    for (int round = 0; round < 40; ++round) {
        std::string content;
        const int alphabet = 2 + static_cast<int>(random() % 4);
        while (content.size() < 2000) {
            const char c = static_cast<char>('a' + random() % alphabet);
            content.append(random() % 3 == 0 ? 2 + random() % 9 : 1, c);
            if (random() % 30 == 0) content.push_back('\n');
        }
        setup s(content);
        progress_sink silent;
        for (int step = 0; step < 300; ++step) {
            if (!compress_step(s.text, *s.engine, run_context{options, s.totals, silent})) break;
            live_counts fresh;
            count_text(fresh, s.text);
            ASSERT_EQ(fresh.pair_count, s.engine->live.pair_count)
                << "round " << round << " step " << step;
            ASSERT_EQ(fresh.byte_count, s.engine->live.byte_count);
            ASSERT_EQ(fresh.pairs_fingerprint, s.engine->live.pairs_fingerprint);
            if (note_state(*s.engine, s.text) == state_verdict::stop) break;
        }
        decompressions += s.totals.give_back_steps;
    }
    EXPECT_GT(decompressions, 20);  // the rounds did exercise giving codes back
}

}  // namespace

}  // namespace lumq
