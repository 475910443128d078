// Text-mode reading: carriage returns, Ctrl-Z and chunk boundaries, at every vector level.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/preparation_model.h"
#include "support/vector_levels.h"
#include "text_reader.h"

namespace lumq {

namespace {

// Reads all of `input` in chunks of `room` bytes.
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

TEST(TextReader, CarriageReturnAndCtrlZ) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb", "ab"},          // the byte after a CR takes its place
        {"a\r\r\nb", "a\r\nb"},  // of CR CR the second is delivered, unexamined
        {"ab\r", "ab"},          // a final CR delivers nothing
        {"ab\x1a"
         "cd",
         "ab"},  // Ctrl-Z ends the text
        {"ab\r\x1a"
         "cd",
         "ab"},  // also right after a CR
        {"\x1a", ""},
        {"", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [input, expected] : cases) {
        for (const size_t room : {1, 2, 3, 1000}) {
            SCOPED_TRACE("room " + std::to_string(room));
            EXPECT_EQ(read_all(input, room), expected);
        }
    }
}

// Carriage returns and Ctrl-Z anywhere in long chunks, sparse and dense, at every chunk size and
// every vector level, against the plain model.
TEST(TextReader, AgreesWithTheModelAtEveryVectorLevel) {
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
