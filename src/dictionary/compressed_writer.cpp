// compressed_writer: the header of 256 definition lines followed by the compressed text.
#include "compressed_writer.h"

#include <string>

#include "byte_values.h"

namespace lumq {

void write_compressed(byte_sink& sink, const definition_table& table, const text_buffer& text) {
    std::string header;
    header.reserve(256 * (MAX_EXPANSION + 1));
    for (unsigned v = 0; v < 256; ++v) {
        const expansion& value = table.current[v];
        if (!(value.length == 1 && value.bytes[0] == v))
            header.append(reinterpret_cast<const char*>(value.bytes.data()), value.length);
        header.push_back('\n');
    }
    sink.write(header.data(), header.size());
    if (text.length > 0) sink.write(text.bytes(), static_cast<size_t>(text.length));
}

size_t compressed_size(const definition_table& table, const text_buffer& text) {
    size_t size = static_cast<size_t>(text.length);
    for (unsigned v = 0; v < 256; ++v) {
        const expansion& value = table.current[v];
        size += (value.length == 1 && value.bytes[0] == v) ? 1 : value.length + 1u;
    }
    return size;
}

}  // namespace lumq
