// text_buffer: growth of the one block that holds a file's text.
#include "text_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lumq {

namespace {

// A long text's first block is made of whole huge pages, aligned to them, and the system asked
// to back it with them: a few faults then map the text instead of one per small page, and on
// a virtual machine each fault costs about as much as copying the page it brings in.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr size_t HUGE_PAGE = size_t{2} << 20;
// Below this, the part of the last huge page the text leaves unused weighs too much.
constexpr size_t HUGE_PAGES_FROM = 2 * HUGE_PAGE;

unsigned char* first_block(size_t capacity) {
    if (capacity < HUGE_PAGES_FROM || capacity > SIZE_MAX - HUGE_PAGE)
        return static_cast<unsigned char*>(std::malloc(capacity));
    const size_t rounded = (capacity + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* block = std::aligned_alloc(HUGE_PAGE, rounded);
    // Only advice: the block is as good without it.
    if (block != nullptr) (void)::madvise(block, rounded, MADV_HUGEPAGE);
    return static_cast<unsigned char*>(block);
}
#else
unsigned char* first_block(size_t capacity) {
    return static_cast<unsigned char*>(std::malloc(capacity));
}
#endif

}  // namespace

void block_release::operator()(unsigned char* block) const {
    if (mapped_length > 0)
        (void)::munmap(block, mapped_length);
    else
        std::free(block);
}

bool reserve_text(text_buffer& text, size_t capacity) {
    if (capacity <= text.capacity) return true;
    if (text_is_mapped(text)) {
        // Rare (a file that grew while it was read): the text moves to the heap and is
        // written out from there.
        void* moved = std::malloc(capacity);
        if (moved == nullptr) return false;
        std::memcpy(moved, text.bytes(), text.capacity);
        text.block.reset(static_cast<unsigned char*>(moved));
        text.block.get_deleter() = block_release{};
        text.capacity = capacity;
        return true;
    }
    void* grown =
        text.block == nullptr ? first_block(capacity) : std::realloc(text.block.get(), capacity);
    if (grown == nullptr) return false;
    (void)text.block.release();
    text.block.reset(static_cast<unsigned char*>(grown));
    text.capacity = capacity;
    return true;
}

bool map_text_to_file(text_buffer& text, int fd, size_t capacity) {
#if defined(__linux__)
    if (capacity == 0 || capacity > static_cast<size_t>(INT64_MAX)) return false;
    // Without the room taken now, a page the file system could not find room for would end
    // the run with a signal at the first write into it, not with a message. (Not
    // posix_fallocate: where the file system cannot take room at once, it writes into every
    // block, which touches as much memory as the mapping would save.)
    void* mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    int taken = 0;
    do taken = ::fallocate(fd, 0, 0, static_cast<off_t>(capacity));
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        (void)::munmap(mapped, capacity);
        return false;
    }
    release_text(text);
    text.block.reset(static_cast<unsigned char*>(mapped));
    text.block.get_deleter().mapped_length = capacity;
    text.block.get_deleter().file = fd;
    text.capacity = capacity;
    return true;
#else
    (void)text;
    (void)fd;
    (void)capacity;
    return false;
#endif
}

void release_text(text_buffer& text) {
    text.block.reset();
    text.block.get_deleter() = block_release{};
    text.capacity = 0;
}

}  // namespace lumq
