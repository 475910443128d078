// reader_fuzz_checks: a reader and the streaming expander against the naive expansion.
#include "support/reader_fuzz_checks.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lumq/reader.hpp"
#include "support/literal_expansion.h"

namespace lumq {

namespace {

size_t start_of_line(const std::string& text, uint64_t line) {
    size_t at = 0;
    for (; line > 0 && at < text.size(); --line) {
        const size_t line_feed = text.find('\n', at);
        at = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    return at;
}

uint64_t whole_lines(const std::string& text) {
    uint64_t count = 0;
    for (const char c : text) count += c == '\n';
    return count;
}

// Reads from where `r` stands to the end or a failure, in pieces of random sizes, by lines now
// and then; the bytes read, and the failure's message (empty for none).
std::pair<std::string, std::string> read_to_end(reader& r, std::mt19937& random) {
    std::string text;
    // Both the buffer and each request hold at least one byte, so a result of 0 can only be taken
    // as the end of what is to be read.
    std::vector<char> piece(1 + random() % 300);
    try {
        for (;;) {
            const size_t room = 1 + random() % piece.size();
            const size_t got =
                random() % 4 == 0 ? r.read_line(piece.data(), room) : r.read(piece.data(), room);
            if (got == 0) return {text, ""};
            text.append(piece.data(), got);
        }
    } catch (const failure& caught) {
        // `text` lives outside the try block, so the bytes from calls that returned before the
        // failure are still handed back for comparison.
        return {text, caught.what()};
    }
}

}  // namespace

std::string check_reader(const uint8_t* data, size_t size) {
    if (size < 4) return "";
    // The seed comes from the input itself, so the same bytes replay the same calls.
    std::mt19937 random(data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24);
    const std::string_view raw(reinterpret_cast<const char*>(data + 4), size - 4);
    const expansion_outcome model = literal_decompression(raw);
    const uint64_t complete = whole_lines(model.output);
    // A last line without its line feed counts as a line too: "a\nb" has one complete line and two
    // lines, and an empty output has none.
    const uint64_t lines = complete + (!model.output.empty() && model.output.back() != '\n');
    std::string opened_failure;
    try {
        // One reader serves all twelve calls, so each starts from whatever position and state the
        // earlier ones left, whether they ended normally or in a failure.
        reader r = reader::on_memory(raw);
        for (int call = 0; call < 12; ++call) {
            // The choice runs from 0 to lines + 2, so lines at and past the end are asked for as
            // well.
            const uint64_t line = random() % (lines + 3);
            const int kind = static_cast<int>(random() % 4);
            const std::string what = "call " + std::to_string(call) + " at line " +
                                     std::to_string(line) + " kind " + std::to_string(kind) + ": ";
            if (kind == 0) {
                std::string message;
                uint64_t got_lines = 0;
                uint64_t got_size = 0;
                try {
                    got_lines = r.line_count();
                    got_size = r.expanded_size();
                } catch (const failure& caught) {
                    message = caught.what();
                }
                // Comparing the messages covers both outcomes, since `message` stays empty without
                // a failure; this relies on the model leaving its own message empty when expansion
                // succeeds.
                if (message != model.message) return what + "count failed with \"" + message + "\"";
                if (!model.failed && (got_lines != lines || got_size != model.output.size()))
                    return what + "wrong line count or size";
                continue;
            }
            // A line beyond the complete lines before a failure cannot be reached.
            const bool reachable = !model.failed || line <= complete;
            try {
                if (kind == 3) {
                    const uint64_t count = random() % 5;
                    r.select_lines(line, count);
                    const auto [text, message] = read_to_end(r, random);
                    const size_t from = start_of_line(model.output, line);
                    const size_t to = start_of_line(model.output, line + count);
                    const bool inside = !model.failed || (count == 0 || line + count <= complete);
                    if (inside &&
                        (!message.empty() || text != model.output.substr(from, to - from)))
                        return what + "wrong range";
                    // The text read before the failure may be of any length, but must match the
                    // expansion from the start of the range.
                    if (!inside && (message != model.message ||
                                    text != model.output.substr(from, text.size())))
                        return what + "range did not fail as expansion does";
                    continue;
                }
                r.seek_line(line);
                // Coming back from the seek is itself the difference here: the seek has to throw,
                // and the catch below then compares its message.
                if (!reachable) return what + "sought a line behind the failure";
                const auto [text, message] = read_to_end(r, random);
                const std::string expected = model.output.substr(start_of_line(model.output, line));
                if (text != expected || message != model.message)
                    return what + "read \"" + message + "\", " + std::to_string(text.size()) +
                           " bytes where expansion gives " + std::to_string(expected.size());
            } catch (const failure& caught) {
                if (reachable || caught.what() != model.message)
                    return what + "failed with \"" + caught.what() + "\"";
            }
        }
    } catch (const failure& caught) {
        // Only opening the reader can lead here, as each call catches its own failures. Refusing
        // to open is right only where expansion fails with the same message before giving a single
        // byte; otherwise the failure belongs to a later call.
        opened_failure = caught.what();
        if (!model.failed || opened_failure != model.message || !model.output.empty())
            return "open failed with \"" + opened_failure + "\" where expansion gives \"" +
                   model.message + "\"";
    }
    return "";
}

std::string check_stream_expansion(const uint8_t* data, size_t size) {
    if (size < 2) return "";
    std::mt19937 random(data[0] | data[1] << 8);
    const std::string_view raw(reinterpret_cast<const char*>(data + 2), size - 2);
    const expansion_outcome model = literal_decompression(raw);
    // The largest piece is drawn once per input, from 1 to 64 bytes, and each piece then from 1 up
    // to it, so some inputs are fed byte by byte throughout.
    const size_t largest = 1 + random() % 64;
    stream_expander streaming;
    std::string text;
    std::string message;
    bool not_compressed = false;
    try {
        for (size_t at = 0; at < raw.size();) {
            const size_t piece = std::min(raw.size() - at, 1 + random() % largest);
            text += streaming.feed(raw.substr(at, piece));
            at += piece;
        }
        // An empty file skips the loop, so its outcome comes from this call alone.
        text += streaming.finish();
    } catch (const failure& caught) {
        // A call that throws returns nothing, so the text it expanded before failing has to be
        // fetched separately, or the comparison with the model's output would come up short.
        text += streaming.taken_before();
        message = caught.what();
        not_compressed = caught.not_compressed();
    }
    if (text != model.output) return "the streamed text differs from the expansion";
    if (message != model.message || not_compressed != model.not_compressed)
        return "streaming failed with \"" + message + "\" where expansion gives \"" +
               model.message + "\"";
    return "";
}

}  // namespace lumq
