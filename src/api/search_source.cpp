// search_source: a compressed file made ready to be searched: its definitions and its text.
#include "search_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <vector>

#include "block_census.h"
#include "byte_sink.h"
#include "byte_values.h"
#include "decompressor.h"
#include "header_parser.h"
#include "text_reader.h"
#include "work_pool.h"

namespace lumq {

namespace {

// Fills the three parallel tables (strings, lengths, 16-byte copies) from one set of definitions.
// `text` and `damaged` are left to the caller.
void set_definitions(search_source& source, const std::array<std::string, 256>& definitions) {
    source.all_short = true;
    for (unsigned v = 0; v < 256; ++v) {
        source.definitions[v] = definitions[v];
        source.lengths[v] = static_cast<uint32_t>(definitions[v].size());
        source.padded[v] = {};
        // One definition of 17 bytes turns the 16-byte copies off for the whole source: its
        // `padded` entry stays all zeros, so `padded` may be read only while `all_short` holds.
        if (definitions[v].size() > 16)
            source.all_short = false;
        else
            std::memcpy(source.padded[v].data(), definitions[v].data(), definitions[v].size());
    }
}

// Whether any byte of the file is one text mode acts on or a NUL, looked for in shares.
bool needs_expanding(const unsigned char* bytes, size_t size, int threads, work_pool* pool) {
    constexpr size_t SHARE_FROM = 1 << 20;
    // Each share gets at least 1 MiB: 8 threads on a 3 MiB file make 3 shares, and anything under
    // 2 MiB is looked at by the calling thread alone.
    const size_t shares = threads > 1 && size >= 2 * SHARE_FROM
                              ? std::min<size_t>(static_cast<size_t>(threads), size / SHARE_FROM)
                              : 1;
    const auto look = [&](size_t i) {
        // The last share runs to `size`, taking the remainder the division drops.
        const size_t from = size / shares * i,
                     to = i + 1 == shares ? size : size / shares * (i + 1);
        const block_census census = take_block_census(bytes + from, to - from);
        return census.needs_text_mode || census.holds_nul;
    };
    if (shares == 1) return look(0);
    if (pool != nullptr) {
        // One char for each share, not vector<bool>, whose packed bits could not be written by
        // several threads at once.
        std::vector<char> found(shares, 0);
        const work_pool::job_function job = [&](int index, int) {
            found[static_cast<size_t>(index)] = look(static_cast<size_t>(index));
        };
        pool->run(static_cast<int>(shares), static_cast<int>(shares), job);
        return std::find(found.begin(), found.end(), 1) != found.end();
    }
    std::vector<std::future<bool>> found;
    for (size_t i = 1; i < shares; ++i) found.push_back(std::async(std::launch::async, look, i));
    bool any = look(0);
    // `get()` stands before `||` so that a hit already found does not skip it: each share is
    // waited for, and an exception thrown in it comes out here.
    for (std::future<bool>& share : found) any = share.get() || any;
    return any;
}

}  // namespace

bool open_search_source_in_place(std::string_view file, search_source& source, int threads,
                                 work_pool* pool) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    if (needs_expanding(bytes, file.size(), threads, pool)) return false;
    header_parser header;
    const size_t used = header.take(bytes, file.size());
    if (!header.done()) header.fail_at_end();
    // Checked before anything is stored, so a false return leaves `source` as it was.
    if (header.definitions()[LINE_FEED] != "\n") return false;
    set_definitions(source, header.definitions());
    // A view into the caller's bytes just past the header; nothing is copied.
    source.text = file.substr(used);
    source.damaged = false;
    return true;
}

void set_plain_text(std::string_view text, search_source& source) {
    // Built on the first call and shared by later ones; initialization of a local static is
    // thread-safe.
    static const std::array<std::string, 256> identity = [] {
        std::array<std::string, 256> definitions;
        for (unsigned v = 0; v < 256; ++v) definitions[v] = std::string(1, static_cast<char>(v));
        return definitions;
    }();
    set_definitions(source, identity);
    source.text = text;
    source.damaged = false;
}

