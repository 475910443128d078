// c_reader: the reader of <lumq/lumq.h>, over a compressed file in memory, mapped, or read in.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "c_guard.h"
#include "compressed_reader.h"
#include "failure_codes.h"
#include "fatal.h"
#include "lumq/lumq.h"

// Serves a compressed file through an opaque handle around one compressed_reader. Each open call
// turns its source into a view of bytes plus an optional owner that keeps them alive, and open_on
// builds the handle from that pair. Reads, seeks and line selections then act on the handle's one
// reader, so they share its state; a clone gets a copy of it. Calls that can throw run inside
// guarded, which turns the exception into a code, and results are cleared beforehand so that a
// failure leaves them empty. The last two functions need no handle and make a reader for the one
// call.
struct lumq_reader {
    lumq::compressed_reader reader;
};

namespace lumq {

namespace {

// The whole of what `fd` delivers from its current offset on, for what cannot be mapped.
compressed_bytes read_whole(int fd) {
    // Held by a shared pointer because the returned view points into this string, which must stay
    // at its address while the view is passed around.
    auto held = std::make_shared<std::string>();
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again; other
            // errors end the call.
            if (errno == EINTR) continue;
            fatal(LUMQ_ERROR_READ_INPUT);
        }
        held->append(chunk, static_cast<size_t>(got));
    }
    // The view is taken after the last append, since an append may move the string's storage. The
    // second field shares ownership of that string.
    return {*held, held};
}

// A regular file mapped read-only, whole; anything else read in.
compressed_bytes bytes_of_descriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) fatal(LUMQ_ERROR_READ_INPUT);
    // For a pipe or a terminal, st_size does not tell how much will come, so the bytes are read
    // until the end.
    if (!S_ISREG(status.st_mode)) return read_whole(fd);
    const auto size = static_cast<size_t>(status.st_size);
    // mmap refuses a length of 0, so an empty file is answered here with an empty view and no
    // owner.
    if (size == 0) return {};
    // Maps from byte 0, wherever the descriptor's offset stands. The mapping outlasts the
    // descriptor, which is why lumq_reader_open_path can close it straight away.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        // read_whole starts at the current offset, so going back to 0 makes the fallback deliver
        // the same whole file that the mapping would have.
        if (::lseek(fd, 0, SEEK_SET) < 0) fatal(LUMQ_ERROR_READ_INPUT);
        return read_whole(fd);
    }
    // The deleter keeps the size because munmap needs it. The last owner to go unmaps the file,
    // and should the shared pointer fail to allocate, it runs the deleter itself.
    std::shared_ptr<const void> owner(
        mapped, [size](const void* block) { ::munmap(const_cast<void*>(block), size); });
    return {std::string_view(static_cast<const char*>(mapped), size), std::move(owner)};
}

lumq_error open_on(compressed_bytes bytes, lumq_reader** reader) {
    // The assignment happens only once the reader is fully built. If its constructor throws,
    // *reader keeps the null its caller stored.
    return guarded([&] { *reader = new lumq_reader{compressed_reader(std::move(bytes))}; });
}

}  // namespace

}  // namespace lumq

