// search_source: a compressed file made ready to be searched: its definitions and its text.
#include "search_source.h"

#include <cstring>

#include "block_census.h"
#include "byte_sink.h"
#include "byte_values.h"
#include "decompressor.h"
#include "header_parser.h"
#include "text_reader.h"

namespace lumq {

namespace {

void set_definitions(search_source& source, const std::array<std::string, 256>& definitions) {
    source.all_short = true;
    for (unsigned v = 0; v < 256; ++v) {
        source.definitions[v] = definitions[v];
        source.lengths[v] = static_cast<uint32_t>(definitions[v].size());
        source.padded[v] = {};
        if (definitions[v].size() > 16)
            source.all_short = false;
        else
            std::memcpy(source.padded[v].data(), definitions[v].data(), definitions[v].size());
    }
}

}  // namespace

void open_search_source(std::string_view file, search_source& source) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const block_census census = take_block_census(bytes, file.size());
    if (!census.needs_text_mode && !census.holds_nul) {
        header_parser header;
        const size_t used = header.take(bytes, file.size());
        if (!header.done()) header.fail_at_end();
        if (header.definitions()[LINE_FEED] == "\n") {
            set_definitions(source, header.definitions());
            source.text = file.substr(used);
            source.damaged = false;
            return;
        }
    }
    // The rare file that text mode reads otherwise, or that a hand-made header gives a line
    // feed of another meaning: expanded whole, its text then searched byte for byte.
    text_reader reader;
    reader.memory = file;
    string_sink sink;
    source.damaged = false;
    try {
        decompress_stream(reader, sink);
    } catch (const failure& failed) {
        if (failed.not_compressed()) throw;
        source.damaged = true;
    }
    std::array<std::string, 256> identity;
    for (unsigned v = 0; v < 256; ++v) identity[v] = std::string(1, static_cast<char>(v));
    set_definitions(source, identity);
    source.expanded = std::move(sink.data);
    source.text = source.expanded;
}

void expand_text(const search_source& source, const unsigned char* begin, const unsigned char* end,
                 std::string& out) {
    const size_t count = static_cast<size_t>(end - begin);
    if (!source.all_short) {
        for (const unsigned char* p = begin; p != end; ++p) out += source.definitions[*p];
        return;
    }
    const size_t start = out.size();
    out.resize(start + count * 16 + 16);
    char* write = out.data() + start;
    for (const unsigned char* p = begin; p != end; ++p) {
        std::memcpy(write, source.padded[*p].data(), 16);
        write += source.lengths[*p];
    }
    out.resize(static_cast<size_t>(write - out.data()));
}

uint64_t expansion_length(const search_source& source, const unsigned char* begin,
                          const unsigned char* end) {
    uint64_t length = 0;
    for (const unsigned char* p = begin; p != end; ++p) length += source.lengths[*p];
    return length;
}

uint64_t count_line_feeds(const unsigned char* begin, const unsigned char* end) {
    return take_block_census(begin, static_cast<size_t>(end - begin)).line_feeds;
}

}  // namespace lumq
