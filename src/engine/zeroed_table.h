// zeroed_table: large fixed-size tables of numbers that start all zeros without being written.
//
// Their storage is pages the system hands out already zero, so making them costs no writes,
// and a short text that touches a few entries faults in only the pages that hold them. A
// value-initialised array of the same size would be cleared whole, page by page, before the
// first byte of the text is read. Several tables share one mapping: one call makes it and one
// gives it back, and each call costs more than the pages a short text touches.
#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace lumq {

// `bytes` of zeros on pages of their own; throws std::bad_alloc when there is no room.
class zeroed_pages {
public:
    explicit zeroed_pages(size_t bytes);
    ~zeroed_pages();
    zeroed_pages(const zeroed_pages&) = delete;
    zeroed_pages& operator=(const zeroed_pages&) = delete;

    unsigned char* data() const { return pages_; }

private:
    unsigned char* pages_;
    size_t bytes_;
};

// N numbers in a stretch of zeroed_pages, which must outlive the table.
template <typename T, size_t N>
class zeroed_table {
    static_assert(std::is_arithmetic_v<T>);

public:
    static constexpr size_t BYTES = sizeof(T) * N;
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // `place`: BYTES of zeros aligned for T.
    explicit zeroed_table(unsigned char* place) : values_(reinterpret_cast<T*>(place)) {
        // Begins the numbers' lives; default-initialising a number writes nothing, so the
        // pages stay untouched and read as the zeros the system gave.
        std::uninitialized_default_construct_n(values_, N);
    }
    // A table is its place: a copy would share it.
    zeroed_table(const zeroed_table&) = delete;
    zeroed_table& operator=(const zeroed_table&) = delete;

    T& operator[](size_t index) { return values_[index]; }
    const T& operator[](size_t index) const { return values_[index]; }
    void fill(T value) { std::fill(values_, values_ + N, value); }
    static constexpr size_t size() { return N; }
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
