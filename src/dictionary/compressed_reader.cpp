// compressed_reader: the text of a compressed file in memory, checked and indexed as far as it is
// read.
//
// The compressed text keeps the text's own line breaks: slot 10 stands for the line feed and no
// other definition can hold one (header lines end at it). So line N of the text begins after
// the Nth line feed of the compressed text, and the index of line starts is a count of line
// feeds for every block of LINE_INDEX_BLOCK compressed bytes, taken by the same vector census
// that passing over lines uses. Finding a line is a binary search over the counts and a search
// through one block.
//
// What full expansion sees is the file read in text mode. A file the compressor wrote holds no
// carriage return and no Ctrl-Z, so its text is the mapped bytes themselves. The census flags
// the first block that holds either, or a NUL: a Ctrl-Z ends the text there, a NUL ends what
// can be expanded (a read reaching it fails, as expansion does), and from a carriage return on
// the rest of the text is copied as text mode delivers it.
#include "compressed_reader.h"

#include <algorithm>
#include <cstring>

#include "block_census.h"
#include "byte_values.h"
#include "fatal.h"
#include "header_parser.h"
#include "text_reader.h"
#include "work_pool.h"
#include "work_shares.h"

namespace lumq {

struct reader_source {
    compressed_bytes bytes;
    std::string converted;  // the whole file as text mode delivers it, when its header needs it
    std::string_view text;  // the compressed text, in `bytes` or in `converted`
    bool text_converted = false;
    std::array<std::string, 256> definitions;
    bool line_feed_breaks = true;  // slot 10 stands for a line feed, as the compressor makes it
    int codes = 0;
};

namespace {

constexpr size_t CHECK_AHEAD = size_t{1} << 16;  // text checked ahead of a read at a time
constexpr size_t PAIR_TABLE_AFTER = size_t{1} << 20;
constexpr ptrdiff_t HEADER_WINDOW = 4096;

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// All of `input` as text mode delivers it.
std::string through_text_mode(std::string_view input) {
    std::string result;
    text_reader reader;
    reader.memory = input;
    unsigned char chunk[1 << 14];
    size_t got;
    while ((got = read_text_chunk(reader, chunk, sizeof chunk)) > 0)
        result.append(reinterpret_cast<const char*>(chunk), got);
    return result;
}

std::shared_ptr<reader_source> read_source(compressed_bytes bytes) {
    auto source = std::make_shared<reader_source>();
    source->bytes = std::move(bytes);
    const std::string_view input = source->bytes.data;
    const unsigned char* at = bytes_of(input);
    const unsigned char* const end = at + input.size();
    header_parser header;
    while (!header.done()) {
        if (at == end) header.fail_at_end();
        // A window at a time: the header is short, and the text behind it is looked at later.
        const unsigned char* const window = end - at > HEADER_WINDOW ? at + HEADER_WINDOW : end;
        const unsigned char* stop = find_text_stop(at, window);
        if (stop == at && stop < window) {
            if (*at != 0) break;  // text mode acts on it: the header is read again below
            stop = at + 1;        // a NUL: the header's own rules judge it
        }
        at += header.take(at, static_cast<size_t>(stop - at));
    }
    if (header.done()) {
        source->text = input.substr(static_cast<size_t>(at - bytes_of(input)));
    } else {
        source->converted = through_text_mode(input);
        source->text_converted = true;
        header = header_parser();
        const size_t used = header.take(bytes_of(source->converted), source->converted.size());
        if (!header.done()) header.fail_at_end();
        source->text = std::string_view(source->converted).substr(used);
    }
    source->definitions = header.definitions();
    source->line_feed_breaks = source->definitions[LINE_FEED] == "\n";
    for (unsigned v = 1; v < 256; ++v)
        source->codes += source->definitions[v] != std::string(1, static_cast<char>(v));
    return source;
}

}  // namespace

compressed_reader::compressed_reader(compressed_bytes bytes)
    : source_(read_source(std::move(bytes))),
      tables_(source_->definitions),
      text_(source_->text),
      text_mode_done_(source_->text_converted) {}

compressed_reader::~compressed_reader() = default;

compressed_reader::compressed_reader(const compressed_reader& other)
    : source_(other.source_),
      tables_(source_->definitions),
      text_(other.text_),
      index_(other.index_),
      checked_(other.checked_),
      line_feeds_(other.line_feeds_),
      complete_(other.complete_),
      damage_(other.damage_),
      converted_(other.converted_),
      text_mode_done_(other.text_mode_done_),
      expanded_size_(other.expanded_size_),
      text_line_feeds_(other.text_line_feeds_),
      threads_(other.threads_),
      position_(other.position_),
      limit_(other.limit_),
      carry_(other.carry_) {
    if (!other.converted_.empty() && other.text_.data() == other.converted_.data())
        text_ = std::string_view(converted_).substr(0, other.text_.size());
}

int compressed_reader::codes_defined() const { return source_->codes; }

size_t compressed_reader::compressed_size() const { return source_->bytes.data.size(); }

bool compressed_reader::extend_block() {
    if (complete_) return false;
    // (A block that stopped at its first byte already has its entry.)
    if (checked_ % LINE_INDEX_BLOCK == 0 && index_.size() == checked_ / LINE_INDEX_BLOCK)
        index_.push_back(line_feeds_);
    const size_t block_end = (checked_ / LINE_INDEX_BLOCK + 1) * LINE_INDEX_BLOCK;
    const size_t end = std::min(block_end, text_.size());
    const unsigned char* const from = bytes_of(text_) + checked_;
    const block_census census = take_block_census(from, end - checked_);
    const size_t counted = source_->line_feed_breaks ? census.line_feeds : 0;
    if (!census.holds_nul && (text_mode_done_ || !census.needs_text_mode)) {
        line_feeds_ += counted;
        checked_ = end;
        complete_ = end == text_.size();
        return true;
    }
    const unsigned char* const stop =
        text_mode_done_ ? static_cast<const unsigned char*>(std::memchr(from, 0, end - checked_))
                        : find_text_stop(from, bytes_of(text_) + end);
    const size_t at = static_cast<size_t>(stop - bytes_of(text_));
    if (source_->line_feed_breaks) line_feeds_ += take_block_census(from, at - checked_).line_feeds;
    checked_ = at;
    switch (*stop) {
    case 0:
        damage_ = at;
        complete_ = true;
        break;
    case CTRL_Z:
        text_ = text_.substr(0, at);
        complete_ = true;
        break;
    default:
        // A carriage return: from here on the text is what text mode makes of it, which
        // holds no byte text mode acts on again (a carriage return it delivers stays as it is).
        converted_.assign(text_.substr(0, at));
        converted_ += through_text_mode(text_.substr(at));
        text_ = converted_;
        text_mode_done_ = true;
        complete_ = checked_ == text_.size();
        break;
    }
    return true;
}

void compressed_reader::extend_to(size_t offset) {
    while (checked_ < offset && extend_block()) {
    }
}

size_t compressed_reader::find_line_start(uint64_t line, bool& found) {
    found = true;
    if (line == 0) return 0;
    if (!source_->line_feed_breaks) {
        // No line feed in the text: it is one line, if it is not empty.
        extend_to(SIZE_MAX);
        found = false;
        return checked_;
    }
    while (line_feeds_ < line && extend_block()) {
    }
    if (line_feeds_ < line) {
        found = false;
        return checked_;
    }
    // The last block whose count before it is below `line` holds the line feed wanted.
    const auto block = std::upper_bound(index_.begin(), index_.end(), line - 1) - 1;
    uint64_t wanted = line - *block;
    const char* at = text_.data() + static_cast<size_t>(block - index_.begin()) * LINE_INDEX_BLOCK;
    const char* const end = text_.data() + checked_;
    for (;;) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))) + 1;
        if (--wanted == 0) return static_cast<size_t>(at - text_.data());
    }
}

