// grep_file_search: one file's selected lines, context and counts written as grep writes them.
//
// Lines are spans of the compressed text; only those written are expanded. Line numbers and
// byte offsets are counted forward from the last line written, over the compressed bytes.
#include "grep_file_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "work_pool.h"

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
    // The walk over the lines of [from, limit), whole lines, the first of them numbered
    // `number` and starting at byte `offset` of the expanded text.
    file_walk(const grep_options& options, const search_source& source, const line_finder& finder,
              const std::string& name, bool show_name, grep_printer& printer, size_t from,
              size_t limit, uint64_t number, uint64_t offset, const match_printing& printing)
        : options_(options),
          source_(source),
          finder_(finder),
          name_(name),
          show_name_(show_name),
          printer_(printer),
          printing_(printing),
          text_(source.bytes()),
          size_(source.text.size()),
          from_(from),
          limit_(limit),
          counted_(from),
          number_(number),
          offset_(offset) {}

    // Line numbers and offsets counted from `at`, which has these.
    void count_from(size_t at, uint64_t number, uint64_t offset) {
        counted_ = at;
        number_ = number;
        offset_ = offset;
    }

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
        if (finder_.next_line(source_, from, limit_, begin, end)) match_ = span{begin, end};
        match_from_ = from;
        match_valid_ = true;
        return match_;
    }

    span next_selected(size_t from) {
        if (!options_.invert) return from < limit_ ? next_match(from) : span{};
        for (size_t at = from; at < limit_;) {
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
        grep_output& out = printer_.out();
        const grep_colors& colors = printer_.colors();
        const bool selected = sep == ':';
        const bool matching = selected != options_.invert;
        const std::string no_color;
        const std::string* line_color = &no_color;
        const std::string* match_color = &no_color;
        if (printer_.color()) {
            line_color = (selected != (options_.invert && colors.reverse)) ? &colors.selected_line
                                                                           : &colors.context_line;
            match_color = selected ? &colors.selected_match : &colors.context_match;
        }
        const bool in_parts = (options_.only_matching && matching) ||
                              (printer_.color() && (!line_color->empty() || !match_color->empty()));
        if (!in_parts) {
            // The line as it stands, expanded straight into the output.
            if (options_.only_matching) return;
            head(offset_, sep);
            const size_t room = expansion_room(source_, text_ + begin, text_ + end);
            out.added(expand_text_to(source_, text_ + begin, text_ + end, out.room(room)));
            out.put('\n');
            return;
        }
        // Expanded into a buffer kept from line to line, which only grows.
        const size_t room = expansion_room(source_, text_ + begin, text_ + end);
        if (room > room_) {
            room_ = std::max(room, 2 * room_);
            buffer_.reset(new char[room_]);
        }
        const std::string_view line(
            buffer_.get(), expand_text_to(source_, text_ + begin, text_ + end, buffer_.get()));
        if (!options_.only_matching) head(offset_, sep);
        const size_t limit = line.size() + 1;  // the line feed counts, as in grep's buffer
        size_t cur = 0;
        {  // the line in parts: its matches coloured, or alone
            if (matching && (options_.only_matching || !match_color->empty())) {
                size_t mid = NONE;
                size_t start = 0, length = 0;
                const auto next_match = [&] {
                    if (printing_.takes_line_feed) {
                        start = 0;
                        length = limit;
                        return cur == 0;
                    }
                    if (!printing_.start_is_word_border || cur == 0)
                        return finder_.find_match(line, cur, start, length);
                    // The line from `cur` on, as if it began there.
                    if (!finder_.find_match(line.substr(cur), 0, start, length)) return false;
                    start += cur;
                    return true;
                };
                while (cur < limit && next_match()) {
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
                    if (start + length > line.size()) out.put('\n');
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

    // With `carry`, the walk goes on from the piece before and hands on to the next, which
    // starts with this piece's bytes from `keep_from`.
    uint64_t run(grep_run_state& state, walk_carry* carry = nullptr, size_t keep_from = 0) {
        const bool quiet_output =
            options_.quiet || options_.list != listing::none || options_.count;
        const bool stop_at_first = options_.quiet || options_.list != listing::none;
        const bool context = options_.before >= 0 || options_.after >= 0;
        const int64_t before = options_.before < 0 ? 0 : options_.before;
        const int64_t after = options_.after < 0 ? 0 : options_.after;
        int64_t left = carry ? carry->left : options_.max_count;
        uint64_t selected = 0;
        // Where the last line written ends, past its line feed; below 0 in a piece before.
        int64_t printed_end = carry ? carry->printed_end : 0;
        bool printed = carry && carry->printed;
        size_t pos = from_;
        const auto print = [&](size_t begin, size_t end, char sep) {
            print_line(begin, end, sep);
            printed_end = static_cast<int64_t>(end) + 1;
            printed = true;
            state.output_used = true;
        };
        // Up to `count` lines of trailing context from `pos`. Once -m has its lines, they are
        // the lines that follow, whatever they hold; before, a selected line ends them and
        // starts its own group. Returns the lines still owed where the text ends first.
        const auto trail = [&](int64_t count) {
            for (int64_t k = 0; k < count; ++k) {
                if (pos >= limit_) return count - k;
                if (left != 0 && selected_at(pos)) return int64_t{0};
                const size_t end = line_end(pos);
                print(pos, end, '-');
                pos = end + 1;
            }
            return int64_t{0};
        };
        int64_t owed = carry && !quiet_output ? trail(carry->after_owed) : 0;
        while (left != 0) {
            const span line = next_selected(pos);
            if (!line.found()) break;
            ++selected;
            if (left > 0) --left;
            if (stop_at_first) break;
            pos = line.end + 1;
            if (quiet_output) continue;
            size_t first = line.begin;
            const size_t floor = printed && printed_end > 0 ? static_cast<size_t>(printed_end) : 0;
            for (int64_t k = 0; k < before && first > floor; ++k)
                first = previous_line_start(first);
            if (context && state.output_used &&
                (!printed || static_cast<int64_t>(first) != printed_end))
                printer_.group_separator();
            for (size_t at = first; at < line.begin;) {
                const size_t end = line_end(at);
                print(at, end, '-');
                at = end + 1;
            }
            print(line.begin, line.end, ':');
            owed = trail(after);
        }
        if (carry != nullptr) {
            carry->left = left;
            carry->selected += selected;
            carry->printed = printed;
            carry->printed_end = printed_end - static_cast<int64_t>(keep_from);
            carry->after_owed = owed;
            // The counts at `keep_from`: to the piece's end, then back over the bytes kept.
            count_to(size_);
            carry->number = number_ - count_line_feeds(text_ + keep_from, text_ + size_);
            carry->offset = offset_ - (size_ - keep_from);
            carry->done = (stop_at_first && selected > 0) || (left == 0 && owed == 0);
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
    match_printing printing_;
    const unsigned char* text_;
    size_t size_;
    size_t from_, limit_;
    span match_;
    size_t match_from_ = 0;
    bool match_valid_ = false;
    size_t counted_;
    uint64_t number_;
    uint64_t offset_;
    std::unique_ptr<char[]> buffer_;
    size_t room_ = 0;
};

// A file cut at line feeds into stretches that the pool's threads walk each into an output of
// its own; the calling thread writes them in order, each in one piece. Where nothing passes
// from one line to the next (no context, no -m), this gives what one walk gives.
class share_walk {
public:
    // Stretches of about this many compressed bytes: many more than threads, so that a slow
    // one holds little back, and outputs that stay a few in memory at once.
    static constexpr size_t STRETCH = size_t{1} << 19;

    share_walk(const grep_options& options, const search_source& source, const line_finder& finder,
               const std::string& name, bool show_name, grep_printer& printer, int threads,
               const match_printing& printing, work_pool& pool)
        : options_(options),
          source_(source),
          finder_(finder),
          name_(name),
          show_name_(show_name),
          printer_(printer),
          printing_(printing),
          pool_(pool) {
        const unsigned char* text = source.bytes();
        const size_t size = source.text.size();
        for (size_t begin = 0; begin < size;) {
            size_t end = std::min(size, begin + STRETCH);
            if (end < size) {
                const void* nl = std::memchr(text + end - 1, '\n', size - (end - 1));
                end = nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) + 1
                         : size;
            }
            share piece;
            piece.begin = begin;
            piece.end = end;
            shares_.push_back(std::move(piece));
            begin = end;
        }
        threads_ = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), shares_.size()));
        // Each walker holding output keeps a buffer of a stretch's lines, a megabyte or two
        // where many lines print, beside the HELD waiting to be written: past eight of them a
        // file's search no longer stays within its compressed size and 16 MB, and the one
        // writer is the limit by then anyway.
        if (!quiet_output_) threads_ = std::min(threads_, MOST_PRINTING_WALKERS);
    }

    ~share_walk() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        pool_.wait();
    }

    uint64_t run(grep_run_state& state) {
        const bool quiet_output = quiet_output_;
        const bool stop_at_first = options_.quiet || options_.list != listing::none;
        if (!quiet_output && (options_.line_numbers || options_.byte_offsets)) number_shares();
        if (pool_.start(threads_, threads_, work_job_) == 0) {
            unbounded_ = true;
            work();
        }
        uint64_t selected = 0;
        for (size_t k = 0; k < shares_.size(); ++k) {
            share& piece = shares_[k];
            std::unique_ptr<grep_output> out;
            bool wake = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!piece.done) {
                    waiting_for_ = k;
                    done_.wait(lock, [&] { return piece.done; });
                    waiting_for_ = NONE;
                }
                out = std::move(piece.out);
                held_ -= out->bytes().size();
                selected += piece.selected;
                if (stop_at_first && selected > 0) stopping_ = true;
                wake = idle_ > 0;
            }
            if (wake) room_.notify_all();
            if (!quiet_output && !out->bytes().empty()) {
                printer_.out().write_block(out->bytes());
                state.output_used = true;
            }
            out->clear();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                spare_.push_back(std::move(out));
            }
            if (stop_at_first && selected > 0) break;
        }
        return selected;
    }