extern "C" {

lumq_error lumq_reader_open_memory(const char* data, size_t size, lumq_reader** reader) {
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *reader = nullptr;
    if (data == nullptr && size > 0) return LUMQ_ERROR_INVALID_ARGUMENT;
    // The owner is left empty: nothing here keeps `data` alive or frees it.
    return lumq::open_on({size == 0 ? std::string_view() : std::string_view(data, size), {}},
                         reader);
}

lumq_error lumq_reader_open_path(const char* path, lumq_reader** reader) {
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *reader = nullptr;
    if (path == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LUMQ_ERROR_OPEN_INPUT;
    lumq::compressed_bytes bytes;
    // Guarded separately from open_on so that the descriptor is closed on failure as well as on
    // success.
    const lumq_error read = lumq::guarded([&] { bytes = lumq::bytes_of_descriptor(fd); });
    ::close(fd);
    if (read != LUMQ_OK) return read;
    return lumq::open_on(std::move(bytes), reader);
}

lumq_error lumq_reader_open_fd(int fd, lumq_reader** reader) {
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *reader = nullptr;
    if (fd < 0) return LUMQ_ERROR_INVALID_ARGUMENT;
    lumq::compressed_bytes bytes;
    // The descriptor is not closed on any path here; it still belongs to the caller.
    const lumq_error read = lumq::guarded([&] { bytes = lumq::bytes_of_descriptor(fd); });
    if (read != LUMQ_OK) return read;
    return lumq::open_on(std::move(bytes), reader);
}

lumq_error lumq_reader_clone(const lumq_reader* reader, lumq_reader** clone) {
    if (clone == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *clone = nullptr;
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    // Copies the reader inside the handle. The clone is a handle of its own and needs its own
    // lumq_reader_close.
    return lumq::guarded([&] { *clone = new lumq_reader{reader->reader}; });
}

void lumq_reader_close(lumq_reader* reader) { delete reader; }

lumq_error lumq_reader_line_count(lumq_reader* reader, uint64_t* lines) {
    if (reader == nullptr || lines == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *lines = 0;
    return lumq::guarded([&] { *lines = reader->reader.line_count(); });
}

lumq_error lumq_reader_expanded_size(lumq_reader* reader, uint64_t* size) {
    if (reader == nullptr || size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *size = 0;
    return lumq::guarded([&] { *size = reader->reader.expanded_size(); });
}

lumq_error lumq_reader_set_threads(lumq_reader* reader, int threads) {
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    reader->reader.set_threads(threads);
    return LUMQ_OK;
}

uint64_t lumq_reader_compressed_size(const lumq_reader* reader) {
    // There is no code to return here, so a null reader gives 0.
    return reader == nullptr ? 0 : reader->reader.compressed_size();
}

int lumq_reader_codes_defined(const lumq_reader* reader) {
    return reader == nullptr ? 0 : reader->reader.codes_defined();
}

lumq_error lumq_reader_seek_line(lumq_reader* reader, uint64_t line) {
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    return lumq::guarded([&] { reader->reader.seek_line(line); });
}

lumq_error lumq_reader_select_lines(lumq_reader* reader, uint64_t first_line, uint64_t line_count) {
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    return lumq::guarded([&] { reader->reader.select_lines(first_line, line_count); });
}

static lumq_error read_into(lumq_reader* reader, char* buffer, size_t capacity, size_t* written,
                            bool one_line) {
    if (written == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *written = 0;
    if (reader == nullptr || (buffer == nullptr && capacity > 0))
        return LUMQ_ERROR_INVALID_ARGUMENT;
    // Succeeds with nothing written, which looks the same as a read that delivers no bytes. A
    // caller that loops until 0 must pass some room.
    if (capacity == 0) return LUMQ_OK;
    return lumq::guarded([&] {
        *written =
            reader->reader.read(reinterpret_cast<unsigned char*>(buffer), capacity, one_line);
    });
}

lumq_error lumq_reader_read(lumq_reader* reader, char* buffer, size_t capacity, size_t* written) {
    return read_into(reader, buffer, capacity, written, false);
}

lumq_error lumq_reader_read_line(lumq_reader* reader, char* buffer, size_t capacity,
                                 size_t* written) {
    return read_into(reader, buffer, capacity, written, true);
}

lumq_error lumq_reader_expand_lines(lumq_reader* reader, uint64_t first_line, uint64_t line_count,
                                    char** output, size_t* output_size) {
    if (output == nullptr || output_size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    if (reader == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    char* result = nullptr;
    const lumq_error status = lumq::guarded([&] {
        // Selects on the handle's own reader, the one lumq_reader_read uses, not on a copy.
        reader->reader.select_lines(first_line, line_count);
        size_t size = 0;
        size_t room = 1 << 12;
        for (;;) {
            // Keeps at least 4096 bytes free for each read. The first pass allocates for a room of
            // 4096; if the read fills it, none is left and the room doubles to 8192. The null test
            // makes the first pass allocate even when no line is selected, so there is always a
            // block for the NUL.
            if (room - size < (1 << 12) || result == nullptr) {
                room = result == nullptr ? room : room * 2;
                // One byte more than the room, so the closing NUL fits even when the text fills
                // it.
                void* grown = std::realloc(result, room + 1);
                // A failed realloc leaves the old block alone and `result` still pointing to it,
                // so the cleanup after the guarded call can free it.
                if (grown == nullptr) throw std::bad_alloc();
                result = static_cast<char*>(grown);
            }
            const size_t got =
                reader->reader.read(reinterpret_cast<unsigned char*>(result + size), room - size);
            if (got == 0) break;
            size += got;
        }
        result[size] = '\0';
        *output_size = size;
    });
    // The block is a plain pointer that no destructor releases, so a failure at any point of the
    // loop is cleaned up here.
    if (status != LUMQ_OK) {
        std::free(result);
        *output_size = 0;
        return status;
    }
    *output = result;
    return LUMQ_OK;
}

lumq_error lumq_expanded_size(const char* input, size_t input_size, uint64_t* size) {
    if (size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *size = 0;
    if (input == nullptr && input_size > 0) return LUMQ_ERROR_INVALID_ARGUMENT;
    return lumq::guarded([&] {
        // A null input with size 0 passes the check above, and the view is then made over an empty
        // literal.
        lumq::compressed_reader reader({std::string_view(input_size ? input : "", input_size), {}});
        *size = reader.expanded_size();
    });
}

lumq_error lumq_expand_into(const char* input, size_t input_size, char* output, size_t capacity,
                            size_t* output_size) {
    if (output_size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *output_size = 0;
    if ((input == nullptr && input_size > 0) || (output == nullptr && capacity > 0))
        return LUMQ_ERROR_INVALID_ARGUMENT;
    // guarded returns only LUMQ_OK or the code of an exception, so a short buffer is carried out
    // of the lambda by this flag.
    bool fits = true;
    const lumq_error status = lumq::guarded([&] {
        lumq::compressed_reader reader({std::string_view(input_size ? input : "", input_size), {}});
        const uint64_t size = reader.expanded_size();
        *output_size = static_cast<size_t>(size);
        // The length is already stored, so an expansion of 500 bytes into 200 reports 500 and
        // writes nothing. A null output with capacity 0 thus asks for the length.
        if (size > capacity) {
            fits = false;
            return;
        }
        size_t done = 0;
        // A read may deliver less than it was asked for, so the loop goes on from where the last
        // one ended.
        while (done < size) {
            const size_t got =
                reader.read(reinterpret_cast<unsigned char*>(output) + done, capacity - done);
            if (got == 0) break;
            done += got;
        }
    });
    // The length is stored before the text is read, so a failure in between has to clear it again.
    if (status != LUMQ_OK) *output_size = 0;
    if (status == LUMQ_OK && !fits) return LUMQ_ERROR_OUTPUT_TOO_SMALL;
    return status;
}

}  // extern "C"
