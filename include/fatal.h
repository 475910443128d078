// fatal: the one way the library reports a failure it cannot handle.
#pragma once
#include <stdexcept>
#include <string>

// Carries the message of a failure up to the entry, which alone decides how the process ends.
// `not_compressed` marks the decompressor's refusal of a file that lacks the magic line: the
// entry prints that one on standard output, without the "abandoned" prefix.
class lumq_failure : public std::runtime_error {
public:
    explicit lumq_failure(const std::string& message, bool not_compressed = false)
        : std::runtime_error(message), not_compressed_(not_compressed) {}
    bool not_compressed() const { return not_compressed_; }

private:
    bool not_compressed_;
};

// Never returns: throws lumq_failure with the message.
[[noreturn]] void fatal(const char* message);
