// text_reader: text-mode reading, the same for the compressor and the decompressor.
#include "text_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fatal.h"

namespace lumq {

namespace {

size_t read_raw(text_reader& reader, unsigned char* dest, size_t room) {
    if (reader.fd < 0) {
        const size_t taken = room < reader.memory.size() ? room : reader.memory.size();
        // An empty view may have no address at all, which memcpy must not be given.
        if (taken > 0) std::memcpy(dest, reader.memory.data(), taken);
        reader.memory.remove_prefix(taken);
        return taken;
    }
    for (;;) {
        const ssize_t got = ::read(reader.fd, dest, room);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) fatal("could not read input file");
    }
}

}  // namespace

size_t read_text_chunk(text_reader& reader, unsigned char* dest, size_t room) {
    while (!reader.ended) {
        const size_t raw = read_raw(reader, dest, room);
        if (raw == 0) {
            reader.ended = true;
            break;
        }
        size_t kept = 0;
        size_t i = 0;
        if (reader.after_carriage_return) {
            // The byte after a carriage return is delivered unexamined, unless it ends the text.
            reader.after_carriage_return = false;
            if (dest[0] == 26) {
                reader.ended = true;
                return 0;
            }
            i = kept = 1;
        }
        // Most chunks hold neither byte: skip to the first one that needs attention.
        const void* first_cr = std::memchr(dest + i, 13, raw - i);
        const void* first_eof = std::memchr(dest + i, 26, raw - i);
        if (first_cr == nullptr && first_eof == nullptr) return raw;
        const unsigned char* stop = static_cast<const unsigned char*>(
            first_cr == nullptr    ? first_eof
            : first_eof == nullptr ? first_cr
                                   : (first_cr < first_eof ? first_cr : first_eof));
        i = kept = static_cast<size_t>(stop - dest);
        for (; i < raw; ++i) {
            const unsigned char byte = dest[i];
            if (byte == 26) {
                reader.ended = true;
                break;
            }
            if (byte == 13) {
                if (++i == raw) {
                    reader.after_carriage_return = true;
                    break;
                }
                if (dest[i] == 26) {
                    reader.ended = true;
                    break;
                }
            }
            dest[kept++] = dest[i];
        }
        if (kept > 0) return kept;
    }
    return 0;
}

}  // namespace lumq
