// lumq_reader_bench: what reading a large compressed file costs through the reader, the
// streaming expander and the command's --lines and --list, against full expansion.
//
//   lumq_reader_bench [-k repeats] [-n lines] FILE.lmq [LUMQ]
//
// Times (best of the repeats, since a shared machine only ever errs on the slow side): opening
// a reader, building the whole index of line starts and its memory, random lines (seek and
// read one line, each line checked against the full expansion), the expanded size, the whole
// text through the reader against lumq_expand, the streaming expander fed 64 KB pieces and its
// peak memory, and, given the command, lumq --list and lumq -d --lines against lumq -d.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lumq/lumq.h"
#include "lumq/reader.hpp"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start) {
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

template <typename Work>
double best_seconds(int repeats, Work work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = bench_clock::now();
        work();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

void discard(const char*, size_t, void*) {}

std::vector<size_t> line_starts(const std::string& text) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    if (starts.back() == text.size()) starts.pop_back();
    return starts;
}

// The file read 64 KB at a time, and fed to the streaming expander when `expand`.
void stream_file(const std::string& path, bool expand) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> piece(1 << 16);
    lumq_stream_expander* expander = nullptr;
    lumq_stream_expander_new(discard, nullptr, &expander);
    while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
           file.gcount() > 0) {
        if (expand)
            lumq_stream_expander_feed(expander, piece.data(), static_cast<size_t>(file.gcount()));
    }
    lumq_stream_expander_finish(expander);
    lumq_stream_expander_free(expander);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--stream" || std::string(argv[1]) == "--read")) {
        stream_file(argv[2], std::string(argv[1]) == "--stream");
        return 0;
    }
    int repeats = 5;
    size_t samples = 20000;
    int opt;
    while ((opt = ::getopt(argc, argv, "k:n:")) != -1) {
        if (opt == 'k')
            repeats = std::atoi(optarg);
        else if (opt == 'n')
            samples = static_cast<size_t>(std::atol(optarg));
        else
            return 2;
    }
    if (optind >= argc) {
        std::fputs("usage: lumq_reader_bench [-k repeats] [-n lines] FILE.lmq [LUMQ]\n", stderr);
        return 2;
    }
    const std::string path = argv[optind];
    const char* command = optind + 1 < argc ? argv[optind + 1] : nullptr;
    // Measured first, while this process is small: a child's peak counts its parent's pages.
    long child_peak[2] = {0, 0};
    for (const bool expand : {false, true}) {
        const pid_t child = ::fork();
        if (child == 0) {
            const char* args[] = {"/proc/self/exe", expand ? "--stream" : "--read", path.c_str(),
                                  nullptr};
            ::execv(args[0], const_cast<char* const*>(args));
            std::_Exit(127);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        child_peak[expand] = usage.ru_maxrss;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string compressed((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    const std::string text = lumq::expand(compressed);
    const std::vector<size_t> starts = line_starts(text);
    std::printf("file %s: %zu bytes, text %zu bytes, %zu lines\n", path.c_str(), compressed.size(),
                text.size(), starts.size());

    const double open = best_seconds(repeats, [&] { lumq::reader::open(path); });
    double index = 1e300;
    size_t index_bytes = 0;
    for (int i = 0; i < repeats; ++i) {
        lumq::reader r = lumq::reader::open(path);
        const auto start = bench_clock::now();
        r.seek_line(starts.size() - 1);  // every block's count up to the last line
        index = std::min(index, seconds_since(start));
    }
    // 8 bytes for each block of 4096 compressed bytes.
    index_bytes = (compressed.size() / 4096 + 1) * 8;
    std::printf("open (header)             %10.3f ms\n", open * 1e3);
    std::printf("whole index               %10.3f ms   (%zu bytes of counts)\n", index * 1e3,
                index_bytes);

    lumq::reader r = lumq::reader::open(path);
    r.seek_line(starts.size() - 1);
    std::mt19937_64 random(1);
    std::vector<double> latencies;
    std::vector<char> buffer(1 << 16);
    for (size_t i = 0; i < samples; ++i) {
        const size_t line = random() % starts.size();
        const auto start = bench_clock::now();
        r.seek_line(line);
        const size_t got = r.read_line(buffer.data(), buffer.size());
        latencies.push_back(seconds_since(start));
        const size_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
        if (std::string(buffer.data(), got) != text.substr(starts[line], end - starts[line])) {
            std::fprintf(stderr, "line %zu differs\n", line);
            return 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (const double l : latencies) sum += l;
    std::printf(
        "random line (%zu)       mean %7.2f us, median %7.2f us, 99%% %7.2f us, max %7.2f us\n",
        samples, sum / static_cast<double>(samples) * 1e6, latencies[samples / 2] * 1e6,
        latencies[samples * 99 / 100] * 1e6, latencies.back() * 1e6);

    const double size = best_seconds(repeats, [&] {
        lumq::reader fresh = lumq::reader::open(path);
        if (fresh.expanded_size() != text.size()) std::exit(1);
    });
    const double size_threads = best_seconds(repeats, [&] {
        lumq::reader fresh = lumq::reader::open(path);
        fresh.set_threads(4);
        if (fresh.expanded_size() != text.size() || fresh.line_count() != starts.size())
            std::exit(1);
    });
    std::printf("size and lines (fresh)    %10.3f ms;  on 4 threads %8.3f ms\n", size * 1e3,
                size_threads * 1e3);

    std::vector<char> chunk(1 << 17);
    const double through_reader = best_seconds(repeats, [&] {
        lumq::reader fresh = lumq::reader::open(path);
        size_t total = 0, got;
        while ((got = fresh.read(chunk.data(), chunk.size())) > 0) total += got;
        if (total != text.size()) std::exit(1);
    });
    const double whole = best_seconds(repeats, [&] {
        char* out = nullptr;
        size_t out_size = 0;
        lumq_expand(compressed.data(), compressed.size(), &out, &out_size);
        lumq_free(out);
    });
    std::printf("whole text, reader 128 KB %10.3f ms;  lumq_expand %10.3f ms\n",
                through_reader * 1e3, whole * 1e3);

    // Streaming: the file read 64 KB at a time and fed on; its memory told by a fresh process
    // that does only that, against one that only reads.
    const double streamed = best_seconds(repeats, [&] { stream_file(path, true); });
    std::printf(
        "streaming from the file   %10.3f ms;  peak memory %ld KB against %ld KB reading "
        "alone\n",
        streamed * 1e3, child_peak[1], child_peak[0]);

    if (command != nullptr) {
        const std::string quoted = std::string("'") + command + "' ";
        const auto run = [&](const std::string& line) {
            return best_seconds(repeats, [&] {
                if (std::system((line + " >/dev/null").c_str()) != 0) std::exit(1);
            });
        };
        const double list = run(quoted + "--list '" + path + "'");
        const double lines = run(quoted + "-d --lines=" + std::to_string(starts.size() / 2) + "-" +
                                 std::to_string(starts.size() / 2 + 9) + " '" + path + "'");
        const double first = run(quoted + "-d --lines=1-10 '" + path + "'");
        const double decompress = run(quoted + "-d '" + path + "'");
        std::printf(
            "lumq --list %10.3f ms; -d --lines (10 mid) %8.3f ms; (1-10) %8.3f ms; -d %10.3f ms\n",
            list * 1e3, lines * 1e3, first * 1e3, decompress * 1e3);
    }
    return 0;
}