void open_search_source(std::string_view file, search_source& source, int threads,
                        work_pool* pool) {
    if (open_search_source_in_place(file, source, threads, pool)) return;
    // The rare file that text mode reads otherwise, or that a hand-made header gives a line
    // feed of another meaning: expanded whole, its text then searched byte for byte.
    text_reader reader;
    reader.memory = file;
    string_sink sink;
    bool damaged = false;
    try {
        decompress_stream(reader, sink);
    } catch (const failure& failed) {
        // Damage further in keeps what the sink had received by then; a file that is not
        // compressed at all leaves `source` untouched.
        if (failed.not_compressed()) throw;
        damaged = true;
    }
    // Moved into the source first, as `text` must view the string the source owns, not the local
    // sink.
    source.expanded = std::move(sink.data);
    set_plain_text(source.expanded, source);
    // Set last, because set_plain_text clears it.
    source.damaged = damaged;
}

void expand_text(const search_source& source, const unsigned char* begin, const unsigned char* end,
                 std::string& out) {
    const size_t count = static_cast<size_t>(end - begin);
    if (!source.all_short) {
        for (const unsigned char* p = begin; p != end; ++p) out += source.definitions[*p];
        return;
    }
    const size_t start = out.size();
    // Each copy writes 16 bytes but advances only by the definition's length, the next copy
    // overwriting the excess. Lengths 1, 5 and 2 write at offsets 0, 1 and 6 and end at 8, well
    // inside the 64 bytes made here; the final resize cuts the rest.
    out.resize(start + count * 16 + 16);
    // Taken after the resize, which may move the string's storage.
    char* write = out.data() + start;
    for (const unsigned char* p = begin; p != end; ++p) {
        std::memcpy(write, source.padded[*p].data(), 16);
        write += source.lengths[*p];
    }
    out.resize(static_cast<size_t>(write - out.data()));
}

size_t expansion_room(const search_source& source, const unsigned char* begin,
                      const unsigned char* end) {
    // An upper bound found without reading the text: 10 codes give 176 bytes, whatever they stand
    // for.
    if (source.all_short) return static_cast<size_t>(end - begin) * 16 + 16;
    return static_cast<size_t>(expansion_length(source, begin, end)) + 16;
}

size_t expand_text_to(const search_source& source, const unsigned char* begin,
                      const unsigned char* end, char* out) {
    char* write = out;
    // Long definitions are copied at their exact lengths, since `padded` does not hold them.
    if (!source.all_short) {
        for (const unsigned char* p = begin; p != end; ++p) {
            const std::string& definition = source.definitions[*p];
            std::memcpy(write, definition.data(), definition.size());
            write += definition.size();
        }
        return static_cast<size_t>(write - out);
    }
    // Four codes read at once, each taken from a register: a code read from the text after a
    // write to `out` would be read again, as the write might have changed it.
    const auto copy = [&](unsigned code) {
        std::memcpy(write, source.padded[code].data(), 16);
        write += source.lengths[code];
    };
    const unsigned char* p = begin;
    for (; end - p >= 4; p += 4) {
        uint32_t four;
        std::memcpy(&four, p, 4);
        // The first code in the text must be written first: it is the lowest byte of `four` on a
        // little-endian machine and the highest on a big-endian one.
        if constexpr (std::endian::native == std::endian::little) {
            copy(four & 255u);
            copy((four >> 8) & 255u);
            copy((four >> 16) & 255u);
            copy(four >> 24);
        } else {
            copy(four >> 24);
            copy((four >> 16) & 255u);
            copy((four >> 8) & 255u);
            copy(four & 255u);
        }
    }
    // The zero to three codes left over: 10 codes make two rounds of four, then two single copies.
    for (; p != end; ++p) copy(*p);
    return static_cast<size_t>(write - out);
}

uint64_t expansion_length(const search_source& source, const unsigned char* begin,
                          const unsigned char* end) {
    uint64_t length = 0;
    for (const unsigned char* p = begin; p != end; ++p) length += source.lengths[*p];
    return length;
}

// Counts codes without expanding them, which fits a source opened in place because its line feed
// code must stand for exactly "\n".
uint64_t count_line_feeds(const unsigned char* begin, const unsigned char* end) {
    return take_block_census(begin, static_cast<size_t>(end - begin)).line_feeds;
}

}  // namespace lumq
