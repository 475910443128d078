// search_source: a compressed file made ready to be searched: its definitions and its text.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumq {

class work_pool;

struct search_source {
    // What each byte of `text` stands for; one byte for a plain slot.
    std::array<std::string, 256> definitions;
    std::array<uint32_t, 256> lengths{};
    // Every definition fits a 16-byte copy: `padded` holds them so, for quick expansion.
    bool all_short = true;
    std::array<std::array<unsigned char, 16>, 256> padded{};
    // The compressed text, where it is the bytes the decompressor would read; else the text
    // expanded already (see open_search_source), with definitions that stand for themselves.
    std::string_view text;
    std::string expanded;
    // The file is damaged: `text` is what expansion gives before the damage, which is then
    // reported as "corrupt compressed file" once that text has been searched.
    bool damaged = false;

    const unsigned char* bytes() const {
        return reinterpret_cast<const unsigned char*>(text.data());
    }
};

// Reads the header of the compressed file `file` (its bytes, which must outlive the source).
// A file the decompressor would read otherwise than byte for byte (a carriage return, a
// Ctrl-Z, a NUL) or whose line feed stands for something else is expanded whole instead, as
// the decompressor expands it, so the search sees exactly the text decompression gives. No
// magic line throws lumq::failure marked not_compressed. The look for such bytes is shared
// among up to `threads` threads on a long file (it is the one pass over all of it), those of
// `pool` where one is given (so that a search after it finds them started).
void open_search_source(std::string_view file, search_source& source, int threads = 1,
                        work_pool* pool = nullptr);

// As open_search_source, but a file that would be expanded whole is not: false then, and
// `source` is left unset, for the caller to expand the file as it goes (set_plain_text on
// each piece).
bool open_search_source_in_place(std::string_view file, search_source& source, int threads = 1,
                                 work_pool* pool = nullptr);

// Makes `source` the plain text `text` (which must outlive it): every byte stands for itself.
void set_plain_text(std::string_view text, search_source& source);

// Appends the expansion of the text bytes [begin, end) to `out`.
void expand_text(const search_source& source, const unsigned char* begin, const unsigned char* end,
                 std::string& out);

// The room expand_text_to needs for [begin, end): a little more than the expansion.
size_t expansion_room(const search_source& source, const unsigned char* begin,
                      const unsigned char* end);
// Writes the expansion of [begin, end) at `out`, which has expansion_room() bytes; returns its
// length (the bytes after it are scratch).
size_t expand_text_to(const search_source& source, const unsigned char* begin,
                      const unsigned char* end, char* out);

// The length of the expansion of [begin, end).
uint64_t expansion_length(const search_source& source, const unsigned char* begin,
                          const unsigned char* end);

// The line feeds in [begin, end), counted at the widest vector level allowed.
uint64_t count_line_feeds(const unsigned char* begin, const unsigned char* end);

}  // namespace lumq
