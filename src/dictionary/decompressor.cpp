// decompressor: the header of 256 definition lines, then the text expanded through them.
//
// The reader streams: it takes the input a chunk at a time, so a file of any size decompresses
// in fixed memory, and expands the text through a table of padded expansions into a large
// output buffer that goes out in one write per buffer.
#include "decompressor.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "byte_values.h"
#include "fatal.h"

namespace lumq {

namespace {

constexpr size_t INPUT_CHUNK = 1 << 16;
constexpr size_t OUTPUT_BUFFER = 1 << 17;
constexpr size_t PAD = 16;

class header_parser {
public:
    // Consumes header bytes from `bytes`; returns how many were used. done() once the 255th
    // definition line has ended.
    size_t take(const unsigned char* bytes, size_t count) {
        size_t used = 0;
        while (used < count && !done()) {
            const unsigned char* start = bytes + used;
            const void* newline = std::memchr(start, '\n', count - used);
            const size_t piece =
                newline ? static_cast<size_t>(static_cast<const unsigned char*>(newline) - start)
                        : count - used;
            append(start, piece);
            used += piece;
            if (newline) {
                ++used;
                end_line();
            }
        }
        return used;
    }

    // Called at the end of the input before the header was complete.
    [[noreturn]] void fail_at_end() const {
        if (line_ == 0) throw failure("not a compressed file", true);
        fatal("corrupt compressed file");
    }

    bool done() const { return line_ == 256; }
    const std::array<std::string, 256>& definitions() const { return definitions_; }

private:
    void append(const unsigned char* bytes, size_t count) {
        if (line_ == 0) {
            // The magic line is judged by comparison alone; anything longer cannot match.
            if (magic_.size() + count > MAGIC_LINE_LENGTH)
                throw failure("not a compressed file", true);
            magic_.append(reinterpret_cast<const char*>(bytes), count);
            return;
        }
        if (std::memchr(bytes, 0, count) != nullptr) fatal("corrupt compressed file");
        definitions_[line_].append(reinterpret_cast<const char*>(bytes), count);
    }

    void end_line() {
        if (line_ == 0) {
            magic_.push_back('\n');
            if (magic_ != MAGIC_LINE) throw failure("not a compressed file", true);
        } else if (definitions_[line_].empty()) {
            definitions_[line_].push_back(static_cast<char>(line_));
        }
        ++line_;
    }

    unsigned line_ = 0;
    std::string magic_;
    std::array<std::string, 256> definitions_;
};

class text_expander {
public:
    text_expander(const std::array<std::string, 256>& definitions, byte_sink& sink)
        : sink_(sink), output_(new unsigned char[OUTPUT_BUFFER + PAD]) {
        for (unsigned v = 1; v < 256; ++v) {
            const std::string& value = definitions[v];
            lengths_[v] = value.size();
            if (value.size() > PAD) {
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
            // Each byte adds at most PAD bytes, so this many fit before the buffer is full.
            size_t batch = (OUTPUT_BUFFER - fill) / PAD;
            if (batch == 0) {
                fill_ = fill;
                flush();
                fill = 0;
                continue;
            }
            if (batch > count - i) batch = count - i;
            for (const size_t end = i + batch; i < end; ++i) {
                const unsigned char byte = bytes[i];
                std::memcpy(out + fill, padded_[byte].data(), PAD);
                fill += lengths_[byte];
            }
        }
        fill_ = fill;
    }

    void expand_any(const unsigned char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const unsigned char byte = bytes[i];
            const size_t length = lengths_[byte];
            if (length <= PAD) {
                if (fill_ + PAD > OUTPUT_BUFFER) flush();
                std::memcpy(output_.get() + fill_, padded_[byte].data(), PAD);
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
    std::array<std::array<unsigned char, PAD>, 256> padded_{};
    std::array<size_t, 256> lengths_{};
    std::array<const std::string*, 256> long_values_{};
    bool all_short_ = true;
};

}  // namespace

void decompress_stream(text_reader& reader, byte_sink& sink) {
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[INPUT_CHUNK]);
    header_parser header;
    size_t count = 0;
    size_t used = 0;
    while (!header.done()) {
        count = read_text_chunk(reader, chunk.get(), INPUT_CHUNK);
        if (count == 0) header.fail_at_end();
        used = header.take(chunk.get(), count);
    }
    text_expander expander(header.definitions(), sink);
    expander.expand(chunk.get() + used, count - used);
    while ((count = read_text_chunk(reader, chunk.get(), INPUT_CHUNK)) > 0)
        expander.expand(chunk.get(), count);
    expander.flush();
}

}  // namespace lumq
