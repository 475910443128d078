// fuzz_checks: naive models of expansion and the option scan, and the comparisons of the real
// code against them and against the model of the preparation.
#include "fuzz_checks.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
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
#include "parallel_expansion.h"
#include "preparation_model.h"
#include "prepare_text.h"
#include "progress_printer.h"
#include "reflow.h"
#include "replace_all.h"
#include "support/forced_vector_level.h"
#include "support/literal_engine.h"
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

paths_workspace::paths_workspace() {
    for (auto& engine : engines) engine = std::make_unique<engine_state>();
}
paths_workspace::~paths_workspace() = default;

namespace {

constexpr int PATH_THREADS[] = {1, 2, 3, 8};
constexpr size_t RECIPE_BYTES = 5;
// Texts up to this long are also compressed by the literal engine, which moves the whole text
// once per step: longer ones would make an execution take seconds.
constexpr size_t LITERAL_UP_TO = 24 * 1024;
// Texts up to this long are also prepared by the model of the preparation.
constexpr size_t MODEL_UP_TO = 64 * 1024;
// Small figures, so that a compressed text of a few KB is shared out among the threads (a
// stretch is 32 KB whatever the limits: most texts give one or two), with the pair table where
// two threads share it and not where eight do.
constexpr sharing_limits PATH_LIMITS{.single_below = EXPANSION_STRETCH / 4,
                                     .text_per_thread = EXPANSION_STRETCH / 4,
                                     .pair_table_share = EXPANSION_STRETCH / 2};

const char* const ENGLISH_WORDS[] = {
    "the",    "and",  "of",   "to",    "that",   "in",    "he",  "shall", "unto",  "for",  "I",
    "his",    "a",    "lord", "they",  "be",     "is",    "him", "not",   "them",  "it",   "with",
    "all",    "thou", "thy",  "was",   "God",    "which", "my",  "me",    "said",  "but",  "ye",
    "their",  "have", "will", "thee",  "from",   "as",    "are", "when",  "this",  "out",  "were",
    "upon",   "man",  "by",   "you",   "Israel", "king",  "son", "up",    "there", "hath", "then",
    "people", "came", "had",  "house", "into",   "on",    "her", "come",  "one"};

// splitmix64: a small generator whose sequence is fixed by its seed on every platform.
struct recipe_random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

struct path_recipe {
    settings options;
    bool crlf = false;
    bool spaced = false;
    size_t length = 0;
    unsigned run_bits = 0;    // pieces repeat up to 2^run_bits - 1 times; 0 for no runs
    unsigned line_every = 0;  // a line break after about this many pieces; 0 for one line
    unsigned in_order = 0;    // out of 256: how often the next piece follows the last
    std::vector<std::string> pieces;
};

// FNV-1a over the whole input: every byte of it steers the generator.
uint64_t recipe_seed(const uint8_t* data, size_t size) {
    uint64_t seed = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001b3ull;
    return seed;
}

path_recipe read_recipe(const uint8_t* data, size_t size) {
    path_recipe r;
    r.options.filter = (data[0] & 1) != 0;
    r.options.resubstitute = (data[0] & 2) != 0;
    r.options.check = (data[0] & 4) != 0;
    r.crlf = (data[0] & 8) != 0;
    r.spaced = (data[0] & 16) != 0;
    r.options.line_limit = MIN_LINE_LIMIT + data[1] % (MAX_LINE_LIMIT - MIN_LINE_LIMIT + 1);
    // Whole KB and a few bytes either side, so that lengths just around the stretches' and
    // chunks' sizes arise: most up to some 90 KB, which the step cuts into stretches only while
    // the text is still long, and some up to 306 KB, where a text of long runs, which halves at
    // every step, stays long enough for several threaded steps.
    r.length = (16 + size_t{data[2]} * data[2] / 224) * 1024 + (data[3] & 0x0f) - 8;
    r.run_bits = data[3] >> 4;
    r.line_every = (data[4] & 0x0f) * 4;
    r.in_order = data[4] & 0xf0;
    std::string piece;
    for (size_t i = RECIPE_BYTES; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            if (!piece.empty() && r.pieces.size() < 64) r.pieces.push_back(piece);
            piece.clear();
        } else if (piece.size() < 64) {
            // A Ctrl-Z would end the text where text-mode reading meets it.
            piece.push_back(data[i] == 26 ? 'z' : static_cast<char>(data[i]));
        }
    }
    if (r.pieces.empty()) {
        r.pieces.assign(std::begin(ENGLISH_WORDS), std::end(ENGLISH_WORDS));
        r.spaced = true;
    }
    return r;
}

