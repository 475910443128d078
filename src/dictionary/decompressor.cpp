// decompressor: the header of 256 definition lines, then the text expanded through them.
//
// The reader streams: it takes the input a chunk at a time, so a file of any size decompresses
// in fixed memory.
#include "decompressor.h"

#include <sys/stat.h>

#include <memory>

#include "header_reader.h"
#include "text_expander.h"

namespace lumq {

namespace {

constexpr size_t INPUT_CHUNK = 1 << 16;

// At most how many bytes of text follow, where that is known: the rest of a block in memory,
// or the size of a regular file. Returns false for a pipe and the like.
bool text_length_bound(const text_reader& reader, size_t buffered, size_t& bound) {
    if (reader.fd < 0) {
        bound = reader.memory.size() + buffered;
        return true;
    }
    struct stat status;
    if (::fstat(reader.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    bound = static_cast<size_t>(status.st_size);
    return true;
}

}  // namespace

void decompress_stream(text_reader& reader, byte_sink& sink) {
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[INPUT_CHUNK]);
    header_parser header;
    size_t count = 0;
    size_t used = 0;
    while (!header.done()) {
        count = read_text_chunk(reader, chunk.get(), INPUT_CHUNK);
        if (count == 0) header.fail_at_end();
        used = header.take(chunk.get(), count);
    }
    text_expander expander(header.definitions(), sink);
    size_t bound = 0;
    if (text_length_bound(reader, count - used, bound)) expander.expect_text_length(bound);
    expander.expand(chunk.get() + used, count - used);
    while ((count = read_text_chunk(reader, chunk.get(), INPUT_CHUNK)) > 0)
        expander.expand(chunk.get(), count);
    expander.flush();
}

}  // namespace lumq
