// compressed_writer: the header of 256 definition lines followed by the compressed text.
#include "compressed_writer.h"

#include <cassert>
#include <cstring>

#include "byte_values.h"

namespace lumq {

namespace {

// The 256 header lines into `out`, which holds COMPRESSED_HEADER_LIMIT bytes; returns their
// length.
size_t header_lines(const definition_table& table, unsigned char* out) {
    size_t length = 0;
    for (unsigned v = 0; v < 256; ++v) {
        const expansion& value = table.current[v];
        // A slot that stands for its own byte becomes an empty line, which header_parser turns
        // back into that byte. This also keeps slot 10's line feed from ending its line early.
        if (!(value.length == 1 && value.bytes[0] == v)) {
            std::memcpy(out + length, value.bytes.data(), value.length);
            length += value.length;
        }
        // At most 256 lines of 15 + 1 bytes, 4096 in all, which is exactly what `out` holds.
        out[length++] = LINE_FEED;
    }
    return length;
}

}  // namespace

void write_compressed(byte_sink& sink, const definition_table& table, const text_buffer& text) {
    unsigned char header[COMPRESSED_HEADER_LIMIT];
    sink.write(header, header_lines(table, header));
    if (text.length > 0) sink.write(text.bytes(), static_cast<size_t>(text.length));
}

size_t place_compressed(const definition_table& table, text_buffer& text) {
    unsigned char header[COMPRESSED_HEADER_LIMIT];
    const size_t header_length = header_lines(table, header);
    const auto length = static_cast<size_t>(text.length);
    assert(text.capacity >= header_length + length);
    // The text moves first, since the header is then copied over where it began; memmove because
    // the two ranges overlap when the text is longer than the header. `text.length` stays
    // unchanged, so only the returned size counts the header.
    if (length > 0) std::memmove(text.bytes() + header_length, text.bytes(), length);
    std::memcpy(text.bytes(), header, header_length);
    return header_length + length;
}

size_t compressed_size(const definition_table& table, const text_buffer& text) {
    size_t size = static_cast<size_t>(text.length);
    for (unsigned v = 0; v < 256; ++v) {
        const expansion& value = table.current[v];
        // Must mirror header_lines: 1 for a bare line feed, 4 for a 3-byte expansion.
        size += (value.length == 1 && value.bytes[0] == v) ? 1 : value.length + 1u;
    }
    return size;
}

}  // namespace lumq
