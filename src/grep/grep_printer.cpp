// grep_printer: lines, names and counts written as grep writes them, colours and all.
#include "grep_printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace lumq {

// Builds the colour settings and drains the output buffer to standard output. Colours are layered:
// the defaults, then `legacy`, then the items of `value` from left to right, so a later item wins.
// Buffered bytes sit in one heap block that grow() enlarges, and both flush() and write_block()
// send theirs through write_all(). Once a write fails, failed_ stays set and later calls write
// nothing.
grep_colors read_grep_colors(const char* value, const char* legacy, bool* legacy_used) {
    grep_colors colors;
    // The old variable counts only when it is a colour: digits and semicolons.
    bool legacy_selected = false, legacy_context = false;
    if (legacy != nullptr && *legacy != '\0' &&
        std::strspn(legacy, "0123456789;") == std::strlen(legacy)) {
        colors.selected_match = colors.context_match = legacy;
        legacy_selected = legacy_context = true;
    }
    const auto report = [&] {
        if (legacy_used != nullptr) *legacy_used = legacy_selected || legacy_context;
        return colors;
    };
    if (value == nullptr) return report();
    // name=value items between colons, read as grep reads them: an unknown name is passed
    // over, a value with anything but digits and semicolons ends the reading there, and what
    // was read before it stays.
    const std::string_view all = value;
    // `setting` is null for an item without '='; only mt, rv and ne act on one.
    const auto settle = [&](std::string_view name, const std::string* setting) {
        if (name == "mt") {
            if (setting != nullptr) {
                colors.selected_match = *setting;
                legacy_selected = false;
            }
            // A bare mt copies the selected colour and its legacy flag: "ms=31:mt" leaves both
            // matches at 31 and neither counted as legacy.
            colors.context_match = colors.selected_match;
            legacy_context = legacy_selected;
        } else if (name == "rv") {
            colors.reverse = true;
        } else if (name == "ne") {
            colors.no_erase = true;
        } else if (setting != nullptr) {
            if (name == "ms") {
                colors.selected_match = *setting;
                legacy_selected = false;
            } else if (name == "mc") {
                colors.context_match = *setting;
                legacy_context = false;
            } else if (name == "sl") {
                colors.selected_line = *setting;
            } else if (name == "cx") {
                colors.context_line = *setting;
            } else if (name == "fn") {
                colors.file_name = *setting;
            } else if (name == "ln") {
                colors.line_number = *setting;
            } else if (name == "bn") {
                colors.byte_offset = *setting;
            } else if (name == "se") {
                colors.separator = *setting;
            }
        }
    };
    size_t name_start = 0;
    size_t value_start = std::string_view::npos;
    for (size_t i = 0;; ++i) {
        // The end of the text reads as '\0', so the last item is settled just as a colon would
        // settle it.
        const char c = i < all.size() ? all[i] : '\0';
        if (c == ':' || c == '\0') {
            if (value_start == std::string_view::npos) {
                settle(all.substr(name_start, i - name_start), nullptr);
            } else {
                const std::string setting(all.substr(value_start, i - value_start));
                // The extra 1 leaves out the '=': in "ms=31" value_start is 3, so the name has
                // length 2.
                settle(all.substr(name_start, value_start - 1 - name_start), &setting);
            }
            if (c == '\0') break;
            name_start = i + 1;
            value_start = std::string_view::npos;
        } else if (c == '=') {
            // An empty name or a second '=' ends the reading with the current item unsettled.
            if (i == name_start || value_start != std::string_view::npos) break;
            value_start = i + 1;
        } else if (value_start != std::string_view::npos && c != ';' && (c < '0' || c > '9')) {
            break;
        }
    }
    return report();
}

grep_output::~grep_output() {
    if (!collecting_) flush();
}

void grep_output::grow(size_t n) {
    // The first block is 131072 + 4096 bytes, so a buffer just short of FLUSH_AT still takes a
    // usual line without growing; doubling keeps repeated copying rare.
    const size_t capacity = std::max({size_ + n, 2 * capacity_, FLUSH_AT + 4096});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    // The old block is freed here, so a pointer got from room() earlier no longer holds.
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
        // write() may take only part of the bytes; the loop goes on from there.
        written += static_cast<size_t>(n);
    }
    return !failed_;
}

bool grep_output::flush() {
    write_all(data_.get(), size_);
    // Emptied even after a failure, so the buffer does not keep growing with bytes that cannot be
    // written.
    size_ = 0;
    return !failed_;
}

bool grep_output::write_block(std::string_view block) {
    // Buffered bytes go first to keep the output in order.
    flush();
    return write_all(block.data(), block.size());
}

}  // namespace lumq
