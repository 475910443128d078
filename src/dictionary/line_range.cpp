// line_range: lines of a compressed file expanded from a given line on, the text before them
// passed over by its line feeds.
//
// The compressed text keeps the text's own line breaks: slot 10 stands for the line feed and
// no other definition can hold one (header lines end at it). So line N of the text begins
// after the Nth line feed of the compressed text, and finding it needs a count, not an
// expansion.
#include "line_range.h"

#include <cstring>
#include <memory>
#include <string>

#include "block_census.h"
#include "byte_values.h"
#include "header_parser.h"
#include "text_expander.h"
#include "text_reader.h"

namespace lumq {

namespace {

constexpr size_t VIEW_BLOCK = 1 << 16;

const unsigned char* bytes_of(std::string_view block) {
    return reinterpret_cast<const unsigned char*>(block.data());
}

// A block of the text, and its census.
struct view_block {
    std::string_view bytes;
    block_census census;
};

// The compressed bytes as the decompressor sees them (read as text), a block at a time. Blocks
// that hold neither a carriage return nor a Ctrl-Z are that already and are handed out in
// place; from the first block that holds one, the rest goes through a text_reader, whose
// state is fresh there since nothing before needed it.
class text_view {
public:
    explicit text_view(std::string_view memory) : rest_(memory) {}

    // The next block, or an empty one at the end of the text.
    view_block next() {
        if (buffer_ == nullptr) {
            if (rest_.empty()) return {};
            const size_t size = rest_.size() < VIEW_BLOCK ? rest_.size() : VIEW_BLOCK;
            const view_block block{rest_.substr(0, size), take_block_census(bytes_of(rest_), size)};
            if (!block.census.needs_text_mode) {
                rest_.remove_prefix(size);
                return block;
            }
            buffer_.reset(new unsigned char[VIEW_BLOCK]);
            reader_.memory = rest_;
        }
        const size_t got = read_text_chunk(reader_, buffer_.get(), VIEW_BLOCK);
        return {{reinterpret_cast<const char*>(buffer_.get()), got},
                take_block_census(buffer_.get(), got)};
    }

private:
    std::string_view rest_;
    text_reader reader_;
    std::unique_ptr<unsigned char[]> buffer_;
};

// Where the `wanted`th line feed of `block` ends (wanted > 0), or npos when it holds fewer;
// `wanted` is lowered by the line feeds passed either way.
size_t end_of_line_feeds(std::string_view block, size_t& wanted) {
    const char* at = block.data();
    const char* const end = block.data() + block.size();
    while (at < end) {
        const void* line_feed = std::memchr(at, '\n', static_cast<size_t>(end - at));
        if (line_feed == nullptr) break;
        at = static_cast<const char*>(line_feed) + 1;
        if (--wanted == 0) return static_cast<size_t>(at - block.data());
    }
    return std::string_view::npos;
}

// Passes over `lines` lines from `block` (what is left of the block the header ended in) on;
// returns what is left of the current block after them, empty when the text ended first. The
// text passed over must be one full expansion would accept.
std::string_view skip_lines(text_view& view, std::string_view rest_of_header_block, size_t lines) {
    if (lines == 0) return rest_of_header_block;
    view_block block{rest_of_header_block, take_block_census(bytes_of(rest_of_header_block),
                                                             rest_of_header_block.size())};
    while (lines > 0) {
        if (block.bytes.empty()) {
            block = view.next();
            if (block.bytes.empty()) break;
        }
        // Whole blocks go by their census; only the block where the range starts is searched.
        if (block.census.line_feeds < lines) {
            if (block.census.holds_nul) fatal(LUMQ_ERROR_CORRUPT);
            lines -= block.census.line_feeds;
            block.bytes = {};
            continue;
        }
        size_t end = end_of_line_feeds(block.bytes, lines);
        if (end == std::string_view::npos) end = block.bytes.size();  // never: the census said
        if (std::memchr(block.bytes.data(), 0, end) != nullptr) fatal(LUMQ_ERROR_CORRUPT);
        block.bytes.remove_prefix(end);
    }
    return block.bytes;
}

// Lines of a text whose line feeds do not follow the compressed text's: cut from the full
// expansion.
void cut_lines(std::string_view text, size_t first_line, size_t count, byte_sink& sink) {
    size_t begin = 0;
    for (; first_line > 0 && begin < text.size(); --first_line) {
        const size_t line_feed = text.find('\n', begin);
        begin = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
    }
    size_t end = begin;
    for (; count > 0 && end < text.size(); --count) {
        const size_t line_feed = text.find('\n', end);
        end = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
    }
    sink.write(text.data() + begin, end - begin);
}

}  // namespace

void expand_line_range(std::string_view compressed, size_t first_line, size_t count,
                       byte_sink& sink) {
    text_view view(compressed);
    header_parser header;
    std::string_view block;
    while (!header.done()) {
        block = view.next().bytes;
        if (block.empty()) header.fail_at_end();
        block.remove_prefix(header.take(bytes_of(block), block.size()));
    }
    if (count == 0) return;

    if (header.definitions()[LINE_FEED] != "\n") {
        string_sink whole;
        text_expander expander(header.definitions(), whole);
        for (; !block.empty(); block = view.next().bytes)
            expander.expand(bytes_of(block), block.size());
        expander.flush();
        cut_lines(whole.data, first_line, count, sink);
        return;
    }

    block = skip_lines(view, block, first_line);
    text_expander expander(header.definitions(), sink);
    size_t lines_left = count;
    while (lines_left > 0) {
        if (block.empty()) {
            block = view.next().bytes;
            if (block.empty()) break;
        }
        const size_t end = end_of_line_feeds(block, lines_left);
        const size_t taken = end == std::string_view::npos ? block.size() : end;
        expander.expand(bytes_of(block), taken);
        block.remove_prefix(taken);
    }
    expander.flush();
}

}  // namespace lumq
