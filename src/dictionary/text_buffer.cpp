// text_buffer: growth of the one block that holds a file's text.
#include "text_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

bool reserve_text(text_buffer& text, size_t capacity) {
    if (capacity <= text.capacity) return true;
    void* grown =
        text.block == nullptr ? first_block(capacity) : std::realloc(text.block.get(), capacity);
    if (grown == nullptr) return false;
    (void)text.block.release();
    text.block.reset(static_cast<unsigned char*>(grown));
    text.capacity = capacity;
    return true;
}

}  // namespace lumq
