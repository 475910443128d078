// States told apart by their bytes in order: the cycle record on two texts with the same
// length, pairs and definitions, and the text hash on every vector path and thread count.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "compress_step.h"
#include "cycle_record.h"
#include "engine_state.h"
#include "pair_pass.h"
#include "pair_replacement.h"
#include "state_hash.h"
#include "support/text_fixture.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

constexpr unsigned char P = 200;  // stands for "ab"
constexpr unsigned char Q = 201;  // stands for "ba"

// Copies plain byte by byte and sets the length to match. The text must fit both the uint8_t
// length and the bytes array, since nothing here checks it.
expansion expansion_of(const std::string& plain) {
    expansion value;
    value.length = static_cast<uint8_t>(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) value.bytes[i] = static_cast<unsigned char>(plain[i]);
    return value;
}

// Lets the tests write codes as the letters P and Q: "cPacaQc" becomes c, 200, a, c, a, 201, c.
// Other characters pass through unchanged.
std::string with_codes(std::string text) {
    for (char& c : text) {
        if (c == 'P') c = static_cast<char>(P);
        if (c == 'Q') c = static_cast<char>(Q);
    }
    return text;
}

TEST(CycleRecord, TellsApartTextsWithTheSamePairsInAnotherOrder) {
    auto engine = std::make_unique<engine_state>();
    reset_all_slots(engine->definitions);
    make_code(engine->definitions, P, expansion_of("ab"));
    make_code(engine->definitions, Q, expansion_of("ba"));
    // Both texts hold the pairs cP, Pa, ac, ca, aQ and Qc once each, and both expand to
    // "cabacabac", so neither the counts nor the expanded text can tell them apart.
    text_buffer first = make_text(with_codes("cPacaQc"));
    text_buffer second = make_text(with_codes("caQcPac"));

    // Same length, same pairs, same expansion: only the order of the bytes differs.
    live_counts counts_of_second;
    count_text(counts_of_second, second);
    count_text(engine->live, first);
    // These are assertions rather than expectations because the verdicts below prove something
    // only if the two texts agree in length and fingerprint and differ in hash.
    ASSERT_EQ(first.length, second.length);
    ASSERT_EQ(engine->live.pairs_fingerprint, counts_of_second.pairs_fingerprint);
    ASSERT_NE(hash_text(first), hash_text(second));

    clear_cycles(engine->cycles);
    EXPECT_EQ(note_state(*engine, first), state_verdict::go_on);
    settle_state_hash(*engine, first);  // as the next step's pass would
    // The engine's live counts must describe the text handed to note_state, so they are recounted
    // before each call.
    count_text(engine->live, second);
    EXPECT_EQ(note_state(*engine, second), state_verdict::go_on)
        << "a different state taken for a repeat";
    settle_state_hash(*engine, second);
    count_text(engine->live, first);
    EXPECT_EQ(note_state(*engine, first), state_verdict::stop)
        << "a true repeat with nothing to keep goes on";
}

std::string random_text(uint32_t seed, size_t length) {
    std::mt19937 random(seed);
    std::string text(length, ' ');
    // The literal has 14 characters before its terminating zero, so the index reaches the line
    // feed but never the zero. The generator is seeded, so a failing length can be reproduced.
    for (char& c : text) c = "etaoin shrdlu\n"[random() % 14];
    return text;
}

TEST(StateHash, EveryVectorPathSumsTheBlocksAsTheByteAtATimeFormulaDoes) {
    for (const size_t length : {0, 1, 31, 32, 33, 95, 4096, 100003}) {
        const std::string text = random_text(static_cast<uint32_t>(length), length);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        uint64_t expected = 0;
        size_t k = 0;
        // k ends as the number of whole blocks, so the tail starts at k * HASH_BLOCK. A length
        // that is an exact multiple adds no partial block, and length 0 expects a hash of 0.
        for (; (k + 1) * HASH_BLOCK <= length; ++k)
            expected += hash_block(bytes + k * HASH_BLOCK, k);
        if (k * HASH_BLOCK < length)
            expected += hash_partial_block(bytes + k * HASH_BLOCK, length - k * HASH_BLOCK, k);
        for (const vector_level level : EVERY_VECTOR_LEVEL) {
            // Needs a name: an unnamed temporary would be destroyed before hash_text runs.
            const forced_vector_level forced(level);
            SCOPED_TRACE("length " + std::to_string(length) + ", level " + level.name);
            EXPECT_EQ(hash_text(make_text(text)), expected);
        }
    }
}

TEST(StateHash, EveryPassHashesTheWholeBlocksOfItsStretchWhereverItStarts) {
    for (const vector_level level : EVERY_VECTOR_LEVEL) {
        const forced_vector_level forced(level);
        for (const uint64_t logical_start : {0, 1, 5, 31, 32, 33, 1000}) {
            // Tries every length from 0 to 80, then every seventh up to 255.
            for (size_t length = 0; length < 260; length += length < 80 ? 1 : 7) {
                SCOPED_TRACE(std::string("level ") + level.name + ", start " +
                             std::to_string(logical_start) + ", length " + std::to_string(length));
                std::string stretch = random_text(static_cast<uint32_t>(length), length);
                // The blocks of the whole text that lie wholly inside the stretch.
                uint64_t expected = 0;
                // Rounds the start up to a block boundary: start 0 gives block 0, start 1 gives
                // block 1. Rounding down would make the unsigned offset k * HASH_BLOCK -
                // logical_start wrap around.
                for (uint64_t k = (logical_start + HASH_BLOCK - 1) / HASH_BLOCK;
                     (k + 1) * HASH_BLOCK <= logical_start + length; ++k)
                    expected += hash_block(reinterpret_cast<const unsigned char*>(stretch.data()) +
                                               (k * HASH_BLOCK - logical_start),
                                           k);
                pass_tally tally;
                // The pass rewrites the stretch in place, yet its hash must cover the bytes as
                // they were, so the expected sum is taken beforehand.
                replace_pair_in_stretch(reinterpret_cast<unsigned char*>(stretch.data()), length,
                                        'e', ' ', 250, tally, logical_start);
                EXPECT_EQ(tally.hash, expected);
            }
        }
    }
}

TEST(StateHash, TheStepPassOnThreadsGivesTheOldTextsHash) {
    // Long enough to be cut into stretches; the second round starts from stretches left by
    // the first, one of them shortened by an occurrence across a seam.
    const std::string original = random_text(9, 700001);
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        auto engine = std::make_unique<engine_state>();
        text_buffer text = make_text(original);
        begin_compression(*engine, text);
        // Taken before the step, which changes the text.
        const uint64_t before = hash_text(text);
        EXPECT_EQ(replace_top_pair(text, *engine, threads, 255, 'e', ' '), before);
        uint64_t second_before = 0;
        {
            // A copy, so that gathering the text leaves the engine's own stretches as the first
            // round left them for the second call.
            text_stretches copy = engine->stretches;
            std::string whole;
            // When the text is split, its parts are joined in order, because block numbers follow
            // the logical text and not positions in the buffer.
            if (copy.split())
                for (const stretch& part : copy.parts)
                    whole.append(reinterpret_cast<const char*>(text.bytes()) + part.begin,
                                 part.length);
            else
                whole = text_of(text);
            second_before = hash_text(make_text(whole));
        }
        // The second pair shares the space with the first: "e t" has already become 255 followed
        // by t, so only spaces not preceded by e can still match.
        EXPECT_EQ(replace_top_pair(text, *engine, threads, 254, ' ', 't'), second_before);
    }
}

}  // namespace

}  // namespace lumq
