// text_expander: single bytes through padded expansions, long texts a pair at a time.
//
// A byte's expansion is copied as a whole padded entry of EXPANDER_PAD bytes and the output
// cursor moves on by its true length, so a short expansion costs one load and one store
// whatever its length; the bytes stored past the cursor are overwritten by what follows. The
// output buffer keeps EXPANDER_PAD bytes of room past its end for the last such store.
//
// On long texts the cost is one store per byte, and most expansions are short. So once a text
// has gone past PAIR_TABLE_AFTER bytes, a table of the 65536 pairs is made (half a megabyte or
// one, a fraction of a millisecond): every pair whose two expansions fit an entry is one load
// and one store. Four pairs go at a time; a group holding a pair the table lacks goes through
// the single entries. The output is the same byte for byte either way.
#include "text_expander.h"

#include <cstring>

#include "fatal.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lumq {

namespace {

constexpr size_t PAIR_COUNT = 1 << 16;
// Pair entries hold 8 bytes where no single expansion is longer than 4, else 16: the smaller
// table stays in the cache better, the larger one holds more pairs of longer expansions.
constexpr size_t SMALL_PAIR_ENTRY = 8;
constexpr size_t LARGE_PAIR_ENTRY = 16;
// The table costs a fraction of a millisecond to make and saves about a nanosecond a byte, so
// it pays on texts of half a megabyte with the small entries and one with the large; when the
// length is not known, it is made once a megabyte has gone by.
constexpr size_t SMALL_TABLE_PAYS_FROM = size_t{1} << 19;
constexpr size_t LARGE_TABLE_PAYS_FROM = size_t{1} << 20;
constexpr size_t PAIR_TABLE_AFTER = size_t{1} << 20;
constexpr size_t NEVER = SIZE_MAX;
// A group of 8 text bytes writes at most 4 pair entries or 8 padded single ones.
constexpr size_t GROUP_OUTPUT = 8 * EXPANDER_PAD;

// The pair table is written whole as soon as it is made. On Linux its pages are mapped and
// cleared in one call instead of one fault at a time, which saves a sixth of the expansion of
// a 4 MB text; elsewhere, or if the mapping fails, it comes from new[].
std::unique_ptr<unsigned char[], table_block_deleter> make_table_block(size_t bytes) {
#if defined(__linux__)
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped != MAP_FAILED) {
        return std::unique_ptr<unsigned char[], table_block_deleter>(
            static_cast<unsigned char*>(mapped), table_block_deleter{bytes, true});
    }
#endif
    return std::unique_ptr<unsigned char[], table_block_deleter>(new unsigned char[bytes],
                                                                 table_block_deleter{bytes, false});
}

}  // namespace

void table_block_deleter::operator()(unsigned char* block) const {
#if defined(__linux__)
    if (mapped) {
        ::munmap(block, bytes);
        return;
    }
#endif
    delete[] block;
}

text_expander::text_expander(const std::array<std::string, 256>& definitions, byte_sink& sink)
    : sink_(sink),
      output_(new unsigned char[EXPANDER_OUTPUT_BUFFER + EXPANDER_PAD]),
      pair_table_after_(PAIR_TABLE_AFTER) {
    for (unsigned v = 1; v < 256; ++v) {
        const std::string& value = definitions[v];
        lengths_[v] = value.size();
        if (value.size() > EXPANDER_PAD) {
            all_short_ = false;
            long_values_[v] = &value;
        } else {
            std::memcpy(padded_[v].data(), value.data(), value.size());
        }
    }
}

text_expander::~text_expander() = default;

size_t text_expander::longest_expansion() const {
    size_t longest = 0;
    for (size_t v = 1; v < 256; ++v)
        if (lengths_[v] > longest) longest = lengths_[v];
    return longest;
}

void text_expander::expect_text_length(size_t length) {
    const bool small = longest_expansion() <= SMALL_PAIR_ENTRY / 2;
    pair_table_after_ =
        length >= (small ? SMALL_TABLE_PAYS_FROM : LARGE_TABLE_PAYS_FROM) ? 0 : NEVER;
}

void text_expander::expand(const unsigned char* bytes, size_t count) {
    const void* nul = std::memchr(bytes, 0, count);
    const size_t usable =
        nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes) : count;
    if (pair_lengths_ == nullptr && pair_table_after_ != NEVER &&
        expanded_ + usable > pair_table_after_) {
        pair_entry_ =
            longest_expansion() <= SMALL_PAIR_ENTRY / 2 ? SMALL_PAIR_ENTRY : LARGE_PAIR_ENTRY;
        if (pair_entry_ == SMALL_PAIR_ENTRY)
            make_pair_table<SMALL_PAIR_ENTRY>();
        else
            make_pair_table<LARGE_PAIR_ENTRY>();
    }
    if (pair_entry_ == SMALL_PAIR_ENTRY) {
        expand_pairs<SMALL_PAIR_ENTRY>(bytes, usable);
    } else if (pair_entry_ == LARGE_PAIR_ENTRY) {
        expand_pairs<LARGE_PAIR_ENTRY>(bytes, usable);
    } else {
        expanded_ += usable;
        expand_singles(bytes, usable);
    }
    if (nul) {
        flush();
        fatal("corrupt compressed file");
    }
}

void text_expander::flush() {
    if (fill_ > 0) sink_.write(output_.get(), fill_);
    fill_ = 0;
}

void text_expander::expand_singles(const unsigned char* bytes, size_t count) {
    if (all_short_)
        expand_short(bytes, count);
    else
        expand_any(bytes, count);
}

