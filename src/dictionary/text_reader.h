// text_reader: reads a file as text: a carriage return is dropped and the byte after it
// delivered in its place unexamined, and a Ctrl-Z (26) ends the text wherever it stands.
#pragma once
#include <cstddef>
#include <string_view>

namespace lumq {

struct text_reader {
    int fd = -1;              // the source, or -1 to read `memory`
    std::string_view memory;  // used when fd is -1; consumed as it is read
    bool after_carriage_return = false;
    bool ended = false;
};

// Delivers up to `room` bytes (room > 0) into `dest`; 0 means the text is over. A failed read
// is fatal with "could not read input file".
size_t read_text_chunk(text_reader& reader, unsigned char* dest, size_t room);

// The first byte in [from, end) past which raw bytes are no longer the text as delivered: a
// carriage return or a Ctrl-Z, which text mode acts on, or a NUL, which ends a compressed text;
// `end` when there is none.
const unsigned char* find_text_stop(const unsigned char* from, const unsigned char* end);

}  // namespace lumq
