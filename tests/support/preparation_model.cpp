// preparation_model: text-mode reading, the layout filter's table, the folds and the reflow,
// each a direct reading of its rules with nothing shared with the library.
#include "preparation_model.h"

#include <cstdlib>

namespace lumq {

namespace {

enum input_class { SPACE, NEWLINE, HYPHEN, LETTER, OTHER };

input_class class_of(unsigned char byte) {
    if (byte == ' ') return SPACE;
    if (byte == '\n') return NEWLINE;
    if (byte == '-') return HYPHEN;
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) return LETTER;
    return OTHER;
}

struct transition {
    const char* written;  // 'B' stands for the byte fed; the other characters are written as is
    int next;
};

// Rows: PARAGRAPH_START, LINE_START, IN_WORD, AFTER_OTHER, SPACE_PENDING, HYPHEN_PENDING,
// HYPHEN_NEWLINE_PENDING. Columns: space, newline, hyphen, letter, other.
constexpr transition TABLE[7][5] = {
    {{"", 0}, {"", 0}, {"-", 3}, {"B", 2}, {"B", 3}},
    {{"\n", 0}, {"\n", 0}, {"-", 3}, {"B", 2}, {"B", 3}},
    {{"", 4}, {"\n", 1}, {"", 5}, {"B", 2}, {"B", 3}},
    {{"", 4}, {"\n", 1}, {"-", 3}, {"B", 2}, {"B", 3}},
    {{"", 4}, {"\n", 1}, {" -", 3}, {" B", 2}, {" B", 3}},
    {{"", 5}, {"", 6}, {"--", 3}, {"-B", 2}, {"-B", 3}},
    {{"", 6}, {"-\n\n", 0}, {"-\n-", 3}, {"B", 2}, {"-\nB", 3}},
};

size_t replace_all(std::string& text, const std::string& search, const std::string& replacement) {
    size_t count = 0;
    size_t position = 0;
    for (;;) {
        const size_t found = text.find(search, position);
        if (found == std::string::npos) return count;
        text.replace(found, search.size(), replacement);
        ++count;
        position = found;  // the replacement itself takes part in the next search
    }
}

}  // namespace

std::string model_read_as_text(std::string_view raw) {
    std::string delivered;
    for (size_t i = 0; i < raw.size(); ++i) {
        char byte = raw[i];
        if (byte == '\x1a') break;
        if (byte == '\r') {
            if (++i == raw.size()) break;
            byte = raw[i];
            if (byte == '\x1a') break;
        }
        delivered.push_back(byte);
    }
    return delivered;
}

std::string model_layout_filter(std::string_view delivered) {
    std::string fed;
    for (const char c : delivered)
        if (c != '\r') fed.push_back(c);
    fed += "\n\n\n";
    std::string text;
    int state = 0;
    for (const char c : fed) {
        const transition& step = TABLE[state][class_of(static_cast<unsigned char>(c))];
        for (const char* w = step.written; *w != '\0'; ++w) text.push_back(*w == 'B' ? c : *w);
        state = step.next;
    }
    if (state != 0) std::abort();  // the closing line feeds always end a paragraph
    return text;
}

std::string model_cleanups(std::string text, std::array<int, 5>* group_totals) {
    const struct {
        std::string search;
        std::string replacement;
        int group;
    } folds[] = {
        {"\x1b\x08\x1c", "\x8a", 0},
        {"\x1b\x02\x1c", "\x82", 1},
        {"<130>", "\x82", 1},
        {". .", "..", 2},
        {"...", "..", 2},
        {"* *", "**", 3},
        {"***", "**", 3},
        {"---", "--", 4},
        {"--", "\xc4", 4},
    };
    std::array<int, 5> totals{};
    for (const auto& fold : folds)
        totals[static_cast<size_t>(fold.group)] +=
            static_cast<int>(replace_all(text, fold.search, fold.replacement));
    if (group_totals != nullptr) *group_totals = totals;
    return text;
}

std::string model_reflow(std::string text, int line_limit) {
    // Pass 1: a single line feed between two lines becomes a space; a pair stays, and so does
    // the text's last line feed.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (i + 1 == text.size()) break;
        text[i] = ' ';
    }
    // Pass 2: each line cut into parts of at most line_limit bytes at spaces.
    const size_t limit = static_cast<size_t>(line_limit);
    size_t start = 0;
    while (start < text.size()) {
        if (text[start] == '\n') {
            ++start;
            continue;
        }
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) std::abort();  // every line ends with a line feed
        while (end - start > limit) {
            size_t offset = limit + 1;
            while (offset > 0 && text[start + offset - 1] != ' ') --offset;
            size_t space;
            if (offset > 0) {
                space = start + offset - 1;
            } else {
                space = text.find(' ', start + limit);
                if (space == std::string::npos || space > end) break;  // one long word to the end
            }
            text[space] = '\n';
            start = space + 1;
        }
        start = end + 1;
    }
    return text;
}

std::string model_prepared_text(std::string_view file, bool filter, int line_limit) {
    const std::string delivered = model_read_as_text(file);
    if (!filter) {
        std::string text;
        for (const char c : delivered)
            if (c != '\r') text.push_back(c);
        return text;
    }
    return model_reflow(model_cleanups(model_layout_filter(delivered)), line_limit);
}

}  // namespace lumq
