// text_buffer: the working text of one file, one block edited in place by every stage: a heap
// block, or the mapped pages of the file the text is to be written to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace lumq {

constexpr int32_t TEXT_SLACK = 10;
// The largest text a file may deliver: sizes are signed 32-bit and the block needs its slack.
constexpr int64_t MAX_ORIGINAL_SIZE = INT32_MAX - TEXT_SLACK;

// Frees a heap block, or unmaps a block that maps a file (mapped_length > 0).
struct block_release {
    size_t mapped_length = 0;
    int file = -1;  // the file a mapped block maps (not owned)
    void operator()(unsigned char* block) const;
};

struct text_buffer {
    std::unique_ptr<unsigned char[], block_release> block;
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
// A mapped block that must grow becomes a heap block, and maps its file no longer.
bool reserve_text(text_buffer& text, size_t capacity);

// Makes the empty file `fd` `capacity` bytes long, its blocks taken on its file system at once
// (so that no write to the mapping can later fail for want of room), and the text's block its
// mapping. False, with the text as it was and the file of no use, where the file system cannot
// give the room or map the file.
bool map_text_to_file(text_buffer& text, int fd, size_t capacity);

// Whether the block is the mapping of a file.
inline bool text_is_mapped(const text_buffer& text) {
    return text.block != nullptr && text.block.get_deleter().mapped_length > 0;
}

// Unmaps or frees the block.
void release_text(text_buffer& text);

}  // namespace lumq