private:
    struct share {
        size_t begin = 0, end = 0;  // whole lines: begin a line start, end after a line feed
        uint64_t number = 1;        // of its first line
        uint64_t offset = 0;        // of its first byte in the expanded text
        uint64_t selected = 0;
        std::unique_ptr<grep_output> out;
        bool done = false;
    };

    // Each stretch's first line number and offset, from its line feeds and expansion counted
    // by the threads at once.
    void number_shares() {
        std::vector<uint64_t> lines(shares_.size()), bytes(shares_.size());
        const unsigned char* text = source_.bytes();
        const work_pool::job_function count = [&](int index, int) {
            const share& piece = shares_[static_cast<size_t>(index)];
            if (options_.line_numbers)
                lines[static_cast<size_t>(index)] =
                    count_line_feeds(text + piece.begin, text + piece.end);
            if (options_.byte_offsets)
                bytes[static_cast<size_t>(index)] =
                    expansion_length(source_, text + piece.begin, text + piece.end);
        };
        pool_.run(static_cast<int>(shares_.size()), threads_, count);
        for (size_t k = 1; k < shares_.size(); ++k) {
            shares_[k].number = shares_[k - 1].number + lines[k - 1];
            shares_[k].offset = shares_[k - 1].offset + bytes[k - 1];
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            if (!(stopping_ || next_ >= shares_.size() || held_ < HELD || unbounded_)) {
                ++idle_;
                room_.wait(lock,
                           [this] { return stopping_ || next_ >= shares_.size() || held_ < HELD; });
                --idle_;
            }
            if (stopping_ || next_ >= shares_.size()) return;
            share& piece = shares_[next_++];
            std::unique_ptr<grep_output> out;
            if (!spare_.empty()) {
                out = std::move(spare_.back());
                spare_.pop_back();
            } else {
                out = std::make_unique<grep_output>(true);
            }
            lock.unlock();
            // Room at once for what a stretch's lines mostly expand to, rather than grown by
            // doubling and copying.
            if (!quiet_output_) out->room(2 * (piece.end - piece.begin));
            grep_printer printer(*out, printer_.color(), printer_.colors());
            file_walk walk(options_, source_, finder_, name_, show_name_, printer, piece.begin,
                           piece.end, piece.number, piece.offset, printing_);
            grep_run_state state;
            const uint64_t selected = walk.run(state);
            lock.lock();
            piece.selected = selected;
            held_ += out->bytes().size();
            piece.out = std::move(out);
            piece.done = true;
            if (waiting_for_ == static_cast<size_t>(&piece - shares_.data())) done_.notify_one();
        }
    }

    const grep_options& options_;
    const search_source& source_;
    const line_finder& finder_;
    const std::string& name_;
    bool show_name_;
    grep_printer& printer_;
    match_printing printing_;
    std::vector<share> shares_;
    int threads_ = 1;
    bool quiet_output_ = options_.quiet || options_.list != listing::none || options_.count;
    std::mutex mutex_;
    std::condition_variable done_;  // the stretch the writer waits for is done
    std::condition_variable room_;  // the writer has taken an output: its bytes are free
    size_t next_ = 0;               // the next stretch to walk
    size_t waiting_for_ = NONE;     // the stretch the writer waits for
    // The bytes of outputs done and not yet written: a thread starts no stretch while they are
    // HELD or more, so that a slow output holds memory back and not the threads.
    static constexpr size_t HELD = size_t{4} << 20;
    static constexpr int MOST_PRINTING_WALKERS = 8;
    size_t held_ = 0;
    int idle_ = 0;            // threads waiting for room
    bool unbounded_ = false;  // this thread walks every stretch before writing any
    bool stopping_ = false;
    std::vector<std::unique_ptr<grep_output>> spare_;
    const work_pool::job_function work_job_ = [this](int, int) { work(); };
    work_pool& pool_;  // its jobs end in the destructor, before the rest goes
};

}  // namespace

