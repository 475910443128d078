// grep_printer: lines, names and counts written as grep writes them, colours and all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace lumq {

// GREP_COLORS, with grep's defaults for what it does not set.
struct grep_colors {
    std::string selected_match = "01;31";  // ms
    std::string context_match = "01;31";   // mc
    std::string selected_line;             // sl
    std::string context_line;              // cx
    std::string file_name = "35";          // fn
    std::string line_number = "32";        // ln
    std::string byte_offset = "32";        // bn
    std::string separator = "36";          // se
    bool reverse = false;                  // rv
    bool no_erase = false;                 // ne
};

// `legacy` is the old GREP_COLOR: a match colour that GREP_COLORS's own settings win over.
// `legacy_used` tells whether it still colours a match (then grep warns that it is old).
grep_colors read_grep_colors(const char* value, const char* legacy = nullptr,
                             bool* legacy_used = nullptr);

// Buffers standard output; a failed write is remembered and ends the run as grep's does. A
// collecting output (a thread's share of a file) never writes: its bytes are taken whole.
class grep_output {
public:
    explicit grep_output(bool collecting = false) : collecting_(collecting) {}
    grep_output(const grep_output&) = delete;
    grep_output& operator=(const grep_output&) = delete;
    ~grep_output();
    void put(std::string_view bytes) {
        if (bytes.empty()) return;  // no room may be had yet, and memcpy takes no null
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        added(bytes.size());
    }
    void put(char byte) {
        *room(1) = byte;
        ++size_;
    }
    void put_number(uint64_t value) {
        char digits[20];
        size_t n = 0;
        do {
            digits[sizeof digits - ++n] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        put(std::string_view(digits + sizeof digits - n, n));
    }
    // Room for `n` bytes more, written in place and then counted by added(), which may write
    // them out: a line is expanded straight into the buffer.
    char* room(size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void added(size_t n) {
        size_ += n;
        if (size_ >= FLUSH_AT && !collecting_) flush();
    }
    std::string_view bytes() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    // Writes what is buffered and then `block`, with no copy of it; false as flush().
    bool write_block(std::string_view block);
    // Writes what is buffered; false if a write failed (then and ever after).
    bool flush();
    bool failed() const { return failed_; }

private:
    static constexpr size_t FLUSH_AT = size_t{1} << 17;
    void grow(size_t n);
    bool write_all(const char* data, size_t size);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool collecting_;
    bool failed_ = false;
};

class grep_printer {
public:
    grep_printer(grep_output& out, bool color, const grep_colors& colors)
        : out_(out), color_(color), colors_(colors) {}

    // The start and end of a coloured stretch, when colour is on and `sgr` is not empty.
    void start(const std::string& sgr) {
        if (color_ && !sgr.empty()) {
            out_.put("\33[");
            out_.put(sgr);
            out_.put(colors_.no_erase ? "m" : "m\33[K");
        }
    }
    void end(const std::string& sgr) {
        if (color_ && !sgr.empty()) out_.put(colors_.no_erase ? "\33[m" : "\33[m\33[K");
    }
    void separator(char sep) {
        start(colors_.separator);
        out_.put(sep);
        end(colors_.separator);
    }
    void file_name(std::string_view name) {
        start(colors_.file_name);
        out_.put(name);
        end(colors_.file_name);
    }
    void group_separator() {
        start(colors_.separator);
        out_.put("--");
        end(colors_.separator);
        out_.put('\n');
    }
    bool color() const { return color_; }
    const grep_colors& colors() const { return colors_; }
    grep_output& out() { return out_; }

private:
    grep_output& out_;
    bool color_;
    grep_colors colors_;
};

}  // namespace lumq
