// grep_printer: lines, names and counts written as grep writes them, colours and all.
#include "grep_printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumq {

grep_colors read_grep_colors(const char* value) {
    grep_colors colors;
    if (value == nullptr) return colors;
    const std::string all = value;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        const size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string setting = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (equals != std::string::npos) {
            if (name == "mt")
                colors.selected_match = colors.context_match = setting;
            else if (name == "ms")
                colors.selected_match = setting;
            else if (name == "mc")
                colors.context_match = setting;
            else if (name == "sl")
                colors.selected_line = setting;
            else if (name == "cx")
                colors.context_line = setting;
            else if (name == "fn")
                colors.file_name = setting;
            else if (name == "ln")
                colors.line_number = setting;
            else if (name == "bn")
                colors.byte_offset = setting;
            else if (name == "se")
                colors.separator = setting;
        } else if (name == "rv") {
            colors.reverse = true;
        } else if (name == "ne") {
            colors.no_erase = true;
        }
        start = end + 1;
    }
    return colors;
}

grep_output::~grep_output() {
    if (!collecting_) flush();
}

void grep_output::grow(size_t n) {
    const size_t capacity = std::max({size_ + n, 2 * capacity_, FLUSH_AT + 4096});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

bool grep_output::write_all(const char* data, size_t size) {
    size_t written = 0;
    while (!failed_ && written < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            break;
        }
        written += static_cast<size_t>(n);
    }
    return !failed_;
}

bool grep_output::flush() {
    write_all(data_.get(), size_);
    size_ = 0;
    return !failed_;
}

bool grep_output::write_block(std::string_view block) {
    flush();
    return write_all(block.data(), block.size());
}

}  // namespace lumq
