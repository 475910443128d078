// text_expander: compressed text turned back into plain text through the header's definitions.
#pragma once
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "byte_sink.h"
#include "fatal.h"

namespace lumq {

constexpr size_t EXPANDER_OUTPUT_BUFFER = 1 << 17;
constexpr size_t EXPANDER_PAD = 16;

// Expands through a table of padded expansions into a large output buffer that goes out in one
// write per buffer. A NUL in the text is fatal "corrupt compressed file", after the text
// before it has been written.
class text_expander {
public:
    text_expander(const std::array<std::string, 256>& definitions, byte_sink& sink)
        : sink_(sink), output_(new unsigned char[EXPANDER_OUTPUT_BUFFER + EXPANDER_PAD]) {
        for (unsigned v = 1; v < 256; ++v) {
            const std::string& value = definitions[v];
            lengths_[v] = value.size();
            if (value.size() > EXPANDER_PAD) {
                all_short_ = false;
                long_values_[v] = &value;
            } else {
                std::memcpy(padded_[v].data(), value.data(), value.size());
            }
        }
    }

    ~text_expander() = default;

    void expand(const unsigned char* bytes, size_t count) {
        const void* nul = std::memchr(bytes, 0, count);
        const size_t usable =
            nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes) : count;
        if (all_short_)
            expand_short(bytes, usable);
        else
            expand_any(bytes, usable);
        if (nul) {
            flush();
            fatal("corrupt compressed file");
        }
    }

    void flush() {
        if (fill_ > 0) sink_.write(output_.get(), fill_);
        fill_ = 0;
    }

private:
    void expand_short(const unsigned char* bytes, size_t count) {
        unsigned char* out = output_.get();
        size_t fill = fill_;
        size_t i = 0;
        while (i < count) {
            // Each byte adds at most EXPANDER_PAD bytes, so this many fit before the buffer is
            // full.
            size_t batch = (EXPANDER_OUTPUT_BUFFER - fill) / EXPANDER_PAD;
            if (batch == 0) {
                fill_ = fill;
                flush();
                fill = 0;
                continue;
            }
            if (batch > count - i) batch = count - i;
            for (const size_t end = i + batch; i < end; ++i) {
                const unsigned char byte = bytes[i];
                std::memcpy(out + fill, padded_[byte].data(), EXPANDER_PAD);
                fill += lengths_[byte];
            }
        }
        fill_ = fill;
    }

    void expand_any(const unsigned char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const unsigned char byte = bytes[i];
            const size_t length = lengths_[byte];
            if (length <= EXPANDER_PAD) {
                if (fill_ + EXPANDER_PAD > EXPANDER_OUTPUT_BUFFER) flush();
                std::memcpy(output_.get() + fill_, padded_[byte].data(), EXPANDER_PAD);
                fill_ += length;
            } else {
                flush();
                sink_.write(long_values_[byte]->data(), length);
            }
        }
    }

    byte_sink& sink_;
    std::unique_ptr<unsigned char[]> output_;
    size_t fill_ = 0;
    std::array<std::array<unsigned char, EXPANDER_PAD>, 256> padded_{};
    std::array<size_t, 256> lengths_{};
    std::array<const std::string*, 256> long_values_{};
    bool all_short_ = true;
};

}  // namespace lumq