namespace {

// How often each byte value occurs in bytes[0, count). Four counts of each value, so that a run
// of one byte does not wait on itself.
std::array<uint64_t, 256> byte_counts(const unsigned char* bytes, size_t count) {
    std::vector<std::array<uint64_t, 256>> seen(4);
    size_t i = 0;
    for (; count - i >= 4; i += 4) {
        ++seen[0][bytes[i]];
        ++seen[1][bytes[i + 1]];
        ++seen[2][bytes[i + 2]];
        ++seen[3][bytes[i + 3]];
    }
    for (; i < count; ++i) ++seen[0][bytes[i]];
    for (size_t v = 0; v < 256; ++v) seen[0][v] += seen[1][v] + seen[2][v] + seen[3][v];
    return seen[0];
}

}  // namespace

std::array<uint64_t, 256> compressed_reader::count_bytes() const {
    const unsigned char* const bytes = bytes_of(text_);
    const work_shares shares = share_out(text_.size(), threads_, count_shares_);
    std::vector<std::array<uint64_t, 256>> counts(shares.stretches.size());
    const auto count_part = [&](int k, int) {
        const stretch& part = shares.stretches[static_cast<size_t>(k)];
        counts[static_cast<size_t>(k)] = byte_counts(bytes + part.begin, part.length);
    };
    if (shares.threads == 1) {
        count_part(0, 0);
    } else {
        // Where no thread may start, the calling thread counts every part.
        work_pool pool;
        pool.run(shares.threads, count_part);
    }
    for (size_t part = 1; part < counts.size(); ++part)
        for (size_t v = 0; v < 256; ++v) counts[0][v] += counts[part][v];
    return counts[0];
}

