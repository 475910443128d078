// lumq_compressor_bench: many small texts compressed through one lumq_compressor against as many
// lumq_compress calls.
//
// The texts are pieces of the texts named (by default some of the repository's own), each of the
// size asked for, cut at places spread over them. Each way compresses every piece once per run;
// a figure is the best of several runs, since a shared machine's times only ever err on the slow
// side. Every piece's bytes are checked to be the same both ways.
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

#include "lumq/lumq.h"

namespace {

using bench_clock = std::chrono::steady_clock;

// Settings for one run. parse lets no value below 1 into the numeric fields, and main relies on
// that when it divides by count and takes a remainder based on size.
struct bench_options {
    int repeats = 5;
    int count = 10000;
    size_t size = 1024;
    int threads = 1;
    bool resubstitute = false;
    bool filter = true;
    // Skips the lumq_compress runs and the comparison with them, so the count of differing texts
    // stays 0.
    bool object_only = false;
    std::vector<std::string> files;
};

void print_usage() {
    std::fputs(
        "usage: lumq_compressor_bench [-k repeats] [-c count] [-s bytes] [-t threads] [-r] [-n] "
        "[-o]\n"
        "                             [file...]\n"
        "   -k repeats  best of this many runs (default 5)\n"
        "   -c count    texts per run (default 10000)\n"
        "   -s bytes    size of each text (default 1024)\n"
        "   -t threads  the threads option (default 1)\n"
        "   -r          resubstitution on\n"
        "   -n          the filter off\n"
        "   -o          the object alone (for a profile): no calls, no comparison\n"
        "   file...     the texts to cut (default: the repository's sample, README and manual)\n",
        stderr);
}

// Reads options up to the first argument that is not one. A lone "-" also ends them and is then
// taken as a file name. False makes main print the usage and exit with 2.
bool parse(int argc, char** argv, bench_options& options) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const char flag = argv[i][1];
        if (flag == 'r') {
            options.resubstitute = true;
            continue;
        }
        if (flag == 'n') {
            options.filter = false;
            continue;
        }
        if (flag == 'o') {
            options.object_only = true;
            continue;
        }
        // Flags without a value have already continued the loop, so whatever gets here needs
        // another argument. An unknown letter takes one too before the switch refuses it.
        if (i + 1 >= argc) return false;
        const long value = std::strtol(argv[++i], nullptr, 10);
        // strtol yields 0 for a word with no leading number, so this turns away "abc" as well as 0
        // and negatives.
        if (value < 1) return false;
        switch (flag) {
        case 'k': options.repeats = static_cast<int>(value); break;
        case 'c': options.count = static_cast<int>(value); break;
        case 's': options.size = static_cast<size_t>(value); break;
        case 't': options.threads = static_cast<int>(value); break;
        default: return false;
        }
    }
    for (; i < argc; ++i) options.files.emplace_back(argv[i]);
    if (options.files.empty())
        for (const char* name : {"samples/sample.txt", "README.md", "doc/lumq.1"})
            options.files.push_back(std::string(LUMQ_SOURCE_DIR) + "/" + name);
    return true;
}

// Ends the process with status 1 when the file cannot be opened, so the caller has no error to
// check.
std::string read_all(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "lumq_compressor_bench: cannot read %s\n", name.c_str());
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double seconds_since(bench_clock::time_point start) {
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    bench_options options;
    if (!parse(argc, argv, options)) {
        print_usage();
        return 2;
    }
    std::string source;
    // The texts are joined with nothing between them, so a piece may run from the end of one into
    // the start of the next.
    for (const std::string& name : options.files) source += read_all(name);
    while (source.size() < 2 * options.size) source += source;
    // Pieces start at places spread by a step prime to the source's length.
    std::vector<std::string> pieces;
    // The doubling above leaves at least two sizes of source, so room is never 0 and a start below
    // it always has a full piece after it. With 10000 bytes of source and pieces of 1024, room is
    // 8976; piece 2 starts at 15838 % 8976 = 6862 and ends at 7886.
    const size_t room = source.size() - options.size;
    for (int i = 0; i < options.count; ++i)
        pieces.push_back(source.substr((static_cast<size_t>(i) * 7919) % room, options.size));

    // Both ways are given these same options; otherwise their bytes could not be compared.
    lumq_options chosen = LUMQ_OPTIONS_INIT;
    chosen.threads = options.threads;
    chosen.resubstitute = options.resubstitute ? 1 : 0;
    chosen.filter = options.filter ? 1 : 0;

    // Holds the result of each separate call, by piece index, for the comparison in the second
    // loop.
    std::vector<std::string> alone(pieces.size());
    double best_calls = 1e30;
    for (int run = 0; run < (options.object_only ? 0 : options.repeats); ++run) {
        const auto start = bench_clock::now();
        for (size_t i = 0; i < pieces.size(); ++i) {
            char* output = nullptr;
            size_t size = 0;
            if (lumq_compress(pieces[i].data(), pieces[i].size(), &chosen, &output, &size, nullptr,
                              nullptr, nullptr) != LUMQ_OK)
                return 1;
            // Copied before the block is freed, and in the first run only, so later runs time just
            // the call and the free.
            if (run == 0) alone[i].assign(output, size);
            lumq_free(output);
        }
        best_calls = std::min(best_calls, seconds_since(start));
    }

    // Made once, outside the timed spans, and reused for every piece of every run.
    lumq_compressor* compressor = nullptr;
    if (lumq_compressor_new(&compressor) != LUMQ_OK) return 1;
    // All pieces have the same size, so one block of the bound for that size serves them all and
    // the loop allocates no output.
    std::vector<char> block(lumq_compress_bound(options.size));
    double best_object = 1e30;
    size_t differing = 0;
    for (int run = 0; run < options.repeats; ++run) {
        const auto start = bench_clock::now();
        for (size_t i = 0; i < pieces.size(); ++i) {
            size_t size = 0;
            if (lumq_compressor_compress_into(compressor, pieces[i].data(), pieces[i].size(),
                                              &chosen, block.data(), block.size(), &size, nullptr,
                                              nullptr, nullptr) != LUMQ_OK)
                return 1;
            // Compared at once because the next call overwrites the block. The view checks length
            // and bytes without a copy.
            if (run == 0 && !options.object_only &&
                alone[i] != std::string_view(block.data(), size))
                ++differing;
        }
        best_object = std::min(best_object, seconds_since(start));
    }
    lumq_compressor_free(compressor);

    std::printf("%d texts of %zu bytes, threads %d%s%s, best of %d\n", options.count, options.size,
                options.threads, options.resubstitute ? ", -r" : "", options.filter ? "" : ", -n",
                options.repeats);
    // Seconds for a whole run become microseconds per text: 0.5 s over 10000 texts prints as 50.0
    // us.
    std::printf("  separate lumq_compress calls: %.3f s (%.1f us a text)\n", best_calls,
                best_calls * 1e6 / options.count);
    std::printf("  one lumq_compressor:          %.3f s (%.1f us a text)\n", best_object,
                best_object * 1e6 / options.count);
    // Above 1 means the reused object was faster: 0.6 s against 0.4 s prints 1.50x.
    std::printf("  speed-up: %.2fx; texts whose bytes differ: %zu\n", best_calls / best_object,
                differing);
    // A single differing text makes the exit status 1, so a script can use the run as a check.
    return differing == 0 ? 0 : 1;
}
