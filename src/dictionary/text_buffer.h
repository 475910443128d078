// text_buffer: the working text of one file, one heap block edited in place by every stage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace lumq {

constexpr int32_t TEXT_SLACK = 10;
// The largest text a file may deliver: sizes are signed 32-bit and the block needs its slack.
constexpr int64_t MAX_ORIGINAL_SIZE = INT32_MAX - TEXT_SLACK;

struct free_deleter {
    void operator()(unsigned char* block) const { std::free(block); }
};

struct text_buffer {
    std::unique_ptr<unsigned char[], free_deleter> block;
    size_t capacity = 0;              // bytes in block; always at least length + 1
    int32_t length = 0;               // text bytes at the start of block
    int32_t original_size = 0;        // characters the input delivered
    int32_t uncompressed_length = 0;  // length when compression began
    int32_t fill_cursor = 0;          // where loading appends the next byte
    uint8_t filter_state = 0;         // the layout filter's state while loading

    unsigned char* bytes() { return block.get(); }
    const unsigned char* bytes() const { return block.get(); }
};

// Makes the block at least `capacity` bytes, keeping its contents; false when memory runs out.
bool reserve_text(text_buffer& text, size_t capacity);

}  // namespace lumq
