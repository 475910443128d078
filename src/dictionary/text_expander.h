// text_expander: compressed text turned back into plain text through the header's definitions.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_sink.h"

namespace lumq {

constexpr size_t EXPANDER_OUTPUT_BUFFER = 1 << 17;

// Frees a block that may have been mapped whole (see text_expander.cpp) or taken from new[].
struct table_block_deleter {
    size_t bytes = 0;
    bool mapped = false;
    void operator()(unsigned char* block) const;
};
constexpr size_t EXPANDER_PAD = 16;

// What expansion reads: each byte's expansion padded to EXPANDER_PAD bytes with its length, and
// once made, a table of pairs of them. Read-only once made, so threads may share it.
struct expansion_tables {
    explicit expansion_tables(const std::array<std::string, 256>& definitions);

    // Makes the pair table. Its entries are small where nearly every pair of `sample` (some of
    // the text to come, none of it NUL) fits one, else large; the sample only picks the size.
    void make_pair_table(const unsigned char* sample, size_t count);

    std::array<std::array<unsigned char, EXPANDER_PAD>, 256> padded{};
    std::array<size_t, 256> lengths{};
    // The same lengths where they fit an entry, 0 for a longer expansion: one byte a value.
    std::array<uint8_t, 256> short_lengths{};
    std::array<const std::string*, 256> long_values{};  // expansions longer than EXPANDER_PAD
    bool all_short = true;
    size_t longest = 0;
    // For each pair (first byte << 8 | second byte) whose expansions together fit an entry of
    // pair_entry bytes (0 until the table is made), the two expansions one after the other
    // and their length; 0 for every other pair.
    size_t pair_entry = 0;
    std::unique_ptr<unsigned char[], table_block_deleter> pair_bytes;
    std::unique_ptr<uint8_t[]> pair_lengths;
};

// Writes the expansion of bytes[0, count) at `out` and returns its length. Requires
// tables.all_short, no NUL among the bytes, and room at `out` for count * tables.longest +
// EXPANDER_PAD bytes (the bytes past the returned length are scratch). Uses the pair table
// when it is made.
size_t expand_short_block(const expansion_tables& tables, const unsigned char* bytes, size_t count,
                          unsigned char* out);

// Expands through a table of padded expansions into a large output buffer that goes out in one
// write per buffer. Once a text has proved long enough, pairs of bytes are expanded at a time
// through a table of pair expansions made from the single ones. A NUL in the text is fatal
// "corrupt compressed file", after the text before it has been written.
class text_expander {
public:
    text_expander(const std::array<std::string, 256>& definitions, byte_sink& sink);
    ~text_expander();

    void expand(const unsigned char* bytes, size_t count);
    void flush();
    // A hint, given before the first expand: the text's length in bytes (at most), so that the
    // pair table is made at once where it pays and never where it does not.
    void expect_text_length(size_t length);
    // How long the expansion of bytes[0, count), none of them NUL, is; and a figure a little
    // above it, told from samples of a long text.
    size_t exact_expansion_length(const unsigned char* bytes, size_t count) const;
    size_t expected_expansion_length(const unsigned char* bytes, size_t count) const;

private:
    void expand_any(const unsigned char* bytes, size_t count);

    byte_sink& sink_;
    std::unique_ptr<unsigned char[]> output_;
    size_t fill_ = 0;
    expansion_tables tables_;
    // Text bytes expanded so far, until the pair table is made, and after how many it is made.
    size_t expanded_ = 0;
    size_t pair_table_after_;
};

}  // namespace lumq
