// load_text: the input read once, in text mode, into the block that holds it from then on.
//
// The block grows while the input is read (a regular file's size sizes it at once); preparation
// then works over the same block in place.
#include "load_text.h"

#include <cstring>

#include "fatal.h"
#include "text_reader.h"

namespace lumq {

namespace {

constexpr size_t FIRST_BLOCK = 1 << 16;
// Enough to tell that an input is too large without holding more of it.
constexpr size_t LARGEST_BLOCK = static_cast<size_t>(MAX_ORIGINAL_SIZE) + 1 + TEXT_SLACK;

void grow_block(text_buffer& text, size_t wanted) {
    if (wanted > LARGEST_BLOCK) wanted = LARGEST_BLOCK;
    if (!reserve_text(text, wanted)) fatal("could not allocate buffer for text");
}

size_t read_all(text_reader& reader, text_buffer& text, int64_t size_hint) {
    size_t first = size_hint > 0 ? static_cast<size_t>(size_hint) + 1 + TEXT_SLACK : FIRST_BLOCK;
    grow_block(text, first);
    size_t delivered = 0;
    for (;;) {
        if (text.capacity - delivered <= TEXT_SLACK) {
            if (text.capacity >= LARGEST_BLOCK) fatal("input file too large");
            grow_block(text, text.capacity * 2);
        }
        const size_t got = read_text_chunk(reader, text.bytes() + delivered,
                                           text.capacity - TEXT_SLACK - delivered);
        if (got == 0) break;
        delivered += got;
        if (delivered > static_cast<size_t>(MAX_ORIGINAL_SIZE)) fatal("input file too large");
    }
    return delivered;
}

void load_from_reader(text_reader& reader, text_buffer& text, progress_sink& progress,
                      int64_t size_hint) {
    text.length = 0;
    const size_t delivered = read_all(reader, text, size_hint);
    text.original_size = static_cast<int32_t>(delivered);
    text.length = text.original_size;
    progress.original_size(text.original_size);
    // The format has no way to carry a NUL: its lines and its reader end at one.
    if (std::memchr(text.bytes(), 0, delivered) != nullptr) fatal("input file holds a NUL byte");
}

}  // namespace

void load_text(int fd, text_buffer& text, progress_sink& progress, int64_t size_hint) {
    text_reader reader;
    reader.fd = fd;
    load_from_reader(reader, text, progress, size_hint);
}

void load_text_from_memory(std::string_view input, text_buffer& text, progress_sink& progress) {
    text_reader reader;
    reader.memory = input;
    load_from_reader(reader, text, progress, static_cast<int64_t>(input.size()));
}

}  // namespace lumq
