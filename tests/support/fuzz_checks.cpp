// fuzz_checks: naive models of expansion and the option scan, and the comparisons of the real
// code against them and against the model of the preparation.
#include "fuzz_checks.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "byte_sink.h"
#include "cleanups.h"
#include "compress_file.h"
#include "compress_text.h"
#include "compressed_writer.h"
#include "decompressor.h"
#include "engine_state.h"
#include "entry.h"
#include "expansion_capture.h"
#include "load_text.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "option_scanner.h"
#include "preparation_model.h"
#include "prepare_text.h"
#include "reflow.h"
#include "replace_all.h"
#include "support/literal_expansion.h"
#include "text_reader.h"

namespace lumq {

namespace {

constexpr size_t HEADER_LINES = 256;

using outcome = expansion_outcome;

std::string describe(const outcome& o) {
    if (!o.failed) return "success with " + std::to_string(o.output.size()) + " bytes";
    return std::string(o.not_compressed ? "not-compressed " : "") + "failure \"" + o.message +
           "\" after " + std::to_string(o.output.size()) + " bytes";
}

std::string compare(const outcome& real, const outcome& model, const char* what) {
    if (real.failed == model.failed && real.not_compressed == model.not_compressed &&
        real.message == model.message && real.output == model.output)
        return "";
    std::string report =
        std::string(what) + ": got " + describe(real) + ", expected " + describe(model);
    if (real.output != model.output) {
        size_t at = 0;
        while (at < real.output.size() && at < model.output.size() &&
               real.output[at] == model.output[at])
            ++at;
        report += "; outputs differ from byte " + std::to_string(at);
    }
    return report;
}

}  // namespace

std::string check_expansion(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    return compare(expand_capturing(raw), literal_decompression(raw), "decompress_stream");
}

namespace {

// Lines first .. first + count - 1 of `text`, each with its line feed, and whether they are all
// complete, i.e. end with a line feed inside `text`.
std::pair<std::string, bool> lines_of(const std::string& text, size_t first, size_t count) {
    size_t begin = 0;
    for (; first > 0 && begin < text.size(); --first) {
        const size_t line_feed = text.find('\n', begin);
        begin = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    bool complete = first == 0;
    size_t end = begin;
    for (; count > 0; --count) {
        const size_t line_feed = end < text.size() ? text.find('\n', end) : std::string::npos;
        if (line_feed == std::string::npos) {
            end = text.size();
            complete = false;
            break;
        }
        end = line_feed + 1;
    }
    return {text.substr(begin, end - begin), complete};
}

outcome expand_lines_capturing(std::string_view raw, size_t first, size_t count) {
    outcome result;
    try {
        result.output = expand_lines(raw, first, count);
    } catch (const failure& caught) {
        result.failed = true;
        result.not_compressed = caught.not_compressed();
        result.message = caught.what();
    }
    return result;
}

}  // namespace

std::string check_line_access(const uint8_t* data, size_t size) {
    if (size < 3) return "";
    const size_t first = data[0] + 256u * data[1];
    const size_t count = data[2] == 255 ? SIZE_MAX : data[2];
    const std::string_view raw(reinterpret_cast<const char*>(data + 3), size - 3);
    const outcome model = literal_decompression(raw);
    const auto [wanted, complete] = lines_of(model.output, first, count);
    const outcome real = expand_lines_capturing(raw, first, count);

    // The header is always read: a failure there is the range's too. A failure in the text
    // after the range's last line feed need not be seen, but lines given must be right.
    size_t header_end = 0;
    for (int line = 0; line < 256 && header_end != std::string_view::npos; ++line) {
        header_end = raw.find('\n', header_end);
        if (header_end != std::string_view::npos) ++header_end;
    }
    const bool header_fails = literal_decompression(raw.substr(0, header_end)).failed;
    const bool may_pass = !model.failed || (!header_fails && (count == 0 || complete));
    std::string difference;
    if (real.failed || !model.failed) {
        outcome expected = model;
        expected.output = model.failed ? "" : wanted;
        outcome got = real;
        if (real.failed) got.output.clear();
        difference = compare(got, expected, "expand_lines");
    } else if (!may_pass) {
        difference =
            "expand_lines: passed where the naive expansion fails with \"" + model.message + "\"";
    } else if (real.output != wanted) {
        difference = "expand_lines: passed with the wrong lines before a later failure";
    }
    if (!difference.empty()) return difference;

    // The C interface gives the same bytes, or the code of the same message.
    char* output = nullptr;
    size_t output_size = 0;
    const lumq_error code =
        lumq_expand_lines(raw.data(), raw.size(), first, count, &output, &output_size);
    std::string c_output = output != nullptr ? std::string(output, output_size) : std::string();
    lumq_free(output);
    if (real.failed) {
        if (code == LUMQ_OK || real.message != lumq_error_message(code))
            return "lumq_expand_lines: \"" + std::string(lumq_error_message(code)) +
                   "\" where the C++ interface failed with \"" + real.message + "\"";
    } else if (code != LUMQ_OK || c_output != real.output) {
        return "lumq_expand_lines: \"" + std::string(lumq_error_message(code)) + "\" with " +
               std::to_string(c_output.size()) + " bytes where the C++ interface gave " +
               std::to_string(real.output.size());
    }
    return "";
}

round_trip_workspace::round_trip_workspace() : engine(std::make_unique<engine_state>()) {}
round_trip_workspace::~round_trip_workspace() = default;

namespace {

// The library's pipeline as the command runs it for each file: one engine state, begun afresh
// for every text, so the state a previous input left must not show in the result.
std::string compress_with(round_trip_workspace& workspace, std::string_view input,
                          const settings& options, lumq::compress_report& report) {
    text_buffer text;
    progress_sink silent;
    load_text_from_memory(input, text, silent);
    counters totals;
    report.steps =
        compress_loaded_text(text, *workspace.engine, run_context{options, totals, silent});
    string_sink output;
    write_compressed(output, workspace.engine->definitions, text);
    report.original_size = text.original_size;
    report.uncompressed_length = text.uncompressed_length;
    report.compressed_length = text.length;
    report.totals = totals;
    return std::move(output.data);
}

}  // namespace

std::string check_round_trip(const uint8_t* data, size_t size) {
    round_trip_workspace fresh;
    return check_round_trip(data, size, fresh);
}

std::string check_round_trip(const uint8_t* data, size_t size, round_trip_workspace& workspace) {
    if (size < 2) return "";
    settings options;
    options.filter = (data[0] & 1) != 0;
    options.resubstitute = (data[0] & 2) != 0;
    options.check = (data[0] & 4) != 0;
    options.quiet = true;
    options.line_limit = MIN_LINE_LIMIT + data[1] % (MAX_LINE_LIMIT - MIN_LINE_LIMIT + 1);
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string delivered = model_read_as_text(input);
    const bool holds_nul = delivered.find('\0') != std::string::npos;
    lumq::compress_report report;
    std::string compressed;
    try {
        compressed = compress_with(workspace, input, options, report);
    } catch (const lumq::failure& caught) {
        if (holds_nul && std::string(caught.what()) == "input file holds a NUL byte") return "";
        return std::string("compression failed: ") + caught.what();
    }
    if (holds_nul) return "a text holding a NUL byte was compressed";

    const std::string prepared = model_prepared_text(input, options.filter, options.line_limit);

    if (report.original_size != static_cast<int32_t>(delivered.size()))
        return "original_size " + std::to_string(report.original_size) + ", expected " +
               std::to_string(delivered.size());
    if (report.uncompressed_length != static_cast<int32_t>(prepared.size()))
        return "uncompressed_length " + std::to_string(report.uncompressed_length) + ", expected " +
               std::to_string(prepared.size());
    if (report.compressed_length > report.uncompressed_length)
        return "compression made the text longer";
    if (static_cast<size_t>(report.compressed_length) > compressed.size())
        return "compressed_length exceeds the file";

    // The format's own facts: a 256-line header of short lines, then the text with exactly the
    // prepared text's line feeds, and none of the bytes text mode or the reader would eat.
    const size_t header_size = compressed.size() - static_cast<size_t>(report.compressed_length);
    if (compressed.compare(0, MAGIC_LINE_LENGTH, MAGIC_LINE) != 0) return "no magic line";
    size_t lines = 0, line_start = 0;
    for (size_t i = 0; i < header_size; ++i) {
        if (compressed[i] != '\n') continue;
        if (i - line_start > static_cast<size_t>(MAX_EXPANSION) && lines > 0)
            return "header line " + std::to_string(lines) + " longer than an expansion";
        ++lines;
        line_start = i + 1;
    }
    if (lines != HEADER_LINES || compressed[header_size - 1] != '\n')
        return "header of " + std::to_string(lines) + " lines";
    for (const char c : compressed)
        if (c == 0 || c == 13 || c == 26)
            return "compressed file holds byte " + std::to_string(static_cast<unsigned char>(c));
    const auto count_newlines = [](std::string_view s) {
        size_t n = 0;
        for (const char c : s) n += c == '\n';
        return n;
    };
    if (count_newlines(std::string_view(compressed).substr(header_size)) !=
        count_newlines(prepared))
        return "the compressed text has other line breaks than the prepared text";

    lumq::compress_report again;
    if (compress_with(workspace, input, options, again) != compressed)
        return "two compressions of one input differ";

    std::string expanded;
    try {
        expanded = lumq::expand(compressed);
    } catch (const lumq::failure& caught) {
        return std::string("expanding the compressed file failed: ") + caught.what();
    }
    if (expanded != prepared)
        return "expansion differs from the prepared text (" + std::to_string(expanded.size()) +
               " bytes, expected " + std::to_string(prepared.size()) + ")";
    const outcome naive = literal_decompression(compressed);
    if (naive.failed || naive.output != prepared)
        return "the naive expansion differs from the prepared text";
    return "";
}

namespace {

struct scan_outcome {
    bool failed = false;
    command_line line;
};

// Leading white space, a sign, digits; any magnitude beyond the limits only needs its side.
int32_t naive_line_limit(const char* text) {
    while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr) ++text;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (magnitude < 1000000) magnitude = magnitude * 10 + (*text - '0');
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(value < MIN_LINE_LIMIT   ? MIN_LINE_LIMIT
                                : value > MAX_LINE_LIMIT ? MAX_LINE_LIMIT
                                                         : value);
}

// The scan as the command's rules state it: clusters, attached or separate -l arguments, "--"
// and "-" ending the options, the first bad option ending everything.
scan_outcome naive_scan(const std::vector<std::string>& words) {
    scan_outcome result;
    const size_t count = words.size();
    size_t index = 1;
    while (index < count) {
        const std::string& word = words[index];
        if (word.size() < 2 || word[0] != '-') break;
        if (word == "--") {
            ++index;
            break;
        }
        size_t position = 1;
        while (position < word.size()) {
            const char option = word[position];
            if (option == 'l') {
                const char* argument;
                if (position + 1 < word.size()) {
                    argument = word.c_str() + position + 1;
                } else if (index + 1 < count) {
                    argument = words[++index].c_str();
                } else {
                    result.failed = true;
                    return result;
                }
                result.line.options.line_limit = naive_line_limit(argument);
                break;
            }
            switch (option) {
            case 'c': result.line.options.check = true; break;
            case 'd': result.line.decompress_mode = true; break;
            case 'n': result.line.options.filter = false; break;
            case 'q': result.line.options.quiet = true; break;
            case 'r': result.line.options.resubstitute = true; break;
            case 't': result.line.timing = true; break;
            default: result.failed = true; return result;
            }
            ++position;
        }
        ++index;
    }
    result.line.first_file = static_cast<int>(index);
    return result;
}

std::string describe(const scan_outcome& o) {
    if (o.failed) return "failure";
    const settings& s = o.line.options;
    return "first_file " + std::to_string(o.line.first_file) + " line_limit " +
           std::to_string(s.line_limit) + " flags c" + std::to_string(s.check) + " d" +
           std::to_string(o.line.decompress_mode) + " n" + std::to_string(!s.filter) + " q" +
           std::to_string(s.quiet) + " r" + std::to_string(s.resubstitute) + " t" +
           std::to_string(o.line.timing);
}

bool same(const scan_outcome& a, const scan_outcome& b) {
    if (a.failed || b.failed) return a.failed == b.failed;
    const settings& x = a.line.options;
    const settings& y = b.line.options;
    return a.line.first_file == b.line.first_file &&
           a.line.decompress_mode == b.line.decompress_mode && a.line.timing == b.line.timing &&
           x.line_limit == y.line_limit && x.check == y.check && x.filter == y.filter &&
           x.quiet == y.quiet && x.resubstitute == y.resubstitute;
}

}  // namespace

std::string check_option_scan(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"lumq"};
    words.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[i]));
    }
    // Each word in its own allocation, so reading past one is caught by the address sanitizer.
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    for (const std::string& word : words) {
        storage.emplace_back(new char[word.size() + 1]);
        std::memcpy(storage.back().get(), word.c_str(), word.size() + 1);
        argv.push_back(storage.back().get());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    scan_outcome real;
    try {
        real.line = scan_command_line(argc, argv.data());
    } catch (const failure& caught) {
        if (std::string(caught.what()) != "error in option parsing")
            return std::string("unexpected failure: ") + caught.what();
        real.failed = true;
    }
    if (!real.failed) {
        if (real.line.first_file < 1 || real.line.first_file > argc)
            return "first_file out of range";
        if (real.line.options.line_limit < MIN_LINE_LIMIT ||
            real.line.options.line_limit > MAX_LINE_LIMIT)
            return "line_limit out of range";
    }
    for (int i = 0; i < argc; ++i)
        if (words[static_cast<size_t>(i)] != argv[static_cast<size_t>(i)])
            return "the scan changed a word";
    const scan_outcome model = naive_scan(words);
    if (!same(real, model)) return "scan gave " + describe(real) + ", expected " + describe(model);
    return "";
}

}  // namespace lumq
