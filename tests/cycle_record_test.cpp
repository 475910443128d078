// The cycle record decides every state as the plain record does that keeps each state's text
// and all its definitions whole: the same repeats, the same codes kept, the same endings.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cycle_record.h"
#include "engine_state.h"
#include "pair_fingerprint.h"
#include "support/literal_cycle_record.h"
#include "support/text_fixture.h"

namespace lumq {

namespace {

constexpr unsigned char P = 200;
constexpr unsigned char Q = 201;
constexpr unsigned char R = 202;

expansion expansion_of(const std::string& plain) {
    expansion value;
    value.length = static_cast<uint8_t>(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) value.bytes[i] = static_cast<unsigned char>(plain[i]);
    return value;
}

uint64_t fingerprint_of(const std::string& text) {
    uint64_t sum = 0;
    for (size_t i = 1; i < text.size(); ++i)
        sum += pair_fingerprint(static_cast<unsigned char>(text[i - 1]),
                                static_cast<unsigned char>(text[i]));
    return sum;
}

TEST(CycleRecord, DecidesRandomWalksAsTheRecordOfWholeStatesDoes) {
    // Few texts and few definitions, so that states come back often; the first two have the
    // same length and pairs in another order, so only the bytes in order tell them apart.
    const std::string P_ = std::string(1, static_cast<char>(P));
    const std::string Q_ = std::string(1, static_cast<char>(Q));
    const std::vector<std::string> texts = {"c" + P_ + "aca" + Q_ + "c",
                                            "ca" + Q_ + "c" + P_ + "ac", "abcabc" + P_, "x"};
    const std::vector<expansion> values = {expansion_of("ab"), expansion_of("ba"),
                                           expansion_of("abc")};
    int repeats_keeping = 0;
    int endings = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto engine = std::make_unique<engine_state>();
        reset_all_slots(engine->definitions);
        clear_cycles(engine->cycles);
        literal_cycle_record model;
        for (int step = 0; step < 80; ++step) {
            const unsigned slot = std::vector<unsigned>{P, Q, R}[random() % 3];
            const unsigned choice = random() % (values.size() + 1);
            if (choice == values.size())
                reset_slot(engine->definitions, slot);
            else
                make_code(engine->definitions, slot, values[choice]);
            if (random() % 3 == 0) {
                const expansion given = values[random() % values.size()];
                engine->cycles.given_back.push_back(given);
                model.given_back.push_back(given);
            }
            const std::string& content = texts[random() % texts.size()];
            text_buffer text = make_text(content);
            engine->live.pairs_fingerprint = fingerprint_of(content);
            const size_t kept_before = model.kept.size();
            const bool expected = literal_note_state(model, content, engine->definitions.current);
            ASSERT_EQ(note_state(*engine, text) == state_verdict::go_on, expected)
                << "step " << step;
            ASSERT_EQ(engine->cycles.kept, model.kept) << "step " << step;
            if (!expected) {
                ++endings;
                break;
            }
            if (model.kept.size() != kept_before) ++repeats_keeping;
            settle_state_hash(*engine, text);  // as the next step's pass would
        }
    }
    // The walks must have met both kinds of repeat, or they proved nothing.
    EXPECT_GT(repeats_keeping, 0);
    EXPECT_GT(endings, 0);
}

}  // namespace

}  // namespace lumq
