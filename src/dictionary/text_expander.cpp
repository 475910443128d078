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

#include <bit>
#include <cstring>

#include "fatal.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lumq {

namespace {

constexpr size_t PAIR_COUNT = 1 << 16;
// Pair entries hold 8 bytes where nearly every pair of the text fits that, else 16: the smaller
// table is made sooner and stays in the cache better, the larger one holds more pairs.
constexpr size_t SMALL_PAIR_ENTRY = 8;
constexpr size_t LARGE_PAIR_ENTRY = 16;
// Small entries serve texts where at most one pair in SMALL_MISSES_PER is too long for one, told
// from up to SIZE_SAMPLE bytes and no fewer than MIN_SIZE_SAMPLE pairs. With one pair in 30
// missing (the King James Bible) the small table's making saves about what its slow groups cost
// (a group in eight); with one in 170 (a 50 MB mixed text) its expansion is a ninth faster.
constexpr size_t SMALL_MISSES_PER = 32;
constexpr size_t SIZE_SAMPLE = size_t{1} << 16;
constexpr size_t MIN_SIZE_SAMPLE = 256;
// The table costs a fraction of a millisecond to make and saves about a nanosecond a byte, so
// it pays on texts of half a megabyte with the small entries and one with the large; when the
// length is not known, it is made once a megabyte has gone by.
constexpr size_t SMALL_TABLE_PAYS_FROM = size_t{1} << 19;
constexpr size_t LARGE_TABLE_PAYS_FROM = size_t{1} << 20;
constexpr size_t PAIR_TABLE_AFTER = size_t{1} << 20;
constexpr size_t NEVER = SIZE_MAX;
// An expansion's length is told from this many samples of this many bytes.
constexpr size_t ESTIMATE_SAMPLES = 32;
constexpr size_t ESTIMATE_SAMPLE = 4096;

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

expansion_tables::expansion_tables(const std::array<std::string, 256>& definitions) {
    for (unsigned v = 1; v < 256; ++v) {
        const std::string& value = definitions[v];
        lengths[v] = value.size();
        if (value.size() > longest) longest = value.size();
        if (value.size() > EXPANDER_PAD) {
            all_short = false;
            long_values[v] = &value;
        } else {
            std::memcpy(padded[v].data(), value.data(), value.size());
            short_lengths[v] = static_cast<uint8_t>(value.size());
        }
    }
}

namespace {

template <size_t PAIR_ENTRY>
void fill_pair_table(expansion_tables& tables) {
    // A row for each first byte, its entries in the order of the second byte. Each entry is
    // written as the first expansion's padded bytes, then the second's over them from the first
    // one's length on; what runs past the entry is overwritten by the next one, and the last
    // runs into the slack at the end.
    tables.pair_bytes = make_table_block(PAIR_COUNT * PAIR_ENTRY + 2 * PAIR_ENTRY);
    tables.pair_lengths.reset(new uint8_t[PAIR_COUNT]);
    for (size_t first = 0; first < 256; ++first) {
        unsigned char* const row = tables.pair_bytes.get() + first * 256 * PAIR_ENTRY;
        uint8_t* const row_lengths = tables.pair_lengths.get() + first * 256;
        const size_t first_length = tables.lengths[first];
        // Byte 0 never reaches the table: the text stops before a NUL.
        if (first == 0 || first_length >= PAIR_ENTRY) {
            std::memset(row_lengths, 0, 256);
            continue;
        }
        row_lengths[0] = 0;
        for (size_t second = 1; second < 256; ++second) {
            const size_t length = first_length + tables.lengths[second];
            unsigned char* const entry = row + second * PAIR_ENTRY;
            std::memcpy(entry, tables.padded[first].data(), PAIR_ENTRY);
            std::memcpy(entry + first_length, tables.padded[second].data(), PAIR_ENTRY);
            row_lengths[second] = length <= PAIR_ENTRY ? static_cast<uint8_t>(length) : 0;
        }
    }
    tables.pair_entry = PAIR_ENTRY;
}

// Byte k of the four bytes that `word` was loaded from, whatever the byte order.
inline unsigned byte_of(uint32_t word, unsigned k) {
    static_assert(std::endian::native == std::endian::little ||
                  std::endian::native == std::endian::big);
    const unsigned shift = std::endian::native == std::endian::little ? 8 * k : 24 - 8 * k;
    return (word >> shift) & 0xff;
}

// Four bytes at a time, taken in one load, and their four output offsets worked out before any
// of the four stores: a byte loaded after a store into the output would wait to learn that the
// two do not overlap, and one at a time the loop runs at half the speed.
size_t expand_singles(const expansion_tables& tables, const unsigned char* bytes, size_t count,
                      unsigned char* out) {
    const uint8_t* const lengths = tables.short_lengths.data();
    size_t fill = 0;
    size_t i = 0;
    for (; count - i >= 4; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        const unsigned b0 = byte_of(word, 0);
        const unsigned b1 = byte_of(word, 1);
        const unsigned b2 = byte_of(word, 2);
        const unsigned b3 = byte_of(word, 3);
        const size_t at1 = fill + lengths[b0];
        const size_t at2 = at1 + lengths[b1];
        const size_t at3 = at2 + lengths[b2];
        std::memcpy(out + fill, tables.padded[b0].data(), EXPANDER_PAD);
        std::memcpy(out + at1, tables.padded[b1].data(), EXPANDER_PAD);
        std::memcpy(out + at2, tables.padded[b2].data(), EXPANDER_PAD);
        std::memcpy(out + at3, tables.padded[b3].data(), EXPANDER_PAD);
        fill = at3 + lengths[b3];
    }
    for (; i < count; ++i) {
        const unsigned char byte = bytes[i];
        std::memcpy(out + fill, tables.padded[byte].data(), EXPANDER_PAD);
        fill += lengths[byte];
    }
    return fill;
}

// A group of eight bytes holding a pair the table lacks: those pairs go through the single
// entries. Out of line, so that the loop it leaves keeps its values in registers.
template <size_t PAIR_ENTRY>
__attribute__((noinline)) size_t expand_group(const expansion_tables& tables,
                                              const unsigned char* at, unsigned char* out) {
    size_t fill = 0;
    for (size_t k = 0; k < 8; k += 2) {
        const size_t pair = size_t{at[k]} << 8 | at[k + 1];
        const size_t length = tables.pair_lengths[pair];
        if (length != 0) {
            std::memcpy(out + fill, tables.pair_bytes.get() + pair * PAIR_ENTRY, PAIR_ENTRY);
            fill += length;
        } else {
            fill += expand_singles(tables, at + k, 2, out + fill);
        }
    }
    return fill;
}

template <size_t PAIR_ENTRY>
size_t expand_pairs(const expansion_tables& tables, const unsigned char* bytes, size_t count,
                    unsigned char* out) {
    const unsigned char* const entries = tables.pair_bytes.get();
    const uint8_t* const lengths = tables.pair_lengths.get();
    size_t fill = 0;
    size_t i = 0;
    for (; count - i >= 8; i += 8) {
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
            fill += expand_group<PAIR_ENTRY>(tables, at, out + fill);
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
    return fill + expand_singles(tables, bytes + i, count - i, out + fill);
}

}  // namespace

void expansion_tables::make_pair_table(const unsigned char* sample, size_t count) {
    bool small = longest <= SMALL_PAIR_ENTRY / 2;
    if (!small) {
        // A group of four pairs holding one that has no entry goes the slow way, so small
        // entries pay only where such pairs are rare; where they are, the table of half the
        // size is made in half the time and stays in the cache better.
        if (count > SIZE_SAMPLE) count = SIZE_SAMPLE;
        size_t pairs = 0;
        size_t misses = 0;
        for (size_t i = 0; i + 1 < count; i += 2) {
            ++pairs;
            misses += short_lengths[sample[i]] + short_lengths[sample[i + 1]] > SMALL_PAIR_ENTRY;
        }
        small = pairs >= MIN_SIZE_SAMPLE && misses * SMALL_MISSES_PER <= pairs;
    }
    if (small)
        fill_pair_table<SMALL_PAIR_ENTRY>(*this);
    else
        fill_pair_table<LARGE_PAIR_ENTRY>(*this);
}

size_t expand_short_block(const expansion_tables& tables, const unsigned char* bytes, size_t count,
                          unsigned char* out) {
    switch (tables.pair_entry) {
    case SMALL_PAIR_ENTRY: return expand_pairs<SMALL_PAIR_ENTRY>(tables, bytes, count, out);
    case LARGE_PAIR_ENTRY: return expand_pairs<LARGE_PAIR_ENTRY>(tables, bytes, count, out);
    default: return expand_singles(tables, bytes, count, out);
    }
}

text_expander::text_expander(const std::array<std::string, 256>& definitions, byte_sink& sink)
    : sink_(sink),
      output_(new unsigned char[EXPANDER_OUTPUT_BUFFER + EXPANDER_PAD]),
      tables_(definitions),
      pair_table_after_(PAIR_TABLE_AFTER) {}

text_expander::~text_expander() = default;

void text_expander::expect_text_length(size_t length) {
    const bool small = tables_.longest <= SMALL_PAIR_ENTRY / 2;
    pair_table_after_ =
        length >= (small ? SMALL_TABLE_PAYS_FROM : LARGE_TABLE_PAYS_FROM) ? 0 : NEVER;
}

size_t text_expander::exact_expansion_length(const unsigned char* bytes, size_t count) const {
    // Four counts of each byte value, so that a run of one byte does not wait on itself.
    std::array<std::array<uint64_t, 256>, 4> seen{};
    size_t i = 0;
    for (; count - i >= 4; i += 4) {
        ++seen[0][bytes[i]];
        ++seen[1][bytes[i + 1]];
        ++seen[2][bytes[i + 2]];
        ++seen[3][bytes[i + 3]];
    }
    for (; i < count; ++i) ++seen[0][bytes[i]];
    size_t length = 0;
    for (size_t v = 0; v < 256; ++v)
        length += (seen[0][v] + seen[1][v] + seen[2][v] + seen[3][v]) * tables_.lengths[v];
    return length;
}

size_t text_expander::expected_expansion_length(const unsigned char* bytes, size_t count) const {
    if (count <= ESTIMATE_SAMPLES * ESTIMATE_SAMPLE) return exact_expansion_length(bytes, count);
    // Samples spread over the whole text, since a text's parts may expand quite differently;
    // an eighth more, so that a sample that came out short rarely makes the sink grow again.
    const size_t spacing = (count - ESTIMATE_SAMPLE) / (ESTIMATE_SAMPLES - 1);
    size_t sampled = 0;
    for (size_t k = 0; k < ESTIMATE_SAMPLES; ++k)
        sampled += exact_expansion_length(bytes + k * spacing, ESTIMATE_SAMPLE);
    const double per_byte = static_cast<double>(sampled) / (ESTIMATE_SAMPLES * ESTIMATE_SAMPLE);
    const double expected = per_byte * 1.125 * static_cast<double>(count);
    // Never past what the longest expansion could make of every byte.
    const double most = static_cast<double>(tables_.longest) * static_cast<double>(count);
    return static_cast<size_t>(expected < most ? expected : most);
}

void text_expander::expand(const unsigned char* bytes, size_t count) {
    const void* nul = std::memchr(bytes, 0, count);
    const size_t usable =
        nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes) : count;
    if (!tables_.all_short) {
        // Only a file made by hand has such expansions: the plain way serves it.
        expand_any(bytes, usable);
    } else {
        if (tables_.pair_entry == 0 && pair_table_after_ != NEVER &&
            expanded_ + usable > pair_table_after_)
            tables_.make_pair_table(bytes, usable);
        expanded_ += usable;
        // Each byte adds at most `longest` bytes, and the last store runs EXPANDER_PAD past it.
        const size_t per_byte = tables_.longest > 0 ? tables_.longest : 1;
        for (size_t i = 0; i < usable;) {
            size_t batch = (EXPANDER_OUTPUT_BUFFER - fill_) / per_byte;
            if (batch == 0) {
                flush();
                continue;
            }
            if (batch > usable - i) batch = usable - i;
            fill_ += expand_short_block(tables_, bytes + i, batch, output_.get() + fill_);
            i += batch;
        }
    }
    if (nul) {
        flush();
        fatal(LUMQ_ERROR_CORRUPT);
    }
}

void text_expander::flush() {
    if (fill_ > 0) sink_.write(output_.get(), fill_);
    fill_ = 0;
}

void text_expander::expand_any(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        const size_t length = tables_.lengths[byte];
        if (length <= EXPANDER_PAD) {
            if (fill_ + EXPANDER_PAD > EXPANDER_OUTPUT_BUFFER) flush();
            std::memcpy(output_.get() + fill_, tables_.padded[byte].data(), EXPANDER_PAD);
            fill_ += length;
        } else {
            flush();
            sink_.write(tables_.long_values[byte]->data(), length);
        }
    }
}

}  // namespace lumq