void text_expander::expand_short(const unsigned char* bytes, size_t count) {
    unsigned char* out = output_.get();
    size_t fill = fill_;
    size_t i = 0;
    while (i < count) {
        // Each byte adds at most EXPANDER_PAD bytes, so this many fit before the buffer is full.
        size_t batch = (EXPANDER_OUTPUT_BUFFER - fill) / EXPANDER_PAD;
        if (batch == 0) {
            fill_ = fill;
            flush();
            fill = 0;
            continue;
        }
        if (batch > count - i) batch = count - i;
        for (const size_t end = i + batch; i < end; ++i) {
            const unsigned char byte = bytes[i];
            std::memcpy(out + fill, padded_[byte].data(), EXPANDER_PAD);
            fill += lengths_[byte];
        }
    }
    fill_ = fill;
}

void text_expander::expand_any(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        const size_t length = lengths_[byte];
        if (length <= EXPANDER_PAD) {
            if (fill_ + EXPANDER_PAD > EXPANDER_OUTPUT_BUFFER) flush();
            std::memcpy(output_.get() + fill_, padded_[byte].data(), EXPANDER_PAD);
            fill_ += length;
        } else {
            flush();
            sink_.write(long_values_[byte]->data(), length);
        }
    }
}

template <size_t PAIR_ENTRY>
void text_expander::make_pair_table() {
    // A row for each first byte, its entries in the order of the second byte. Each entry is
    // written as the first expansion's padded bytes, then the second's over them from the first
    // one's length on; what runs past the entry is overwritten by the next one, and the last
    // runs into the slack at the end.
    pair_bytes_ = make_table_block(PAIR_COUNT * PAIR_ENTRY + 2 * PAIR_ENTRY);
    pair_lengths_.reset(new uint8_t[PAIR_COUNT]);
    for (size_t first = 0; first < 256; ++first) {
        unsigned char* const row = pair_bytes_.get() + first * 256 * PAIR_ENTRY;
        uint8_t* const row_lengths = pair_lengths_.get() + first * 256;
        const size_t first_length = lengths_[first];
        // Byte 0 never reaches the table: the text stops before a NUL.
        if (first == 0 || first_length >= PAIR_ENTRY) {
            std::memset(row_lengths, 0, 256);
            continue;
        }
        row_lengths[0] = 0;
        for (size_t second = 1; second < 256; ++second) {
            const size_t length = first_length + lengths_[second];
            unsigned char* const entry = row + second * PAIR_ENTRY;
            std::memcpy(entry, padded_[first].data(), PAIR_ENTRY);
            std::memcpy(entry + first_length, padded_[second].data(), PAIR_ENTRY);
            row_lengths[second] = length <= PAIR_ENTRY ? static_cast<uint8_t>(length) : 0;
        }
    }
}

// Out of line, so that the loop it leaves keeps its values in registers.
template <size_t PAIR_ENTRY>
__attribute__((noinline)) void text_expander::expand_group(const unsigned char* at) {
    for (size_t k = 0; k < 8; k += 2) {
        const size_t pair = size_t{at[k]} << 8 | at[k + 1];
        const size_t length = pair_lengths_[pair];
        if (length != 0) {
            std::memcpy(output_.get() + fill_, pair_bytes_.get() + pair * PAIR_ENTRY, PAIR_ENTRY);
            fill_ += length;
        } else if (lengths_[at[k]] <= EXPANDER_PAD && lengths_[at[k + 1]] <= EXPANDER_PAD) {
            std::memcpy(output_.get() + fill_, padded_[at[k]].data(), EXPANDER_PAD);
            fill_ += lengths_[at[k]];
            std::memcpy(output_.get() + fill_, padded_[at[k + 1]].data(), EXPANDER_PAD);
            fill_ += lengths_[at[k + 1]];
        } else {
            expand_any(at + k, 2);
        }
    }
}

template <size_t PAIR_ENTRY>
void text_expander::expand_pairs(const unsigned char* bytes, size_t count) {
    const unsigned char* const entries = pair_bytes_.get();
    const uint8_t* const lengths = pair_lengths_.get();
    unsigned char* const out = output_.get();
    size_t i = 0;
    while (count - i >= 8) {
        size_t groups = (EXPANDER_OUTPUT_BUFFER - fill_) / GROUP_OUTPUT;
        if (groups == 0) {
            flush();
            continue;
        }
        if (groups > (count - i) / 8) groups = (count - i) / 8;
        size_t fill = fill_;
        for (; groups > 0; --groups, i += 8) {
            const unsigned char* at = bytes + i;
            const size_t p0 = size_t{at[0]} << 8 | at[1];
            const size_t p1 = size_t{at[2]} << 8 | at[3];
            const size_t p2 = size_t{at[4]} << 8 | at[5];
            const size_t p3 = size_t{at[6]} << 8 | at[7];
            const size_t l0 = lengths[p0];
            const size_t l1 = lengths[p1];
            const size_t l2 = lengths[p2];
            const size_t l3 = lengths[p3];
            if (l0 == 0 || l1 == 0 || l2 == 0 || l3 == 0) {
                // Room for the group is there: a pair the table lacks writes at most two
                // padded entries, and a long expansion flushes first.
                fill_ = fill;
                expand_group<PAIR_ENTRY>(at);
                fill = fill_;
                continue;
            }
            std::memcpy(out + fill, entries + p0 * PAIR_ENTRY, PAIR_ENTRY);
            fill += l0;
            std::memcpy(out + fill, entries + p1 * PAIR_ENTRY, PAIR_ENTRY);
            fill += l1;
            std::memcpy(out + fill, entries + p2 * PAIR_ENTRY, PAIR_ENTRY);
            fill += l2;
            std::memcpy(out + fill, entries + p3 * PAIR_ENTRY, PAIR_ENTRY);
            fill += l3;
        }
        fill_ = fill;
    }
    expand_singles(bytes + i, count - i);
}

}  // namespace lumq
