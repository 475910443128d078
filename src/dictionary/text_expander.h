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

private:
    void expand_singles(const unsigned char* bytes, size_t count);
    void expand_short(const unsigned char* bytes, size_t count);
    void expand_any(const unsigned char* bytes, size_t count);
    template <size_t PAIR_ENTRY>
    void expand_pairs(const unsigned char* bytes, size_t count);
    template <size_t PAIR_ENTRY>
    void expand_group(const unsigned char* at);
    template <size_t PAIR_ENTRY>
    void make_pair_table();
    size_t longest_expansion() const;

    byte_sink& sink_;
    std::unique_ptr<unsigned char[]> output_;
    size_t fill_ = 0;
    std::array<std::array<unsigned char, EXPANDER_PAD>, 256> padded_{};
    std::array<size_t, 256> lengths_{};
    std::array<const std::string*, 256> long_values_{};
    bool all_short_ = true;
    // Text bytes expanded so far, until the pair table is made, and after how many it is made.
    size_t expanded_ = 0;
    size_t pair_table_after_;
    // For each pair (first byte << 8 | second byte) whose expansions together fit an entry of
    // pair_entry_ bytes (0 until the table is made), the two expansions one after the other
    // and their length; 0 for every other pair.
    size_t pair_entry_ = 0;
    std::unique_ptr<unsigned char[], table_block_deleter> pair_bytes_;
    std::unique_ptr<uint8_t[]> pair_lengths_;
};

}  // namespace lumq
