// lumq_lines_bench: times the expansion of a few lines of a large compressed file against the
// expansion of all of it.
//
// The texts named (by default some of the repository's own) are repeated and cut to whole lines
// to make a text of the size asked for, which is compressed once without the filter, so its lines
// are those of the texts. Then, for lines at several depths, lumq::expand_lines is timed against
// the plain way of reaching them, lumq::expand and a cut. Every figure is the best of several runs,
// since a shared machine's times only ever err on the slow side; every range is checked against the
// cut.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumq/lumq.hpp"

namespace lumq {

namespace {

using bench_clock = std::chrono::steady_clock;

struct bench_options {
    int repeats = 5;
    double megabytes = 100;
    std::vector<std::string> files;
};

void print_usage() {
    std::fputs(
        "usage: lumq_lines_bench [-k repeats] [-m megabytes] [file...]\n"
        "   -k repeats    best of this many runs (default 5)\n"
        "   -m megabytes  size of the text made from the files (default 100)\n"
        "   file...       the texts to repeat (default: the repository's sample, README and "
        "manual)\n",
        stderr);
}

bool read_file(const std::string& name, std::string& contents) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

template <typename Work>
double best_seconds(int repeats, Work work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = bench_clock::now();
        work();
        const std::chrono::duration<double> taken = bench_clock::now() - start;
        best = std::min(best, taken.count());
    }
    return best;
}

// The plain way: the lines cut out of the whole text.
std::string cut_lines(const std::string& text, size_t first, size_t count) {
    size_t begin = 0;
    for (size_t line = 0; line < first && begin < text.size(); ++line) {
        const size_t line_feed = text.find('\n', begin);
        begin = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    size_t end = begin;
    for (size_t taken = 0; taken < count && end < text.size(); ++taken) {
        const size_t line_feed = text.find('\n', end);
        end = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    return text.substr(begin, end - begin);
}

int run(const bench_options& bench) {
    std::string piece;
    for (const std::string& name : bench.files) {
        std::string contents;
        if (!read_file(name, contents)) {
            std::fprintf(stderr, "lumq_lines_bench: cannot read %s\n", name.c_str());
            return 1;
        }
        piece += contents;
        if (!piece.empty() && piece.back() != '\n') piece += '\n';
    }
    if (piece.empty()) {
        std::fputs("lumq_lines_bench: the texts are empty\n", stderr);
        return 1;
    }
    const auto wanted = static_cast<size_t>(bench.megabytes * 1e6);
    std::string text;
    text.reserve(wanted + piece.size());
    while (text.size() < wanted) text += piece;
    // Cut back to whole lines at the size asked for.
    const size_t last_line_feed = text.rfind('\n', wanted - 1);
    if (last_line_feed != std::string::npos) text.resize(last_line_feed + 1);

    settings options;
    options.filter = false;
    const auto compress_start = bench_clock::now();
    const std::string compressed = compress(text, options);
    const std::chrono::duration<double> compress_time = bench_clock::now() - compress_start;
    const std::string expanded = expand(compressed);
    if (expanded != text) {
        std::fputs("lumq_lines_bench: the round trip lost the text\n", stderr);
        return 1;
    }
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    std::printf("text: %.1f MB, %zu lines; compressed file: %.1f MB (compressed in %.1f s)\n",
                text.size() / 1e6, lines, compressed.size() / 1e6, compress_time.count());

    size_t sink = 0;
    const double full = best_seconds(bench.repeats, [&] { sink += expand(compressed).size(); });
    std::printf("full expansion: %.4f s (%.0f MB/s of text)\n\n", full, text.size() / 1e6 / full);

    std::puts("| lines | expand_lines s | expand + cut s | expand_lines / expand + cut |");
    std::puts("|---|--:|--:|--:|");
    struct range {
        size_t first;
        size_t count;
    };
    const range ranges[] = {{0, 1},         {1000, 1},      {100000, 1}, {100000, 100},
                            {lines / 2, 1}, {lines - 1, 1}, {lines, 1}};
    for (const range& r : ranges) {
        const std::string expected = cut_lines(expanded, r.first, r.count);
        if (expand_lines(compressed, r.first, r.count) != expected) {
            std::fprintf(stderr, "lumq_lines_bench: lines %zu + %zu differ\n", r.first, r.count);
            return 1;
        }
        const double seconds = best_seconds(
            bench.repeats, [&] { sink += expand_lines(compressed, r.first, r.count).size(); });
        const double plain = best_seconds(
            bench.repeats, [&] { sink += cut_lines(expand(compressed), r.first, r.count).size(); });
        std::printf("| %zu + %zu | %.6f | %.4f | %.4f |\n", r.first, r.count, seconds, plain,
                    seconds / plain);
    }
    return sink == 0 ? 1 : 0;
}

}  // namespace

}  // namespace lumq

int main(int argc, char* argv[]) {
    lumq::bench_options bench;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
            bench.repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            bench.megabytes = std::max(0.001, std::atof(argv[++i]));
        } else if (argv[i][0] == '-') {
            lumq::print_usage();
            return 2;
        } else {
            bench.files.emplace_back(argv[i]);
        }
    }
    if (bench.files.empty())
        for (const char* path : {"/samples/sample.txt", "/README.md", "/doc/lumq.1"})
            bench.files.push_back(std::string(LUMQ_SOURCE_DIR) + path);
    return lumq::run(bench);
}
