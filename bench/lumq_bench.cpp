// lumq_bench: times compression, expansion and text preparation of whole files in memory.
//
// For each file it prints one Markdown table row. Every figure is the best of several runs,
// since a shared machine's times only ever err on the slow side. Each round trip is checked:
// the expanded text must equal what compression started from, which under -n is the input
// read as text (carriage returns dropped, a Ctrl-Z ends it) and otherwise the prepared text.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cleanups.h"
#include "compress_file.h"
#include "compress_text.h"
#include "entry.h"
#include "load_text.h"
#include "lumq/lumq.hpp"
#include "option_scanner.h"
#include "prepare_text.h"
#include "reflow.h"
#include "replace_all.h"

namespace lumq {

namespace {

struct bench_options {
    settings options;
    int repeats = 3;
};

void print_usage() {
    std::fputs(
        "usage: lumq_bench [-n] [-r] [-l n] [-k repeats] file...\n"
        "   -n          compress without the text filter\n"
        "   -r          resubstitute codes that save less than the top pair\n"
        "   -l n        line limit for the reflow (40 to 250)\n"
        "   -k repeats  best of this many runs (default 3)\n",
        stderr);
}

bool read_file(const char* name, std::string& contents) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// What compression starts from without the filter: the input as text mode reads it.
std::string read_as_text(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (const char byte : input) {
        if (byte == 26) break;
        if (byte != 13) text.push_back(byte);
    }
    return text;
}

// What compression starts from with the filter on: the text after every preparation stage.
// Only prepare_text is timed: each run loads the input into a fresh block first, as the
// command does before it prepares.
std::string prepare(std::string_view input, const settings& options, double& seconds) {
    text_buffer text;
    progress_sink silent;
    load_text_from_memory(input, text, silent);
    const auto start = std::chrono::steady_clock::now();
    prepare_text(text, options, silent);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::string(reinterpret_cast<const char*>(text.bytes()),
                       static_cast<size_t>(text.length));
}

template <typename Work>
double best_seconds(int repeats, Work&& work) {
    double best = 0;
    for (int run = 0; run < repeats; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (run == 0 || elapsed.count() < best) best = elapsed.count();
    }
    return best;
}

double megabytes_per_second(size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

// The process's peak resident set so far, in MiB; Linux reports ru_maxrss in KiB.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Returns false when the round trip failed.
bool bench_file(const char* name, const bench_options& bench) {
    std::string input;
    if (!read_file(name, input)) {
        std::fprintf(stderr, "lumq_bench: cannot read %s\n", name);
        return false;
    }

    const settings& options = bench.options;
    std::string expected;
    double prepare_seconds = 0;
    if (options.filter) {
        for (int run = 0; run < bench.repeats; ++run) {
            double seconds = 0;
            expected = prepare(input, options, seconds);
            if (run == 0 || seconds < prepare_seconds) prepare_seconds = seconds;
        }
    } else {
        expected = read_as_text(input);
    }

    std::string compressed;
    lumq::compress_report report;
    const double compress_seconds = best_seconds(bench.repeats, [&] {
        report = lumq::compress_report{};
        compressed = lumq::compress(input, options, &report);
    });
    std::string expanded;
    const double expand_seconds =
        best_seconds(bench.repeats, [&] { expanded = lumq::expand(compressed); });

    const bool round_trip =
        expanded == expected && report.uncompressed_length == static_cast<int64_t>(expected.size());
    const double ratio =
        input.empty() ? 0.0
                      : static_cast<double>(compressed.size()) / static_cast<double>(input.size());
    char prepare_rate[32] = "-";
    if (options.filter) {
        std::snprintf(prepare_rate, sizeof prepare_rate, "%.1f",
                      megabytes_per_second(input.size(), prepare_seconds));
    }
    std::printf("| %s | %zu | %zu | %zu | %.3f | %.2f | %.1f | %s | %d | %.1f | %s |\n",
                base_name(name), input.size(), expected.size(), compressed.size(), ratio,
                megabytes_per_second(input.size(), compress_seconds),
                megabytes_per_second(expanded.size(), expand_seconds), prepare_rate, report.steps,
                peak_rss_mib(), round_trip ? "ok" : "MISMATCH");
    std::fflush(stdout);
    if (!round_trip) {
        std::fprintf(stderr, "lumq_bench: %s: expanded %zu bytes, expected %zu\n", name,
                     expanded.size(), expected.size());
    }
    return round_trip;
}

int run_bench(int argc, char* argv[]) {
    bench_options bench;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
        const std::string_view word = argv[arg];
        if (word == "--") {
            ++arg;
            break;
        } else if (word == "-n") {
            bench.options.filter = false;
        } else if (word == "-r") {
            bench.options.resubstitute = true;
        } else if ((word == "-l" || word == "-k") && arg + 1 < argc) {
            if (word == "-l") {
                const line_limit_choice limit = choose_line_limit(argv[++arg]);
                if (limit.reset_message != nullptr)
                    std::fprintf(stderr, "%s\n", limit.reset_message);
                bench.options.line_limit = limit.value;
            } else {
                bench.repeats = std::max(1, std::atoi(argv[++arg]));
            }
        } else {
            print_usage();
            return 2;
        }
    }
    if (arg == argc) {
        print_usage();
        return 2;
    }
    bench.options.quiet = true;

    std::printf(
        "best of %d, %s%s, line limit %d; MB/s are of input bytes (expand: of output);\n"
        "start text: what compression starts from, %s\n\n",
        bench.repeats, bench.options.filter ? "filter on" : "filter off (-n)",
        bench.options.resubstitute ? ", -r" : "", bench.options.line_limit,
        bench.options.filter ? "the prepared text" : "the file as text mode reads it");
    std::printf(
        "| file | bytes | start text | compressed | ratio | compress MB/s | expand MB/s "
        "| prepare MB/s | steps | process peak RSS MiB | round trip |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|\n");
    bool all_ok = true;
    for (; arg < argc; ++arg) {
        try {
            if (!bench_file(argv[arg], bench)) all_ok = false;
        } catch (const lumq::failure& failure) {
            std::fprintf(stderr, "lumq_bench: %s: %s\n", argv[arg], failure.what());
            all_ok = false;
        }
    }
    return all_ok ? 0 : 1;
}

}  // namespace

}  // namespace lumq

int main(int argc, char* argv[]) { return lumq::run_bench(argc, argv); }
