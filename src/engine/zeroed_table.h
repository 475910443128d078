// zeroed_table: a large fixed-size table of numbers that starts all zeros without being written.
//
// Its storage comes from pages the system hands out already zero, so making one costs no
// writes, and a short text that touches a few entries faults in only the pages that hold them.
// A value-initialised array of the same size would be cleared whole, page by page, before the
// first byte of the text is read.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace lumq {

// `bytes` of zeros on pages of their own; throws std::bad_alloc when there is no room.
void* map_zeroed_pages(size_t bytes);
void unmap_zeroed_pages(void* pages, size_t bytes);

template <typename T, size_t N>
class zeroed_table {
    static_assert(std::is_trivially_copyable_v<T> && std::is_arithmetic_v<T>);
    static constexpr size_t BYTES = sizeof(T) * N;

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    zeroed_table() : values_(static_cast<T*>(map_zeroed_pages(BYTES))) {
        // Begins the numbers' lives; default-initialising a number writes nothing, so the
        // pages stay untouched and read as the zeros the system gave.
        std::uninitialized_default_construct_n(values_, N);
    }
    zeroed_table(const zeroed_table& other) : zeroed_table() {
        std::memcpy(values_, other.values_, BYTES);
    }
    zeroed_table& operator=(const zeroed_table& other) {
        if (this != &other) std::memcpy(values_, other.values_, BYTES);
        return *this;
    }
    ~zeroed_table() { unmap_zeroed_pages(values_, BYTES); }

    T& operator[](size_t index) { return values_[index]; }
    const T& operator[](size_t index) const { return values_[index]; }
    void fill(T value) { std::fill(values_, values_ + N, value); }
    static constexpr size_t size() { return N; }
    T* data() { return values_; }
    const T* data() const { return values_; }
    T* begin() { return values_; }
    T* end() { return values_ + N; }
    const T* begin() const { return values_; }
    const T* end() const { return values_ + N; }

    friend bool operator==(const zeroed_table& a, const zeroed_table& b) {
        return std::equal(a.begin(), a.end(), b.begin());
    }

private:
    T* values_;
};

}  // namespace lumq
