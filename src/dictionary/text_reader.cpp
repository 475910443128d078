// text_reader: text-mode reading, the same for the compressor and the decompressor.
#include "text_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "byte_values.h"
#include "fatal.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

// Stops at a carriage return or a Ctrl-Z, and under WITH_NUL at a NUL too.
template <bool WITH_NUL>
bool stops_at(unsigned char byte) {
    return byte == CARRIAGE_RETURN || byte == CTRL_Z || (WITH_NUL && byte == 0);
}

template <bool WITH_NUL>
const unsigned char* find_plain(const unsigned char* from, const unsigned char* end) {
    while (from < end && !stops_at<WITH_NUL>(*from)) ++from;
    return from;
}

#define LUMQ_KERNEL_FILE "text_reader_kernel.h"
#include "vector_paths.h"

using find_function = const unsigned char*(const unsigned char*, const unsigned char*);

template <bool WITH_NUL>
find_function* choose_find(vector_features features) {
    return LUMQ_WIDEST_PATH(features, find_plain<WITH_NUL>, find_stop<WITH_NUL>);
}

vector_choice<find_function> find_stop_kernels[2] = {
    vector_choice<find_function>{choose_find<false>},
    vector_choice<find_function>{choose_find<true>}};

// One pass for all the bytes looked for, at the widest vector path in force.
template <bool WITH_NUL>
const unsigned char* find_any_stop(const unsigned char* from, const unsigned char* end) {
    return find_stop_kernels[WITH_NUL].get()(from, end);
}

// The first carriage return or Ctrl-Z in [from, end), or end.
const unsigned char* find_carriage_return_or_end(const unsigned char* from,
                                                 const unsigned char* end) {
    return find_any_stop<false>(from, end);
}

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
        if (errno != EINTR) fatal(LUMQ_ERROR_READ_INPUT);
    }
}

}  // namespace

const unsigned char* find_text_stop(const unsigned char* from, const unsigned char* end) {
    return find_any_stop<true>(from, end);
}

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
            if (dest[0] == CTRL_Z) {
                reader.ended = true;
                return 0;
            }
            i = kept = 1;
        }
        // Most chunks hold neither byte: skip to the first one that needs attention.
        const unsigned char* stop = find_carriage_return_or_end(dest + i, dest + raw);
        if (stop == dest + raw) return raw;
        i = kept = static_cast<size_t>(stop - dest);
        for (; i < raw; ++i) {
            const unsigned char byte = dest[i];
            if (byte == CTRL_Z) {
                reader.ended = true;
                break;
            }
            if (byte == CARRIAGE_RETURN) {
                if (++i == raw) {
                    reader.after_carriage_return = true;
                    break;
                }
                if (dest[i] == CTRL_Z) {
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
