// header_parser: the 256 header lines of a compressed file, taken as they stream past.
#pragma once
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "byte_values.h"
#include "fatal.h"

namespace lumq {

// Reads the magic line and the 255 definition lines. A missing magic line throws lumq::failure
// marked not_compressed; a NUL in a definition, or an input that ends before the header does,
// is fatal "corrupt compressed file".
class header_parser {
public:
    // Consumes header bytes from `bytes`; returns how many were used. done() once the 255th
    // definition line has ended.
    size_t take(const unsigned char* bytes, size_t count) {
        size_t used = 0;
        while (used < count && !done()) {
            const unsigned char* start = bytes + used;
            const void* newline = std::memchr(start, '\n', count - used);
            const size_t piece =
                newline ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - start)
                        : count - used;
            append(start, piece);
            used += piece;
            if (newline) {
                ++used;
                end_line();
            }
        }
        return used;
    }

    // Called at the end of the input before the header was complete.
    [[noreturn]] void fail_at_end() const {
        if (line_ == 0) fatal(LUMQ_ERROR_NOT_COMPRESSED);
        fatal(LUMQ_ERROR_CORRUPT);
    }

    bool done() const { return line_ == 256; }
    const std::array<std::string, 256>& definitions() const { return definitions_; }

private:
    void append(const unsigned char* bytes, size_t count) {
        if (line_ == 0) {
            // The magic line is judged by comparison alone; anything longer cannot match.
            if (magic_.size() + count > MAGIC_LINE_LENGTH) fatal(LUMQ_ERROR_NOT_COMPRESSED);
            magic_.append(reinterpret_cast<const char*>(bytes), count);
            return;
        }
        if (std::memchr(bytes, 0, count) != nullptr) fatal(LUMQ_ERROR_CORRUPT);
        definitions_[line_].append(reinterpret_cast<const char*>(bytes), count);
    }

    void end_line() {
        if (line_ == 0) {
            magic_.push_back('\n');
            if (magic_ != MAGIC_LINE) fatal(LUMQ_ERROR_NOT_COMPRESSED);
        } else if (definitions_[line_].empty()) {
            definitions_[line_].push_back(static_cast<char>(line_));
        }
        ++line_;
    }

    unsigned line_ = 0;
    std::string magic_;
    std::array<std::string, 256> definitions_;
};

}  // namespace lumq
