// grep_file_search: one file's selected lines, context and counts written as grep writes them.
//
// Lines are spans of the compressed text; only those written are expanded. Line numbers and
// byte offsets are counted forward from the last line written, over the compressed bytes.
#include "grep_file_search.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumq {

namespace {

constexpr size_t NONE = SIZE_MAX;

struct span {
    size_t begin = NONE;
    size_t end = NONE;
    bool found() const { return begin != NONE; }
};

class file_walk {
public:
    file_walk(const grep_options& options, const search_source& source, const line_finder& finder,
              const std::string& name, bool show_name, grep_printer& printer)
        : options_(options),
          source_(source),
          finder_(finder),
          name_(name),
          show_name_(show_name),
          printer_(printer),
          text_(source.bytes()),
          size_(source.text.size()) {}

    size_t line_end(size_t begin) const {
        const void* nl = std::memchr(text_ + begin, '\n', size_ - begin);
        return nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text_) : size_;
    }
    size_t previous_line_start(size_t begin) const {
        if (begin <= 1) return 0;
        const void* nl = memrchr(text_, '\n', begin - 1);
        return nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text_) + 1 : 0;
    }

    span next_match(size_t from) {
        if (match_valid_ && match_from_ <= from && (!match_.found() || match_.begin >= from))
            return match_;
        match_ = span{};
        size_t begin = 0, end = 0;
        if (finder_.next_line(source_, from, begin, end)) match_ = span{begin, end};
        match_from_ = from;
        match_valid_ = true;
        return match_;
    }

    span next_selected(size_t from) {
        if (!options_.invert) return from < size_ ? next_match(from) : span{};
        for (size_t at = from; at < size_;) {
            const span m = next_match(at);
            if (!m.found() || m.begin > at) return span{at, line_end(at)};
            at = m.end + 1;
        }
        return span{};
    }

    bool selected_at(size_t begin) {
        const span m = next_match(begin);
        return (m.found() && m.begin == begin) != options_.invert;
    }

    // Moves the count of line numbers and offsets to the line at `begin`.
    void count_to(size_t begin) {
        if (options_.line_numbers) number_ += count_line_feeds(text_ + counted_, text_ + begin);
        if (options_.byte_offsets)
            offset_ += expansion_length(source_, text_ + counted_, text_ + begin);
        counted_ = begin;
    }

    void head(uint64_t offset, char sep) {
        grep_output& out = printer_.out();
        const grep_colors& colors = printer_.colors();
        if (show_name_) {
            printer_.file_name(name_);
            printer_.separator(sep);
        }
        if (options_.line_numbers) {
            printer_.start(colors.line_number);
            out.put_number(number_);
            printer_.end(colors.line_number);
            printer_.separator(sep);
        }
        if (options_.byte_offsets) {
            printer_.start(colors.byte_offset);
            out.put_number(offset);
            printer_.end(colors.byte_offset);
            printer_.separator(sep);
        }
    }

    // grep's prline: one line, selected (':') or context ('-').
    void print_line(size_t begin, size_t end, char sep) {
        count_to(begin);
        // Expanded into a buffer kept from line to line, which only grows.
        const size_t room = expansion_room(source_, text_ + begin, text_ + end);
        if (room > room_) {
            room_ = std::max(room, 2 * room_);
            buffer_.reset(new char[room_]);
        }
        const std::string_view line(
            buffer_.get(), expand_text_to(source_, text_ + begin, text_ + end, buffer_.get()));
        grep_output& out = printer_.out();
        const grep_colors& colors = printer_.colors();
        const bool selected = sep == ':';
        if (!options_.only_matching) head(offset_, sep);
        const bool matching = selected != options_.invert;
        std::string no_color;
        const std::string* line_color = &no_color;
        const std::string* match_color = &no_color;
        if (printer_.color()) {
            line_color = (selected != (options_.invert && colors.reverse)) ? &colors.selected_line
                                                                           : &colors.context_line;
            match_color = selected ? &colors.selected_match : &colors.context_match;
        }
        const size_t limit = line.size() + 1;  // the line feed counts, as in grep's buffer
        size_t cur = 0;
        if ((options_.only_matching && matching) ||
            (printer_.color() && (!line_color->empty() || !match_color->empty()))) {
            if (matching && (options_.only_matching || !match_color->empty())) {
                size_t mid = NONE;
                size_t start = 0, length = 0;
                while (cur < limit && finder_.find_match(line, cur, start, length)) {
                    if (length == 0) {
                        if (mid == NONE) mid = cur;
                        cur = start + 1;
                        continue;
                    }
                    if (options_.only_matching) {
                        head(offset_ + start, options_.invert ? '-' : ':');
                    } else {
                        printer_.start(*line_color);
                        if (mid != NONE) {
                            cur = mid;
                            mid = NONE;
                        }
                        out.put(line.substr(cur, start - cur));
                    }
                    printer_.start(*match_color);
                    out.put(line.substr(start, length));
                    printer_.end(*match_color);
                    if (options_.only_matching) out.put('\n');
                    cur = start + length;
                }
                if (options_.only_matching)
                    cur = limit;
                else if (mid != NONE)
                    cur = mid;
            }
            if (!options_.only_matching && !line_color->empty() && cur < line.size()) {
                size_t tail = line.size() - cur;
                if (tail > 0 && line.back() == '\r') --tail;
                if (tail > 0) {
                    printer_.start(*line_color);
                    out.put(line.substr(cur, tail));
                    printer_.end(*line_color);
                    cur += tail;
                }
            }
        }
        if (!options_.only_matching && cur < limit) {
            out.put(line.substr(cur));
            out.put('\n');
        }
    }

    uint64_t run(grep_run_state& state) {
        const bool quiet_output =
            options_.quiet || options_.list != listing::none || options_.count;
        const bool stop_at_first = options_.quiet || options_.list != listing::none;
        const bool context = options_.before >= 0 || options_.after >= 0;
        const int64_t before = options_.before < 0 ? 0 : options_.before;
        const int64_t after = options_.after < 0 ? 0 : options_.after;
        int64_t left = options_.max_count;
        uint64_t selected = 0;
        size_t printed_end = 0;
        bool printed = false;
        size_t pos = 0;
        const auto print = [&](size_t begin, size_t end, char sep) {
            print_line(begin, end, sep);
            printed_end = end + 1;
            printed = true;
            state.output_used = true;
        };
        while (left != 0) {
            const span line = next_selected(pos);
            if (!line.found()) break;
            ++selected;
            if (left > 0) --left;
            if (stop_at_first) break;
            pos = line.end + 1;
            if (quiet_output) continue;
            size_t first = line.begin;
            for (int64_t k = 0; k < before && first > (printed ? printed_end : 0); ++k)
                first = previous_line_start(first);
            if (context && state.output_used && (!printed || first != printed_end))
                printer_.group_separator();
            for (size_t at = first; at < line.begin;) {
                const size_t end = line_end(at);
                print(at, end, '-');
                at = end + 1;
            }
            print(line.begin, line.end, ':');
            // Once -m has its lines, the trailing context is the lines that follow, whatever
            // they hold; before, a selected line ends it and starts its own group.
            for (int64_t k = 0; k < after && pos < size_; ++k) {
                if (left != 0 && selected_at(pos)) break;
                const size_t end = line_end(pos);
                print(pos, end, '-');
                pos = end + 1;
            }
        }
        return selected;
    }

private:
    const grep_options& options_;
    const search_source& source_;
    const line_finder& finder_;
    const std::string& name_;
    bool show_name_;
    grep_printer& printer_;
    const unsigned char* text_;
    size_t size_;
    span match_;
    size_t match_from_ = 0;
    bool match_valid_ = false;
    size_t counted_ = 0;
    uint64_t number_ = 1;
    uint64_t offset_ = 0;
    std::unique_ptr<char[]> buffer_;
    size_t room_ = 0;
};

}  // namespace

uint64_t search_file(const grep_options& options, const search_source& source,
                     const line_finder& finder, const std::string& name, bool show_name,
                     grep_printer& printer, grep_run_state& run) {
    file_walk walk(options, source, finder, name, show_name, printer);
    const uint64_t selected = walk.run(run);
    grep_output& out = printer.out();
    if (options.quiet) return selected;
    if (options.count && options.list == listing::none) {
        if (show_name) {
            printer.file_name(name);
            printer.separator(':');
        }
        out.put_number(selected);
        out.put('\n');
    }
    if ((options.list == listing::matching && selected > 0) ||
        (options.list == listing::not_matching && selected == 0)) {
        printer.file_name(name);
        out.put('\n');
    }
    return selected;
}

}  // namespace lumq
