// literal_expansion: the definitions appended one after another.
#include "support/literal_expansion.h"

#include "byte_values.h"
#include "support/preparation_model.h"

namespace lumq {

namespace {

// Expands compressed text by looking up each byte in a table of 256 definitions.
// literal_decompression reads the file as text, checks the magic line, fills the table from the
// header and then expands the rest. Failures come back as an outcome with a message, and only
// those met in the text itself carry the output written so far.
constexpr unsigned HEADER_LINES = 256;

expansion_outcome failed_with(std::string output, const char* message,
                              bool not_compressed = false) {
    return {std::move(output), true, not_compressed, message};
}

}  // namespace

std::string literal_expansion(const std::array<std::string, 256>& definitions,
                              const std::string& text) {
    std::string plain;
    for (const char c : text) {
        // A NUL quietly ends the text here, whereas literal_decompression reports it as
        // corruption.
        if (c == '\0') break;
        plain += definitions[static_cast<unsigned char>(c)];
    }
    return plain;
}

expansion_outcome literal_decompression(std::string_view raw) {
    const std::string text = model_read_as_text(raw);
    if (text.compare(0, MAGIC_LINE_LENGTH, MAGIC_LINE) != 0)
        return failed_with("", "not a compressed file", true);
    std::array<std::string, HEADER_LINES> definitions;
    size_t position = MAGIC_LINE_LENGTH;
    // The magic line takes the place of value 0, so 255 lines remain and definitions[0] stays
    // empty.
    for (unsigned v = 1; v < HEADER_LINES; ++v) {
        const size_t line_end = text.find('\n', position);
        if (line_end == std::string::npos) return failed_with("", "corrupt compressed file");
        const std::string line = text.substr(position, line_end - position);
        if (line.find('\0') != std::string::npos) return failed_with("", "corrupt compressed file");
        // An empty line means the value stands for itself: for 65 the definition becomes A.
        definitions[v] = line.empty() ? std::string(1, static_cast<char>(v)) : line;
        position = line_end + 1;
    }
    expansion_outcome result;
    for (; position < text.size(); ++position) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte == 0) return failed_with(std::move(result.output), "corrupt compressed file");
        result.output += definitions[byte];
    }
    return result;
}

}  // namespace lumq
