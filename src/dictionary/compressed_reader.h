// compressed_reader: a compressed file held in memory, read as text: its size, its lines, any
// stretch of it expanded into a caller's buffer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text_expander.h"
#include "work_shares.h"

namespace lumq {

// Compressed text is indexed in blocks of this many bytes: one count per block, 8 bytes for
// every 4096 of compressed text (100 KB for a 50 MB file).
constexpr size_t LINE_INDEX_BLOCK = 4096;

// How the count of a long text's codes is shared out among threads: each takes at least 2 MB,
// since less would cost more to start than it saves.
constexpr share_limits READER_COUNT_SHARES{.per_thread = size_t{1} << 21};

// The bytes of a compressed file, which readers share and never change. `owner` keeps them
// alive (a mapping, a heap block) or is empty for memory the caller keeps.
struct compressed_bytes {
    std::string_view data;
    std::shared_ptr<const void> owner;
};

// What a reader takes from a file once, shared by its clones: the header and the text the bytes
// hold as text mode delivers them.
struct reader_source;

// Reads the text a compressed file stands for, never expanding what it is not asked for.
//
// The header is read when the reader is made. The text is checked (text mode's bytes, a NUL)
// and its line feeds counted a block at a time, as far as a call needs and never twice: the
// index of line starts grows with what has been read, sought or counted. Failures are those of
// full expansion, reported by the first call that reaches them; a call that stays before a
// damaged place gives its bytes. One reader is used by one thread at a time; clones are
// independent and may run on separate threads.
class compressed_reader {
public:
    // Throws lumq::failure as expansion does for a missing magic line or a damaged header.
    explicit compressed_reader(compressed_bytes bytes);
    ~compressed_reader();
    compressed_reader(const compressed_reader& other);
    compressed_reader& operator=(const compressed_reader&) = delete;

    // Lines of the text (a last piece without a line feed is a line).
    uint64_t line_count();
    // Length of the text, from the header's expansion lengths and a count of the codes, with
    // up to `threads` threads (set_threads) on a long text, shared out by `limits`.
    uint64_t expanded_size();
    void set_threads(int threads, const share_limits& limits = READER_COUNT_SHARES) {
        threads_ = threads < 1 ? 1 : threads;
        count_shares_ = limits;
    }
    // Slots the header defines as codes (not standing for themselves).
    int codes_defined() const;
    size_t compressed_size() const;

    // Moves to the start of line `line` (from 0); past the last line, to the end of the text.
    // A line that lies behind a damaged place is fatal "corrupt compressed file".
    void seek_line(uint64_t line);
    // Moves to line `first` and lets reads go no further than `count` lines from there.
    void select_lines(uint64_t first, uint64_t count);
    // Moves to the start of the text, with no limit.
    void rewind();
    // Writes up to `capacity` bytes of the text from the current place on, under `one_line` no
    // further than the next line feed; returns how many, 0 at the end of the text or of the
    // lines selected. Reaching a NUL is fatal "corrupt compressed file", once the text before
    // it has been read.
    size_t read(unsigned char* out, size_t capacity, bool one_line = false);
    // Bytes the index of line starts holds now.
    size_t index_memory() const { return index_.capacity() * sizeof(uint64_t); }

private:
    bool extend_block();
    std::array<uint64_t, 256> count_bytes() const;
    void count_whole_text();
    void extend_to(size_t offset);
    // Where line `line` starts; `found` false (and the end of what can be read given) when the
    // text ends, or is damaged, before it.
    size_t find_line_start(uint64_t line, bool& found);
    size_t expand_stretch(size_t end, unsigned char* out, size_t room);

    std::shared_ptr<const reader_source> source_;
    expansion_tables tables_;
    std::string_view text_;        // the compressed text, as far as it is known to be good
    std::vector<uint64_t> index_;  // index_[k]: line feeds before offset k * LINE_INDEX_BLOCK
    size_t checked_ = 0;           // the text is checked and counted up to here
    uint64_t line_feeds_ = 0;      // line feeds before `checked_`
    bool complete_ = false;        // checked to its end or to a damaged place
    size_t damage_ = SIZE_MAX;     // offset of the NUL that ends a damaged text
    std::string converted_;        // the text as text mode delivers it, where that differs
    bool text_mode_done_ = false;  // text_ is already what text mode delivers
    uint64_t expanded_size_ = UINT64_MAX;  // with text_line_feeds_, once the text is counted
    uint64_t text_line_feeds_ = 0;
    int threads_ = 1;
    share_limits count_shares_ = READER_COUNT_SHARES;

    size_t position_ = 0;
    size_t limit_ = SIZE_MAX;  // reads stop here
    // The part of one byte's expansion that did not fit the last read.
    std::string_view carry_;
    size_t expanded_so_far_ = 0;  // text bytes read, until the pair table is made
};

}  // namespace lumq