bool walks_in_shares(const grep_options& options) {
    return options.before < 0 && options.after < 0 && options.max_count < 0;
}

uint64_t search_file(const grep_options& options, const search_source& source,
                     const line_finder& finder, const std::string& name, bool show_name,
                     grep_printer& printer, grep_run_state& run, int threads,
                     const match_printing& printing, work_pool* pool) {
    uint64_t selected = 0;
    if (threads > 1 && pool != nullptr && walks_in_shares(options)) {
        share_walk walk(options, source, finder, name, show_name, printer, threads, printing,
                        *pool);
        selected = walk.run(run);
    } else {
        file_walk walk(options, source, finder, name, show_name, printer, 0, source.text.size(), 1,
                       0, printing);
        selected = walk.run(run);
    }
    return finish_file(options, name, show_name, printer, selected);
}

walk_carry start_carry(const grep_options& options) {
    walk_carry carry;
    carry.left = options.max_count;
    return carry;
}

void search_piece(const grep_options& options, const search_source& source,
                  const line_finder& finder, const std::string& name, bool show_name,
                  grep_printer& printer, grep_run_state& run, const match_printing& printing,
                  size_t from, size_t keep_from, walk_carry& carry) {
    file_walk walk(options, source, finder, name, show_name, printer, from, source.text.size(),
                   carry.number, carry.offset, printing);
    walk.count_from(0, carry.number, carry.offset);
    walk.run(run, &carry, keep_from);
}

uint64_t finish_file(const grep_options& options, const std::string& name, bool show_name,
                     grep_printer& printer, uint64_t selected) {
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