// Pieces in order or drawn (the first ones more often, as words are), some repeated into runs,
// with spaces and line breaks between them as the recipe says, until the text is long enough.
std::string grow_text(const path_recipe& r, uint64_t seed) {
    recipe_random random{seed};
    std::string text;
    text.reserve(r.length + 128);
    size_t last = 0;
    unsigned since_line = 0;
    while (text.size() < r.length) {
        const uint64_t draw = random.next();
        size_t index;
        if ((draw & 0xff) < r.in_order)
            index = (last + 1) % r.pieces.size();
        else
            index = std::min(random.below(r.pieces.size()), random.below(r.pieces.size()));
        last = index;
        size_t repeats = 1;
        if (r.run_bits > 0 && (draw >> 8) % 8 == 0)
            repeats += random.below(size_t{1} << r.run_bits);
        for (size_t k = 0; k < repeats && text.size() < r.length; ++k) text += r.pieces[index];
        if (r.line_every > 0 && ++since_line >= r.line_every && (draw >> 16) % 4 == 0) {
            text += r.crlf ? "\r\n" : "\n";
            since_line = 0;
        } else if (r.spaced) {
            text += ' ';
        }
    }
    text.resize(r.length);
    return text;
}

struct path_outcome {
    std::string printed;
    std::string compressed;
    std::string failure;
};

path_outcome compress_on(engine_state& engine, std::string_view input, const settings& options) {
    path_outcome result;
    try {
        text_buffer text;
        progress_printer progress(false, &result.printed);
        load_text_from_memory(input, text, progress);
        counters totals;
        compress_loaded_text(text, engine, run_context{options, totals, progress});
        string_sink output;
        write_compressed(output, engine.definitions, text);
        result.compressed = std::move(output.data);
    } catch (const lumq::failure& caught) {
        result.failure = caught.what();
    }
    return result;
}

std::string first_difference(const std::string& got, const std::string& wanted) {
    size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) ++at;
    return std::to_string(got.size()) + " bytes against " + std::to_string(wanted.size()) +
           ", first difference at byte " + std::to_string(at);
}

// Expands `compressed` from a regular file with the small sharing limits.
std::string expand_from_file(int fd, int threads) {
    string_sink sink;
    if (::lseek(fd, 0, SEEK_SET) != 0) return "could not rewind";
    try {
        decompress_descriptor(fd, sink, threads, PATH_LIMITS);
    } catch (const lumq::failure& caught) {
        return std::string("failure: ") + caught.what();
    }
    return std::move(sink.data);
}

}  // namespace

std::string check_paths(const uint8_t* data, size_t size) {
    paths_workspace fresh;
    return check_paths(data, size, fresh);
}

