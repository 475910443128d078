// Text-mode reading at every vector level against the plain model: carriage returns and Ctrl-Z
// anywhere in long chunks, sparse and dense, at every chunk size.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/preparation_model.h"
#include "support/vector_levels.h"
#include "text_reader.h"

namespace lumq {

namespace {

std::string read_all(const std::string& input, size_t room) {
    text_reader reader;
    reader.memory = input;
    std::string delivered;
    std::string chunk(room, '\0');
    size_t got;
    while ((got = read_text_chunk(reader, reinterpret_cast<unsigned char*>(chunk.data()), room)) >
           0)
        delivered.append(chunk, 0, got);
    return delivered;
}

TEST(TextReadingLevels, AgreesWithTheModelAtEveryLevel) {
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        // One byte in `rate` is a carriage return, fewer still a Ctrl-Z.
        const unsigned rate = (unsigned[]){3, 20, 200, 5000}[round % 4];
        std::string input(rng() % 3000, 'x');
        for (char& c : input) {
            const unsigned pick = rng() % rate;
            c = pick == 0 ? '\r' : static_cast<char>('a' + rng() % 26);
            if (pick == 1 && rng() % 20 == 0) c = '\x1a';
        }
        const std::string expected = model_read_as_text(input);
        const size_t room = 1 + rng() % 700;
        SCOPED_TRACE("room " + std::to_string(room));
        at_every_vector_level([&] { ASSERT_EQ(read_all(input, room), expected); });
    }
}

}  // namespace

}  // namespace lumq
