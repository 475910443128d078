// load_text: the input read once, in text mode, into the block that holds it from then on.
//
// The block grows while the input is read (a regular file's size sizes it at once); preparation
// then works over the same block in place. A long regular file may be read on several threads,
// each taking its own stretch by offset: most texts hold no carriage return and no Ctrl-Z, and
// for them text mode delivers the file's bytes unchanged. A text that does, or a file whose
// length is not what it was, is read again in order, from the start, the plain way. The same
// holds where the block maps the output file and the system copies the input into it.
#include "load_text.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "byte_values.h"
#include "fatal.h"
#include "text_reader.h"
#include "work_shares.h"

namespace lumq {

namespace {

constexpr size_t FIRST_BLOCK = 1 << 16;
// Enough to tell that an input is too large without holding more of it.
constexpr size_t LARGEST_BLOCK = static_cast<size_t>(MAX_ORIGINAL_SIZE) + 1 + TEXT_SLACK;

void grow_block(text_buffer& text, size_t wanted) {
    if (wanted > LARGEST_BLOCK) wanted = LARGEST_BLOCK;
    if (!reserve_text(text, wanted)) fatal(LUMQ_ERROR_TEXT_BUFFER);
}

size_t read_all(text_reader& reader, text_buffer& text, int64_t size_hint) {
    size_t first = size_hint > 0 ? static_cast<size_t>(size_hint) + 1 + TEXT_SLACK : FIRST_BLOCK;
    grow_block(text, first);
    size_t delivered = 0;
    for (;;) {
        if (text.capacity - delivered <= TEXT_SLACK) {
            if (text.capacity >= LARGEST_BLOCK) fatal(LUMQ_ERROR_INPUT_TOO_LARGE);
            grow_block(text, text.capacity * 2);
        }
        const size_t got = read_text_chunk(reader, text.bytes() + delivered,
                                           text.capacity - TEXT_SLACK - delivered);
        if (got == 0) break;
        delivered += got;
        if (delivered > static_cast<size_t>(MAX_ORIGINAL_SIZE)) fatal(LUMQ_ERROR_INPUT_TOO_LARGE);
    }
    return delivered;
}

// A stretch shorter than 256 KB is not worth a thread; each is read and looked over in pieces of
// PIECE bytes, so a piece is still in the cache when it is searched.
constexpr share_limits LOAD_SHARES{.per_thread = 256 * 1024, .most_threads = 16};
constexpr size_t PIECE = 128 * 1024;

struct stretch_read {
    bool complete = false;   // every byte of the stretch was read
    bool text_mode = false;  // it holds a carriage return or a Ctrl-Z
    bool holds_nul = false;
};

void read_stretch(int fd, unsigned char* bytes, size_t from, size_t to, stretch_read& result) {
    while (from < to) {
        const size_t wanted = std::min(PIECE, to - from);
        const ssize_t got = ::pread(fd, bytes + from, wanted, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // shorter than it was, or a failure the plain read reports
        const auto piece = static_cast<size_t>(got);
        const unsigned char* start = bytes + from;
        result.text_mode |= std::memchr(start, CARRIAGE_RETURN, piece) != nullptr ||
                            std::memchr(start, CTRL_Z, piece) != nullptr;
        result.holds_nul |= std::memchr(start, 0, piece) != nullptr;
        from += piece;
    }
    result.complete = true;
}

// Reads the `size` bytes of a regular file on up to `threads` threads of `pool` (or threads of
// its own) into the block; false when text mode would change them or the file is no longer
// `size` bytes long. Reading by offset leaves the file's position at the start for the plain
// read.
bool read_in_stretches(int fd, text_buffer& text, size_t size, int threads, work_pool* pool,
                       bool& holds_nul) {
    if (plan_shares(size, threads, LOAD_SHARES).threads <= 1) return false;
    const work_shares shares = share_out(size, threads, LOAD_SHARES);
    grow_block(text, size + 1 + TEXT_SLACK);
    unsigned char* bytes = text.bytes();
    std::vector<stretch_read> results(shares.stretches.size());
    const auto read_part = [&](int t) {
        const stretch& part = shares.stretches[static_cast<size_t>(t)];
        read_stretch(fd, bytes, part.begin, part.begin + part.length,
                     results[static_cast<size_t>(t)]);
    };
    // Where no thread may start, the calling thread reads every stretch.
    std::optional<work_pool> own;
    if (pool == nullptr) pool = &own.emplace();
    pool->run(shares.threads, [&](int t, int) { read_part(t); });
    holds_nul = false;
    for (const stretch_read& result : results) {
        if (!result.complete || result.text_mode) return false;
        holds_nul |= result.holds_nul;
    }
    unsigned char beyond = 0;
    ssize_t probe = 0;
    do probe = ::pread(fd, &beyond, 1, static_cast<off_t>(size));
    while (probe < 0 && errno == EINTR);
    return probe == 0;
}

// Where the block maps a file, the system can copy the input's bytes into that file's pages
// itself, making them in large pieces; read() into the mapping takes a page fault for each
// page it fills instead, one for every small page of a short text. The copied pages are then
// mapped without leave to write, and each page's first write costs a lighter fault; a long
// text's read faults bring in ever larger pieces, and there the copy comes out dearer.
// Measured, warm, the copy against the read: on 4.3 MB 1.4 ms less on one thread and 1.7 ms
// less on four; on 50 MB 15 ms more on one thread, 3 to 6 ms more on two and four.
constexpr size_t COPIED_BELOW = size_t{8} << 20;

// False where the copy cannot be made or used (then the plain read fills the block): a file no
// longer `size` bytes long, or bytes that text mode acts on or that the format cannot carry.
bool copy_into_mapped_file(int fd, text_buffer& text, size_t size) {
#if !defined(__linux__)
    (void)fd;
    (void)text;
    (void)size;
    return false;
#else
    if (!text_is_mapped(text) || text.capacity < size + 1 + TEXT_SLACK) return false;
    const int file = text.block.get_deleter().file;
    off_t from = 0;
    while (static_cast<size_t>(from) < size) {
        const ssize_t sent = ::sendfile(file, fd, &from, size - static_cast<size_t>(from));
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
    }
    unsigned char beyond = 0;
    ssize_t probe = 0;
    do probe = ::pread(fd, &beyond, 1, static_cast<off_t>(size));
    while (probe < 0 && errno == EINTR);
    if (probe != 0) return false;
    const unsigned char* bytes = text.bytes();
    return find_text_stop(bytes, bytes + size) == bytes + size;
#endif
}

void deliver_loaded(text_buffer& text, progress_sink& progress, size_t delivered, bool holds_nul) {
    text.original_size = static_cast<int32_t>(delivered);
    text.length = text.original_size;
    progress.original_size(text.original_size);
    // The format has no way to carry a NUL: its lines and its reader end at one.
    if (holds_nul) fatal(LUMQ_ERROR_INPUT_HOLDS_NUL);
}

void load_from_reader(text_reader& reader, text_buffer& text, progress_sink& progress,
                      int64_t size_hint) {
    text.length = 0;
    const size_t delivered = read_all(reader, text, size_hint);
    deliver_loaded(text, progress, delivered, std::memchr(text.bytes(), 0, delivered) != nullptr);
}

}  // namespace

void load_text(int fd, text_buffer& text, progress_sink& progress, int64_t size_hint, int threads,
               work_pool* pool) {
    text.length = 0;
    bool holds_nul = false;
    if (size_hint > 0 && size_hint <= MAX_ORIGINAL_SIZE &&
        static_cast<size_t>(size_hint) < COPIED_BELOW &&
        copy_into_mapped_file(fd, text, static_cast<size_t>(size_hint))) {
        deliver_loaded(text, progress, static_cast<size_t>(size_hint), false);
        return;
    }
    if (threads > 1 && size_hint > 0 && size_hint <= MAX_ORIGINAL_SIZE &&
        read_in_stretches(fd, text, static_cast<size_t>(size_hint), threads, pool, holds_nul)) {
        deliver_loaded(text, progress, static_cast<size_t>(size_hint), holds_nul);
        return;
    }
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
