// zeroed_table: the zero pages behind the tables, from the system's own supply.
#include "zeroed_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace lumq {

zeroed_pages::zeroed_pages(size_t bytes) : bytes_(bytes) {
#ifdef MAP_ANONYMOUS
    // Anonymous pages read as zero and take memory only once written.
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
#else
    void* pages = std::calloc(1, bytes);
    if (pages == nullptr) throw std::bad_alloc();
#endif
    pages_ = static_cast<unsigned char*>(pages);
}

zeroed_pages::~zeroed_pages() {
#ifdef MAP_ANONYMOUS
    ::munmap(pages_, bytes_);
#else
    std::free(pages_);
#endif
}

}  // namespace lumq
