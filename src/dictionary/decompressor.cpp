// decompressor: the header of 256 definition lines, then the text expanded through them.
//
// The reader streams: it takes the input a chunk at a time, so a file of any size decompresses
// in fixed memory. A long text in a regular file is shared out among threads instead (see
// parallel_expansion), up to its first byte that text mode would act on; the stream takes over
// from there, so both ways give the same bytes and the same endings.
#include "decompressor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "fatal.h"
#include "header_parser.h"
#include "parallel_expansion.h"
#include "text_expander.h"

namespace lumq {

namespace {

constexpr size_t INPUT_CHUNK = 1 << 16;
// Where the header is looked for before a text is shared out: a header made by the compressor
// is 4095 bytes at most (255 lines of up to 16); any other goes the streaming way.
constexpr size_t HEADER_WINDOW = 1 << 13;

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

void expand_rest(text_reader& reader, text_expander& expander, unsigned char* chunk) {
    size_t count;
    while ((count = read_text_chunk(reader, chunk, INPUT_CHUNK)) > 0) expander.expand(chunk, count);
    expander.flush();
}

// Reads up to `room` bytes at `offset` without moving the file's offset; short only at the
// file's end. False when a read fails.
bool read_at(int fd, uint64_t offset, unsigned char* dest, size_t room, size_t& got) {
    got = 0;
    while (got < room) {
        const ssize_t read = ::pread(fd, dest + got, room - got, static_cast<off_t>(offset + got));
        if (read < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    return true;
}

// The shared-out way, when `fd` is a regular file holding a long enough text after a header
// that text mode leaves as it is. False, having read nothing that counts and moved nothing,
// when the stream should take the file whole instead.
bool decompress_in_parallel(int fd, byte_sink& sink, int threads, const sharing_limits& limits,
                            work_pool* pool) {
    // Shorter texts take one thread: starting more would cost about what they save.
    const uint64_t parallel_from = limits.single_below;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0 || status.st_size < start ||
        static_cast<uint64_t>(status.st_size - start) < parallel_from)
        return false;
    std::array<unsigned char, HEADER_WINDOW> window;
    size_t got = 0;
    if (!read_at(fd, static_cast<uint64_t>(start), window.data(), HEADER_WINDOW, got)) return false;
    // Up to its first stop byte the window is what the stream would deliver, so the header
    // parsed from it fails or succeeds as the stream's would.
    const size_t clean =
        static_cast<size_t>(find_text_stop(window.data(), window.data() + got) - window.data());
    header_parser header;
    const size_t used = header.take(window.data(), clean);
    if (!header.done()) return false;
    expansion_tables tables(header.definitions());
    if (!tables.all_short) return false;
    const uint64_t text_offset = static_cast<uint64_t>(start) + used;
    // (A file that grew since its size was taken may hold more header than that size.)
    if (text_offset > static_cast<uint64_t>(status.st_size)) return false;
    const uint64_t length = static_cast<uint64_t>(status.st_size) - text_offset;
    if (length < parallel_from) return false;
    std::optional<work_pool> own;
    if (pool == nullptr) pool = &own.emplace();
    const uint64_t resume = expand_in_parallel(fd, text_offset, length, tables, sink, *pool,
                                               threads, limits, window.data() + used, clean - used);
    if (::lseek(fd, static_cast<off_t>(resume), SEEK_SET) < 0) fatal(LUMQ_ERROR_READ_INPUT);
    text_reader reader;
    reader.fd = fd;
    text_expander expander(header.definitions(), sink);
    // Mostly the rest is nothing, one read that finds the end: the chunk stays untouched.
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[INPUT_CHUNK]);
    expand_rest(reader, expander, chunk.get());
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
    if (reader.fd < 0 && !reader.ended && !reader.after_carriage_return) {
        // A text in memory is expanded where it lies, up to the first byte text mode acts on,
        // and a sink that grows is told at once about how long that part comes out.
        const auto* const text = reinterpret_cast<const unsigned char*>(reader.memory.data());
        const size_t clean =
            static_cast<size_t>(find_text_stop(text, text + reader.memory.size()) - text);
        if (clean > 0) {
            sink.expect(expander.expected_expansion_length(text, clean));
            expander.expand(text, clean);
            reader.memory.remove_prefix(clean);
        }
    }
    expand_rest(reader, expander, chunk.get());
}

void decompress_descriptor(int fd, byte_sink& sink, int threads, const sharing_limits& limits,
                           work_pool* pool) {
    if (threads > 1 && decompress_in_parallel(fd, sink, threads, limits, pool)) return;
    text_reader reader;
    reader.fd = fd;
    decompress_stream(reader, sink);
}

}  // namespace lumq
