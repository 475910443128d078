// reader: C++ classes over the reader and the streaming expander of <lumq/lumq.h>.
//
// Written inline over the C functions, so nothing here is part of the shared library's ABI.
// Failures are thrown as lumq::failure with the message the command prints. What lumq.h says of
// the C calls holds here: one object is used by one thread at a time; a reader's copy (clone())
// shares the file's bytes and may go to another thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lumq.h"
#include "lumq.hpp"

namespace lumq {

// Throws the failure a C call reported, if any.
inline void throw_if_failed(lumq_error code) {
    if (code != LUMQ_OK) throw failure(lumq_error_message(code), code == LUMQ_ERROR_NOT_COMPRESSED);
}

// The text of one compressed file: its lines, its size, any line or run of lines.
class reader {
public:
    // On memory that stays unchanged while the reader (and its clones) are open.
    static reader on_memory(std::string_view compressed) {
        lumq_reader* made = nullptr;
        throw_if_failed(lumq_reader_open_memory(compressed.data(), compressed.size(), &made));
        return reader(made);
    }
    // On a file, mapped read-only.
    static reader open(const std::string& path) {
        lumq_reader* made = nullptr;
        throw_if_failed(lumq_reader_open_path(path.c_str(), &made));
        return reader(made);
    }
    static reader on_descriptor(int fd) {
        lumq_reader* made = nullptr;
        throw_if_failed(lumq_reader_open_fd(fd, &made));
        return reader(made);
    }

    reader(reader&& other) noexcept : reader_(std::exchange(other.reader_, nullptr)) {}
    reader& operator=(reader&& other) noexcept {
        std::swap(reader_, other.reader_);
        return *this;
    }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;
    ~reader() { lumq_reader_close(reader_); }

    // A second reader on the same bytes, at the same place.
    reader clone() const {
        lumq_reader* made = nullptr;
        throw_if_failed(lumq_reader_clone(reader_, &made));
        return reader(made);
    }

    uint64_t line_count() {
        uint64_t lines = 0;
        throw_if_failed(lumq_reader_line_count(reader_, &lines));
        return lines;
    }
    uint64_t expanded_size() {
        uint64_t size = 0;
        throw_if_failed(lumq_reader_expanded_size(reader_, &size));
        return size;
    }
    // Threads expanded_size() may use on a long text (default 1).
    void set_threads(int threads) { throw_if_failed(lumq_reader_set_threads(reader_, threads)); }
    uint64_t compressed_size() const { return lumq_reader_compressed_size(reader_); }
    int codes_defined() const { return lumq_reader_codes_defined(reader_); }

    // Lines count from 0.
    void seek_line(uint64_t line) { throw_if_failed(lumq_reader_seek_line(reader_, line)); }
    void select_lines(uint64_t first, uint64_t count) {
        throw_if_failed(lumq_reader_select_lines(reader_, first, count));
    }
    // Up to `capacity` bytes from the current place; 0 at the end.
    size_t read(char* buffer, size_t capacity) {
        size_t written = 0;
        throw_if_failed(lumq_reader_read(reader_, buffer, capacity, &written));
        return written;
    }
    // The same, no further than the next line feed.
    size_t read_line(char* buffer, size_t capacity) {
        size_t written = 0;
        throw_if_failed(lumq_reader_read_line(reader_, buffer, capacity, &written));
        return written;
    }
    // The next line with its line feed (none after a last line without one); empty at the end.
    std::string next_line() {
        std::string line;
        char piece[4096];
        size_t got;
        while ((got = read_line(piece, sizeof piece)) > 0) {
            line.append(piece, got);
            if (piece[got - 1] == '\n') break;
        }
        return line;
    }
    // Lines first .. first + count - 1.
    std::string lines(uint64_t first, uint64_t count) {
        char* text = nullptr;
        size_t size = 0;
        throw_if_failed(lumq_reader_expand_lines(reader_, first, count, &text, &size));
        std::string result(text, size);
        lumq_free(text);
        return result;
    }

    lumq_reader* handle() const { return reader_; }

private:
    explicit reader(lumq_reader* made) : reader_(made) {}
    lumq_reader* reader_;
};

// A compressed file expanded as it arrives: feed() each piece, and what it gives back is the
// text that piece completed; finish() at the end of the input. The bytes and the failure are
// those of expand() on the whole input, whatever the pieces.
class stream_expander {
public:
    stream_expander() { throw_if_failed(lumq_stream_expander_new(nullptr, nullptr, &expander_)); }
    stream_expander(const stream_expander&) = delete;
    stream_expander& operator=(const stream_expander&) = delete;
    ~stream_expander() { lumq_stream_expander_free(expander_); }

    // The text made from `piece`. On a failure the text made before it is in taken_before().
    std::string feed(std::string_view piece) {
        const lumq_error status = lumq_stream_expander_feed(expander_, piece.data(), piece.size());
        std::string made = take();
        if (status != LUMQ_OK) {
            before_failure_ = std::move(made);
            throw_if_failed(status);
        }
        return made;
    }
    std::string finish() {
        const lumq_error status = lumq_stream_expander_finish(expander_);
        std::string made = take();
        if (status != LUMQ_OK) {
            before_failure_ = std::move(made);
            throw_if_failed(status);
        }
        return made;
    }
    // The text the failing call made before its failure.
    const std::string& taken_before() const { return before_failure_; }

private:
    std::string take() {
        const char* bytes = nullptr;
        size_t size = 0;
        throw_if_failed(lumq_stream_expander_take(expander_, &bytes, &size));
        return std::string(bytes, size);
    }

    lumq_stream_expander* expander_ = nullptr;
    std::string before_failure_;
};

}  // namespace lumq
