// lumq: the interface for programs that embed the compressor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "counters.h"
#include "fatal.h"
#include "settings.h"

namespace lumq {

using failure = ::lumq_failure;

struct compress_report {
    int32_t original_size = 0;        // characters the input delivered
    int32_t uncompressed_length = 0;  // length of the prepared text
    int32_t compressed_length = 0;    // length of the compressed text, header not counted
    int32_t steps = 0;                // compression steps run
    counters totals;                  // what this call added
};

// Compresses `input` as the command does a file's contents (carriage returns dropped, a
// Ctrl-Z ends it) and returns the bytes of the compressed file. Progress goes to standard
// output unless options.quiet. Throws lumq::failure.
std::string compress(std::string_view input, const settings& options,
                     compress_report* report = nullptr);

// Expands the bytes of a compressed file back into its text. Throws lumq::failure.
std::string expand(std::string_view compressed);

}  // namespace lumq
