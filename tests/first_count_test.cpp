// The count that starts a file: on any number of threads the same tables as a plain count, on
// random and real texts, lengths either side of the short-text path and of the stretch a
// thread takes, and tables left dirty by an earlier text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "live_counts.h"
#include "support/literal_count.h"
#include "support/sample_texts.h"
#include "support/text_fixture.h"
#include "work_pool.h"

namespace lumq {

namespace {

constexpr size_t STRETCH = 256 * 1024;  // the least a counting thread takes

// Words, runs of one byte and line feeds: runs test one key counted many times over, line feeds the
// pairs left out, high bytes the keys' upper half.
std::string make_random_text(uint32_t seed, size_t length) {
    std::mt19937 random(seed);
    const std::string alphabet = "etaoin \n\x80\xff";
    std::string text;
    while (text.size() < length) {
        const char c = alphabet[random() % alphabet.size()];
        text.append(random() % 10 == 0 ? 1 + random() % 300 : 1, c);
    }
    text.resize(length);
    return text;
}

void expect_count_on_threads_matches(const std::string& content,
                                     const std::vector<uint16_t>& entered, live_counts& live) {
    const literal_counts expected = literal_count(content, entered);
    const text_buffer text = make_text(content);
    work_pool workers;
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        live.entered.clear();
        for (const uint16_t key : entered) live.entered.set(key);
        count_text(live, text, &workers, threads);
        expect_counts_equal(live, expected);
    }
}

TEST(FirstCountOnThreads, SameTablesOnAnyThreadCountAsAPlainCount) {
    const std::string joined = [] {
        std::string text;
        while (text.size() < 3 * STRETCH)
            for (const auto& [name, content] : sample_texts()) text += content;
        return text;
    }();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"just under the short-text length", make_random_text(1, SHORT_TEXT - 1)},
        {"the short-text length", make_random_text(2, SHORT_TEXT)},
        {"just under two stretches", make_random_text(3, 2 * STRETCH - 1)},
        {"two stretches and one byte", make_random_text(4, 2 * STRETCH + 1)},
        {"an odd length over several stretches", make_random_text(5, 3 * STRETCH + 4097)},
        {"one byte repeated", std::string(2 * STRETCH + 3, 'a')},
        {"line feeds only", std::string(2 * STRETCH + 5, '\n')},
        {"the real texts joined", joined},
    };
    // A few keys held by the pair table, some of which occur: they must not wait.
    const std::vector<uint16_t> entered = {pair_key('e', 't'), pair_key(' ', ' '),
                                           pair_key('h', 'e'), pair_key('a', 'a')};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        live_counts fresh;
        expect_count_on_threads_matches(c.text, {}, fresh);
        expect_count_on_threads_matches(c.text, entered, fresh);
    }
}

TEST(FirstCountOnThreads, ALongTextAfterAnotherLeavesNothingOfIt) {
    // Tables left full by one text (the counts, the keys that occur) must not show through the
    // next.
    live_counts live;
    const text_buffer first = make_text(make_random_text(6, 3 * STRETCH));
    work_pool workers;
    count_text(live, first, &workers, 4);
    const std::string second = std::string(2 * STRETCH, 'q') + "\nzz";
    expect_count_on_threads_matches(second, {}, live);
}

}  // namespace

}  // namespace lumq
