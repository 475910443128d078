// grep_printer: lines, names and counts written as grep writes them, colours and all.
#pragma once
#include <cstdint>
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

grep_colors read_grep_colors(const char* value);

// Buffers standard output; a failed write is remembered and ends the run as grep's does.
class grep_output {
public:
    ~grep_output();
    void put(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= (1u << 16)) flush();
    }
    void put(char byte) { buffer_.push_back(byte); }
    void put_number(uint64_t value) { buffer_ += std::to_string(value); }
    // Writes what is buffered; false if a write failed (then and ever after).
    bool flush();
    bool failed() const { return failed_; }

private:
    std::string buffer_;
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
