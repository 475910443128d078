// fuzz_checks: the properties the fuzzers look for, shared with the test that replays their
// corpora, so a saved input fails the same way in both. Each check returns an empty string
// when the input passes, otherwise a description of the first difference found.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lumq {

// The decompressor against a naive expansion written from the format's rules: output written
// before a failure, the failure's message and its not-compressed mark must all agree.
std::string check_expansion(const uint8_t* data, size_t size);

// Three bytes choose a range of lines (the first line from the first two, the count from the
// third, 255 meaning all), the rest is a compressed file: the range through the C++ and the C
// interface must be those lines of the naive expansion, and where that fails the range must
// fail alike unless it lies wholly within the complete lines written before the failure.
std::string check_line_access(const uint8_t* data, size_t size);

struct engine_state;

// What the round trip keeps from one input to the next: the engine's tables, which are large,
// made once and begun afresh for each text, as the command does for each file.
struct round_trip_workspace {
    round_trip_workspace();
    ~round_trip_workspace();
    std::unique_ptr<engine_state> engine;
};

// Settings drawn from the first two bytes, the rest compressed twice and expanded: the two
// compressions must be identical and the expansion must give back the prepared text, as the
// plain model of the preparation makes it. The first form starts from a fresh workspace.
std::string check_round_trip(const uint8_t* data, size_t size);
std::string check_round_trip(const uint8_t* data, size_t size, round_trip_workspace& workspace);

// What the long-text check keeps from one input to the next: an engine state for each thread
// count it compares, made once and begun afresh for each text, as in the round trip.
struct paths_workspace {
    paths_workspace();
    ~paths_workspace();
    std::unique_ptr<engine_state> engines[4];  // for 1, 2, 3 and 8 threads
};

// Five bytes of recipe (settings, line length, the text's length, runs and line breaks, how
// often the pieces come in order), then pieces separated by NUL bytes (a vocabulary of English
// words where there are none), grown by a generator seeded from the whole input into a text of
// 16 to 306 KB: long enough for the step's vector chunks and threaded stretches. Its
// compression must give the same bytes and progress lines at 1, 2, 3 and 8 threads at the widest
// vector level, and at each narrower level at a thread count drawn from the input; the literal
// engine's too where the prepared text is short. Expanding must give the library's prepared
// text (the model's, where the text is short), in memory and from a file shared out among 1, 2,
// 3 and 8 threads, at every vector level.
std::string check_paths(const uint8_t* data, size_t size);
std::string check_paths(const uint8_t* data, size_t size, paths_workspace& workspace);

// The input split at NUL bytes into argument words after "lumq": the option scan must agree
// with a naive scan of the same words, or fail with "error in option parsing" where that does.
std::string check_option_scan(const uint8_t* data, size_t size);

// The C interface: options, reserved words and two thread counts from the first three bytes, a
// range of lines from the next three (up to SIZE_MAX) and a cap on the expansion from the
// seventh; the rest is compressed at both thread counts (the same bytes, or the failure a NUL
// or a reserved word must give) and expanded whole, by lines and under the cap, which must agree
// with each other; the rest is also taken for a compressed file itself, with the same checks.
std::string check_c_interface(const uint8_t* data, size_t size);

}  // namespace lumq
