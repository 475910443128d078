// round_trip: compresses a text in memory with the lumq library, expands it back and checks
// that the two agree, expands two lines alone; then shows how a failure reaches the caller.
#include <lumq/lumq.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

// A program's own names beside the library's: lumq keeps all of its own inside namespace lumq,
// so neither clashes nor gets called in its place.
struct settings {
    bool verbose = false;
};

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "round_trip: %s\n", message);
    std::exit(1);
}

int main() {
    std::string text;
    for (int line = 1; line <= 40; ++line)
        text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\n";

    lumq::settings options;
    options.filter = false;  // keep the text exactly as given: no normalisation

    try {
        lumq::compress_report report;
        const std::string compressed = lumq::compress(text, options, &report);
        const std::string expanded = lumq::expand(compressed);
        std::printf("text:            %zu bytes\n", text.size());
        std::printf("compressed file: %zu bytes (%d of them text, %d codes made)\n",
                    compressed.size(), report.compressed_length, report.totals.codes_made);
        if (expanded != text) {
            std::fprintf(stderr, "round_trip: the expanded text differs from the original\n");
            return 1;
        }
        std::printf("expanded:        identical to the text\n");
        // Lines count from 0; those before the range are passed over, not expanded.
        std::printf("lines 25 to 26:  %s", lumq::expand_lines(compressed, 25, 2).c_str());
    } catch (const lumq::failure& failure) {
        std::fprintf(stderr, "round_trip: %s\n", failure.what());
        return 1;
    }

    const settings own;
    if (own.verbose) fatal("unreachable");

    // Anything that is not a compressed file is refused with lumq::failure, never through the
    // program's own fatal().
    try {
        lumq::expand("just some words\n");
        std::fprintf(stderr, "round_trip: plain text was accepted as compressed\n");
        return 1;
    } catch (const lumq::failure& failure) {
        std::printf("plain text:      refused (%s)\n", failure.what());
    }
    return 0;
}
