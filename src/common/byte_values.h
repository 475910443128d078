// byte_values: the bytes every stage treats specially, and the format's first line.
#pragma once
#include <cstddef>

namespace lumq {

constexpr unsigned char LINE_FEED = 10;
constexpr unsigned char CARRIAGE_RETURN = 13;
constexpr unsigned char CTRL_Z = 26;  // ends a text read in text mode

// Slot 0's expansion; with a line feed, the first line of every compressed file.
constexpr char MAGIC_TEXT[] = "!!Compressed!!";
constexpr char MAGIC_LINE[] = "!!Compressed!!\n";
constexpr size_t MAGIC_TEXT_LENGTH = sizeof MAGIC_TEXT - 1;
constexpr size_t MAGIC_LINE_LENGTH = sizeof MAGIC_LINE - 1;

}  // namespace lumq
