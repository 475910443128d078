// decompression_cases: compressed files, sound and damaged, with their documented results.
#include "decompression_cases.h"

#include <array>

namespace lumq {

namespace {

// Builds a table of compressed files in memory, each paired with the output or failure expected
// from it. Most rows join a header, in which a slot's line holds the text its byte stands for, to
// a body using those bytes. Damaged rows are spelled out byte by byte where the header builder
// could not produce them. The table is made on first request and then shared, so callers see the
// same rows in the same order.
const char* const CORRUPT = "corrupt compressed file";
const char* const NOT_COMPRESSED = "not a compressed file";

// Puts a carriage return before each line feed, in header and text alike: "a\nb" becomes "a\r\nb".
// A line feed that already has one would get a second.
std::string with_crlf(const std::string& lf_file) {
    std::string crlf;
    for (const char c : lf_file) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    return crlf;
}

// A row with both output and failure expects the bytes before the damage to be written first.
// Literals are split after escapes such as \xc8 because a following "e" or "c" would be read as
// another hex digit. Strings holding a NUL are given their length, 15 for the text of nul_in_text,
// since they would otherwise end at the NUL.
std::vector<decompression_case> make_cases() {
    const std::string plain = header_with({});
    const std::string long_line(5000, 'x');
    // Bytes 0xc8 and 0xc9 are slots 200 and 201, so the pair expands to "th" and "e ", giving "the
    // ". Slot 202 is left empty, so byte 0xca stands for itself.
    const std::string the = header_with({{200, "th"}, {201, "e "}});
    return {
        {.name = "header_only", .file = plain},
        {.name = "plain_text", .file = plain + "abc\nde", .output = "abc\nde"},
        {.name = "codes",
         .file = the + "\xc8\xc9"
                       "cat sat on \xc8\xc9mat.\n\xca end\n",
         .output = "the cat sat on the mat.\n\xca end\n"},
        {.name = "text_line_longer_than_any_buffer",
         .file = plain + long_line + "\n" + long_line,
         .output = long_line + "\n" + long_line},
        {.name = "definition_of_any_length",
         .file = header_with({{1, long_line}}) + "\x01\x01",
         .output = long_line + long_line},
        {.name = "definition_holding_its_own_byte",
         .file = header_with({{1, "A"}, {2, "\x02"}}) + "\x01\x02",
         .output = "A\x02"},
        {.name = "crlf_line_ends",
         .file = with_crlf(header_with({{200, "th"}}) + "\xc8"
                                                        "e cat\nsat\n"),
         .output = "the cat\nsat\n"},
        {.name = "cr_before_line_feed_of_magic",
         .file = "!!Compressed!!\r\n" + std::string(255, '\n') + "ok",
         .output = "ok"},
        {.name = "ctrl_z_in_text", .file = plain + "kept\n\x1alost\n", .output = "kept\n"},
        {.name = "empty", .file = "", .failure = NOT_COMPRESSED, .not_compressed = true},
        {.name = "a_text", .file = "abc\n", .failure = NOT_COMPRESSED, .not_compressed = true},
        {.name = "magic_without_line_feed",
         .file = "!!Compressed!!",
         .failure = NOT_COMPRESSED,
         .not_compressed = true},
        {.name = "magic_with_one_more_character",
         .file = "!!Compressed!!x\n" + std::string(255, '\n'),
         .failure = NOT_COMPRESSED,
         .not_compressed = true},
        {.name = "magic_holding_a_nul",
         .file = std::string("!!Compr\0ssed!!\n", 15) + std::string(255, '\n'),
         .failure = NOT_COMPRESSED,
         .not_compressed = true},
        // The magic line is there, so this is a compressed file, damaged: not the same ending
        // as a file without it.
        {.name = "magic_line_alone", .file = "!!Compressed!!\n", .failure = CORRUPT},
        {.name = "header_ends_early",
         .file = "!!Compressed!!\n" + std::string(100, '\n'),
         .failure = CORRUPT},
        {.name = "last_header_line_without_line_feed",
         .file = "!!Compressed!!\n" + std::string(254, '\n') + "ab",
         .failure = CORRUPT},
        {.name = "nul_in_header_line",
         .file = "!!Compressed!!\n" + std::string(64, '\n') + std::string("x\0y\n", 4) +
                 std::string(190, '\n') + "AB\n",
         .failure = CORRUPT},
        {.name = "nul_in_text",
         .file = header_with({{200, "th"}}) + std::string("\xc8"
                                                          "e cat\n\xc8"
                                                          "e d\0og\n",
                                                          15),
         .output = "the cat\nthe d",
         .failure = CORRUPT},
    };
}

}  // namespace

// Slots index the array unchecked and must lie in 0 to 255. A slot listed twice keeps its last
// definition, and a definition must hold no line feed, which would shift the slots after it.
std::string header_with(const std::vector<std::pair<int, std::string>>& definitions) {
    std::array<std::string, 256> lines;
    for (const auto& [slot, definition] : definitions)
        lines[static_cast<size_t>(slot)] = definition;
    std::string header = "!!Compressed!!\n";
    // Starts at 1 because the magic line takes the place of slot 0, so a definition for 0 is
    // dropped. Slot 200 thus lands on the 201st line, after the magic line and 199 others.
    for (size_t v = 1; v < lines.size(); ++v) header += lines[v] + "\n";
    return header;
}

const std::vector<decompression_case>& decompression_cases() {
    // A local static is built once, even with several threads calling, and the returned reference
    // stays valid while tests run. It also works when called during the initialization of other
    // globals.
    static const std::vector<decompression_case> cases = make_cases();
    return cases;
}

}  // namespace lumq