void compressed_reader::count_whole_text() {
    if (expanded_size_ != UINT64_MAX) return;
    // One count of every byte value tells all where the text holds no byte that ends it early
    // or that text mode acts on: its line feeds and its length. Only otherwise is it checked
    // block by block, to where it ends or is damaged, and counted again.
    std::array<uint64_t, 256> counts = count_bytes();
    const bool whole =
        counts[0] == 0 && (text_mode_done_ || counts[CARRIAGE_RETURN] + counts[CTRL_Z] == 0);
    if (!whole) {
        extend_to(SIZE_MAX);
        if (damage_ != SIZE_MAX) fatal(LUMQ_ERROR_CORRUPT);
        counts = count_bytes();
    }
    uint64_t size = 0;
    for (size_t v = 1; v < 256; ++v) size += counts[v] * tables_.lengths[v];
    expanded_size_ = size;
    text_line_feeds_ = source_->line_feed_breaks ? counts[LINE_FEED] : 0;
}

uint64_t compressed_reader::line_count() {
    count_whole_text();
    if (text_.empty()) return 0;
    if (!source_->line_feed_breaks) return 1;
    return text_line_feeds_ + (text_.back() != '\n');
}

uint64_t compressed_reader::expanded_size() {
    count_whole_text();
    return expanded_size_;
}

void compressed_reader::seek_line(uint64_t line) {
    bool found;
    const size_t start = find_line_start(line, found);
    // A line behind a damaged place cannot be reached, as expansion cannot reach it.
    if (!found && damage_ != SIZE_MAX) fatal(LUMQ_ERROR_CORRUPT);
    position_ = start;
    limit_ = SIZE_MAX;
    carry_ = {};
}

void compressed_reader::select_lines(uint64_t first, uint64_t count) {
    seek_line(first);
    if (count == 0) {
        limit_ = position_;
        return;
    }
    const uint64_t after = first + count < first ? UINT64_MAX : first + count;
    bool found;
    const size_t end = find_line_start(after, found);
    limit_ = found ? end : SIZE_MAX;
}

void compressed_reader::rewind() {
    position_ = 0;
    limit_ = SIZE_MAX;
    carry_ = {};
}

size_t compressed_reader::expand_stretch(size_t end, unsigned char* out, size_t room) {
    const size_t per_byte = tables_.longest > 0 ? tables_.longest : 1;
    if (tables_.all_short && room >= EXPANDER_PAD + per_byte) {
        const size_t count = std::min(end - position_, (room - EXPANDER_PAD) / per_byte);
        const unsigned char* const bytes = bytes_of(text_) + position_;
        if (tables_.pair_entry == 0 && expanded_so_far_ < PAIR_TABLE_AFTER) {
            expanded_so_far_ += count;
            if (expanded_so_far_ >= PAIR_TABLE_AFTER) tables_.make_pair_table(bytes, count);
        }
        position_ += count;
        return expand_short_block(tables_, bytes, count, out);
    }
    // Too little room for the block expansion's scratch, or a definition longer than it takes:
    // one byte, what does not fit kept for the next read.
    const std::string& expansion = source_->definitions[bytes_of(text_)[position_++]];
    const size_t taken = std::min(room, expansion.size());
    std::memcpy(out, expansion.data(), taken);
    carry_ = std::string_view(expansion).substr(taken);
    return taken;
}

size_t compressed_reader::read(unsigned char* out, size_t capacity, bool one_line) {
    size_t written = 0;
    if (!carry_.empty()) {
        written = std::min(capacity, carry_.size());
        std::memcpy(out, carry_.data(), written);
        carry_.remove_prefix(written);
        if (!carry_.empty()) return written;
    }
    size_t end = limit_;
    if (one_line && source_->line_feed_breaks) {
        // Up to and including the next line feed; each compressed byte gives at least one.
        const size_t room = capacity - written;
        const size_t look =
            std::min(end, room > SIZE_MAX - position_ ? SIZE_MAX : position_ + room);
        for (size_t from = position_;;) {
            if (from >= checked_) extend_to(from + CHECK_AHEAD);
            const size_t until = std::min(look, checked_);
            if (from >= until) break;
            const void* line_feed = std::memchr(text_.data() + from, '\n', until - from);
            if (line_feed != nullptr) {
                end = static_cast<size_t>(static_cast<const char*>(line_feed) - text_.data()) + 1;
                break;
            }
            from = until;
        }
    }
    while (written < capacity && carry_.empty()) {
        if (position_ >= checked_) extend_to(position_ + CHECK_AHEAD);
        const size_t until = std::min(end, checked_);
        if (position_ >= until) {
            if (position_ == damage_ && position_ < end) {
                if (written > 0) break;  // the text before the damage first
                fatal(LUMQ_ERROR_CORRUPT);
            }
            break;
        }
        written += expand_stretch(until, out + written, capacity - written);
    }
    return written;
}

}  // namespace lumq