std::string check_paths(const uint8_t* data, size_t size, paths_workspace& workspace) {
    if (size < RECIPE_BYTES) return "";
    const path_recipe recipe = read_recipe(data, size);
    const std::string input = grow_text(recipe, recipe_seed(data, size));
    // The library's own preparation: the model's folds move the rest of the text for every
    // replacement, seconds on a long text full of them. The model checks it on the shorter
    // texts; the round trip checks it on many more.
    std::string prepared;
    try {
        text_buffer text;
        progress_sink silent;
        load_text_from_memory(input, text, silent);
        prepare_text(text, recipe.options, silent);
        prepared.assign(reinterpret_cast<const char*>(text.bytes()),
                        static_cast<size_t>(text.length));
    } catch (const lumq::failure& caught) {
        return std::string("preparation failed: ") + caught.what();
    }
    if (input.size() <= MODEL_UP_TO &&
        prepared != model_prepared_text(input, recipe.options.filter, recipe.options.line_limit))
        return "the prepared text differs from the model's";

    // Every thread count at the widest level, and at each narrower one a thread count drawn
    // from the input: the compressions are most of an execution's time.
    // The CPU's own level comes back when the check ends, however it ends.
    const forced_vector_level restorer({"the CPU's", cpu_vector_features()});
    recipe_random draw{recipe_seed(data, size) ^ 0x5bd1e995u};
    path_outcome first;
    bool have_first = false;
    for (size_t l = std::size(EVERY_VECTOR_LEVEL); l-- > 0;) {
        const vector_level& level = EVERY_VECTOR_LEVEL[l];
        if (!offered(level)) continue;
        limit_vector_features(level.features);
        const size_t drawn = draw.below(std::size(PATH_THREADS));
        for (size_t t = 0; t < std::size(PATH_THREADS); ++t) {
            if (have_first && !widest(level) && t != drawn) continue;
            settings options = recipe.options;
            options.threads = PATH_THREADS[t];
            const path_outcome got = compress_on(*workspace.engines[t], input, options);
            const std::string where = std::string("at vector level ") + vector_level_name(level) +
                                      " and " + std::to_string(PATH_THREADS[t]) + " threads";
            if (!got.failure.empty()) return "compression failed " + where + ": " + got.failure;
            if (!have_first) {
                first = got;
                have_first = true;
                continue;
            }
            if (got.printed != first.printed)
                return "progress lines differ " + where + ": " +
                       first_difference(got.printed, first.printed);
            if (got.compressed != first.compressed)
                return "compressed bytes differ " + where + ": " +
                       first_difference(got.compressed, first.compressed);
        }
    }

    if (prepared.size() <= LITERAL_UP_TO) {
        counters totals;
        const literal::outcome expected =
            literal::compress(prepared, static_cast<int32_t>(model_read_as_text(input).size()),
                              recipe.options, totals);
        if (first.compressed != expected.compressed)
            return "the literal engine's bytes differ: " +
                   first_difference(first.compressed, expected.compressed);
        // Its lines begin where the engine's do after the reading and the preparation.
        if (first.printed.size() < expected.printed.size() ||
            first.printed.compare(first.printed.size() - expected.printed.size(), std::string::npos,
                                  expected.printed) != 0)
            return "the literal engine's progress lines differ";
    }

    const outcome naive = literal_decompression(first.compressed);
    if (naive.failed || naive.output != prepared)
        return "the naive expansion differs from the prepared text: " +
               first_difference(naive.output, prepared);

    std::FILE* file = std::tmpfile();
    if (file == nullptr) return "no temporary file";
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    if (std::fwrite(first.compressed.data(), 1, first.compressed.size(), file) !=
            first.compressed.size() ||
        std::fflush(file) != 0)
        return "could not write the temporary file";
    const int fd = ::fileno(file);
    for (const vector_level& level : EVERY_VECTOR_LEVEL) {
        if (!offered(level)) continue;
        limit_vector_features(level.features);
        const std::string where = std::string(" at vector level ") + vector_level_name(level);
        std::string expanded;
        try {
            expanded = lumq::expand(first.compressed);
        } catch (const lumq::failure& caught) {
            return "expansion failed" + where + ": " + caught.what();
        }
        if (expanded != prepared)
            return "expansion differs from the prepared text" + where + ": " +
                   first_difference(expanded, prepared);
        for (const int threads : PATH_THREADS) {
            const std::string from_file = expand_from_file(fd, threads);
            if (from_file != prepared)
                return "expansion from a file on " + std::to_string(threads) + " threads differs" +
                       where + ": " + first_difference(from_file, prepared);
        }
    }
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

// A range of --lines: digits, then nothing, or a hyphen and nothing or digits; from 1.
bool naive_line_range(const std::string& text, uint64_t& first, uint64_t& last) {
    const size_t hyphen = text.find('-');
    const std::string a = text.substr(0, hyphen);
    const std::string b = hyphen == std::string::npos ? a : text.substr(hyphen + 1);
    const auto number = [](const std::string& digits, uint64_t& value) {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = 0;
        for (const char c : digits) {
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            const bool over = value > UINT64_MAX / 10 || value * 10 > UINT64_MAX - digit;
            value = over ? UINT64_MAX : value * 10 + digit;
        }
        return true;
    };
    if (!number(a, first) || first == 0) return false;
    if (hyphen != std::string::npos && b.empty()) {
        last = UINT64_MAX;
        return true;
    }
    if (!number(b, last)) return false;
    if (last < first) last = first;
    return true;
}

// The scan as the command's rules state it: clusters, attached or separate -l arguments, "--"
// and "-" ending the options, the first bad option ending everything; and the long options
// --list, --lines=RANGE and --lines RANGE, whole words where an option may stand.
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
        if (word == "--list") {
            result.line.list_mode = true;
            ++index;
            continue;
        }
        if (word == "--lines" || word.rfind("--lines=", 0) == 0) {
            std::string range;
            if (word != "--lines") {
                range = word.substr(8);
            } else if (index + 1 < count) {
                range = words[++index];
            } else {
                result.failed = true;
                return result;
            }
            if (!naive_line_range(range, result.line.first_line, result.line.last_line)) {
                result.failed = true;
                return result;
            }
            result.line.line_range = true;
            result.line.decompress_mode = true;
            ++index;
            continue;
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
           std::to_string(o.line.timing) + " list" + std::to_string(o.line.list_mode) + " lines" +
           std::to_string(o.line.line_range) + " " + std::to_string(o.line.first_line) + "-" +
           std::to_string(o.line.last_line);
}

bool same(const scan_outcome& a, const scan_outcome& b) {
    if (a.failed || b.failed) return a.failed == b.failed;
    const settings& x = a.line.options;
    const settings& y = b.line.options;
    return a.line.first_file == b.line.first_file &&
           a.line.decompress_mode == b.line.decompress_mode && a.line.timing == b.line.timing &&
           a.line.list_mode == b.line.list_mode && a.line.line_range == b.line.line_range &&
           a.line.first_line == b.line.first_line && a.line.last_line == b.line.last_line &&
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

namespace {

// A C call's result, out of its malloc'd buffer.
struct c_outcome {
    lumq_error code = LUMQ_ERROR_UNKNOWN;
    std::string bytes;
    bool null_output = false;
};

template <typename Call>
c_outcome c_call(Call call) {
    char* output = reinterpret_cast<char*>(1);  // every call must overwrite it
    size_t size = 99;
    c_outcome result;
    result.code = call(&output, &size);
    result.null_output = output == nullptr;
    if (output != nullptr && output != reinterpret_cast<char*>(1))
        result.bytes.assign(output, size);
    if (output != reinterpret_cast<char*>(1)) lumq_free(output);
    return result;
}

std::string c_describe(const c_outcome& o) {
    return std::string("\"") + lumq_error_message(o.code) + "\" with " +
           std::to_string(o.bytes.size()) + " bytes";
}

// A successful call gives its bytes, a failed one nothing at all.
std::string c_well_formed(const c_outcome& o, const char* what) {
    if (o.code == LUMQ_OK ? o.null_output : (!o.null_output || !o.bytes.empty()))
        return std::string(what) + ": " + c_describe(o) + (o.null_output ? " and no buffer" : "");
    return "";
}

// A range from three bytes: the first line from two (all ones: near SIZE_MAX), the count from
// one (255: SIZE_MAX).
void range_of(const uint8_t* bytes, size_t& first, size_t& count) {
    first = bytes[0] + 256u * bytes[1];
    if (first == 0xffff) first = SIZE_MAX - 3;
    count = bytes[2] == 255 ? SIZE_MAX : bytes[2];
}

}  // namespace

std::string check_c_interface(const uint8_t* data, size_t size) {
    if (size < 7) return "";
    lumq_options options = LUMQ_OPTIONS_INIT;
    options.check = data[0] & 1;
    options.resubstitute = (data[0] >> 1) & 1;
    options.filter = ((data[0] >> 2) & 1) == 0;
    options.line_limit = static_cast<int8_t>(data[1]) * 3;
    options.threads = 1 + data[2] % 8;
    const int32_t other_threads = 1 + (data[2] >> 3) % 8;
    if ((data[0] & 0x08) != 0) options.reserved[(data[0] >> 4) % 8] = 1 + (data[0] >> 7);
    size_t first = 0, count = 0;
    range_of(data + 3, first, count);
    const size_t cap = data[6] == 255 ? SIZE_MAX : size_t{data[6]} * 37;
    const std::string text(reinterpret_cast<const char*>(data + 7), size - 7);

    lumq_report report{};
    const c_outcome made = c_call([&](char** output, size_t* output_size) {
        return lumq_compress(text.data(), text.size(), &options, output, output_size, &report,
                             nullptr, nullptr);
    });
    if (std::string wrong = c_well_formed(made, "lumq_compress"); !wrong.empty()) return wrong;
    if ((data[0] & 0x08) != 0) {
        if (made.code != LUMQ_ERROR_INVALID_ARGUMENT)
            return "lumq_compress with a reserved word set: " + c_describe(made);
    } else if (made.code != LUMQ_OK) {
        if (made.code != LUMQ_ERROR_INPUT_HOLDS_NUL || text.find('\0') == std::string::npos)
            return "lumq_compress: " + c_describe(made);
    } else {
        // The same bytes at another thread count.
        lumq_options others = options;
        others.threads = other_threads;
        const c_outcome again = c_call([&](char** output, size_t* output_size) {
            return lumq_compress(text.data(), text.size(), &others, output, output_size, nullptr,
                                 nullptr, nullptr);
        });
        if (again.code != LUMQ_OK || again.bytes != made.bytes)
            return "lumq_compress at " + std::to_string(other_threads) +
                   " threads: " + c_describe(again) + " where " + std::to_string(options.threads) +
                   " gave " + c_describe(made);
        const c_outcome expanded = c_call([&](char** output, size_t* output_size) {
            return lumq_expand(made.bytes.data(), made.bytes.size(), output, output_size);
        });
        if (expanded.code != LUMQ_OK ||
            expanded.bytes.size() != static_cast<size_t>(report.uncompressed_length))
            return "lumq_expand of a compression: " + c_describe(expanded) + " where " +
                   std::to_string(report.uncompressed_length) + " were compressed";
    }

    // The compressed file, or the text itself taken for one: the range, the cap and the whole
    // expansion must agree.
    for (const std::string* compressed : {&made.bytes, &text}) {
        const c_outcome whole = c_call([&](char** output, size_t* output_size) {
            return lumq_expand(compressed->data(), compressed->size(), output, output_size);
        });
        if (std::string wrong = c_well_formed(whole, "lumq_expand"); !wrong.empty()) return wrong;
        const c_outcome lines = c_call([&](char** output, size_t* output_size) {
            return lumq_expand_lines(compressed->data(), compressed->size(), first, count, output,
                                     output_size);
        });
        if (std::string wrong = c_well_formed(lines, "lumq_expand_lines"); !wrong.empty())
            return wrong;
        const c_outcome capped = c_call([&](char** output, size_t* output_size) {
            return lumq_expand_bounded(compressed->data(), compressed->size(), cap, output,
                                       output_size);
        });
        const c_outcome capped_lines = c_call([&](char** output, size_t* output_size) {
            return lumq_expand_lines_bounded(compressed->data(), compressed->size(), first, count,
                                             cap, output, output_size);
        });
        for (const c_outcome* bounded : {&capped, &capped_lines})
            if (std::string wrong = c_well_formed(*bounded, "bounded expansion"); !wrong.empty())
                return wrong;
        if (whole.code == LUMQ_OK) {
            const std::string wanted = lines_of(whole.bytes, first, count).first;
            if (lines.code != LUMQ_OK || lines.bytes != wanted)
                return "lumq_expand_lines: " + c_describe(lines) + " where the lines of the " +
                       "whole expansion are " + std::to_string(wanted.size()) + " bytes";
            const auto expect_capped = [&](const c_outcome& got, const std::string& full,
                                           const char* what) -> std::string {
                const bool fits = full.size() <= cap;
                if (fits ? got.code != LUMQ_OK || got.bytes != full
                         : got.code != LUMQ_ERROR_EXPANSION_LIMIT)
                    return std::string(what) + " capped at " + std::to_string(cap) + ": " +
                           c_describe(got) + " for " + std::to_string(full.size()) + " bytes";
                return "";
            };
            if (std::string wrong = expect_capped(capped, whole.bytes, "lumq_expand_bounded");
                !wrong.empty())
                return wrong;
            if (std::string wrong =
                    expect_capped(capped_lines, wanted, "lumq_expand_lines_bounded");
                !wrong.empty())
                return wrong;
        } else {
            // A failure of the whole is the capped call's too, unless the cap comes first.
            if (capped.code != whole.code &&
                !(capped.code == LUMQ_ERROR_EXPANSION_LIMIT && cap < SIZE_MAX))
                return "lumq_expand_bounded: " + c_describe(capped) + " where lumq_expand gave " +
                       c_describe(whole);
            if (first == 0 && count == SIZE_MAX && lines.code != whole.code)
                return "lumq_expand_lines of every line: " + c_describe(lines) +
                       " where lumq_expand gave " + c_describe(whole);
        }
    }
    return "";
}

}  // namespace lumq
