// text_reader: text-mode reading, the same for the compressor and the decompressor.
#include "text_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fatal.h"
#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMQ_X86 1
#endif

namespace lumq {

namespace {

// Stops at a carriage return or a Ctrl-Z, and under WITH_NUL at a NUL too.
template <bool WITH_NUL>
bool stops_at(unsigned char byte) {
    return byte == 13 || byte == 26 || (WITH_NUL && byte == 0);
}

template <bool WITH_NUL>
const unsigned char* find_plain(const unsigned char* from, const unsigned char* end) {
    while (from < end && !stops_at<WITH_NUL>(*from)) ++from;
    return from;
}

#if LUMQ_X86
template <bool WITH_NUL>
const unsigned char* find_sse2(const unsigned char* from, const unsigned char* end) {
    for (; end - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8(26)));
        if constexpr (WITH_NUL) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return from + __builtin_ctz(mask);
    }
    return find_plain<WITH_NUL>(from, end);
}

template <bool WITH_NUL>
__attribute__((target("avx2"))) const unsigned char* find_avx2(const unsigned char* from,
                                                               const unsigned char* end) {
    for (; end - from >= 32; from += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(13)),
                                       _mm256_cmpeq_epi8(v, _mm256_set1_epi8(26)));
        if constexpr (WITH_NUL)
            hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (mask != 0) return from + __builtin_ctz(mask);
    }
    return find_sse2<WITH_NUL>(from, end);
}
#endif

// One pass for all the bytes looked for, at the widest vector level in force.
template <bool WITH_NUL>
const unsigned char* find_stop(const unsigned char* from, const unsigned char* end) {
#if LUMQ_X86
    switch (active_vector_level()) {
    case vector_level::avx2: return find_avx2<WITH_NUL>(from, end);
    case vector_level::sse2: return find_sse2<WITH_NUL>(from, end);
    case vector_level::plain: break;
    }
#endif
    return find_plain<WITH_NUL>(from, end);
}

// The first carriage return or Ctrl-Z in [from, end), or end.
const unsigned char* find_carriage_return_or_end(const unsigned char* from,
                                                 const unsigned char* end) {
    return find_stop<false>(from, end);
}

size_t read_raw(text_reader& reader, unsigned char* dest, size_t room) {
    if (reader.fd < 0) {
        const size_t taken = room < reader.memory.size() ? room : reader.memory.size();
        // An empty view may have no address at all, which memcpy must not be given.
        if (taken > 0) std::memcpy(dest, reader.memory.data(), taken);
        reader.memory.remove_prefix(taken);
        return taken;
    }
    for (;;) {
        const ssize_t got = ::read(reader.fd, dest, room);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) fatal(LUMQ_ERROR_READ_INPUT);
    }
}

}  // namespace

const unsigned char* find_text_stop(const unsigned char* from, const unsigned char* end) {
    return find_stop<true>(from, end);
}

size_t read_text_chunk(text_reader& reader, unsigned char* dest, size_t room) {
    while (!reader.ended) {
        const size_t raw = read_raw(reader, dest, room);
        if (raw == 0) {
            reader.ended = true;
            break;
        }
        size_t kept = 0;
        size_t i = 0;
        if (reader.after_carriage_return) {
            // The byte after a carriage return is delivered unexamined, unless it ends the text.
            reader.after_carriage_return = false;
            if (dest[0] == 26) {
                reader.ended = true;
                return 0;
            }
            i = kept = 1;
        }
        // Most chunks hold neither byte: skip to the first one that needs attention.
        const unsigned char* stop = find_carriage_return_or_end(dest + i, dest + raw);
        if (stop == dest + raw) return raw;
        i = kept = static_cast<size_t>(stop - dest);
        for (; i < raw; ++i) {
            const unsigned char byte = dest[i];
            if (byte == 26) {
                reader.ended = true;
                break;
            }
            if (byte == 13) {
                if (++i == raw) {
                    reader.after_carriage_return = true;
                    break;
                }
                if (dest[i] == 26) {
                    reader.ended = true;
                    break;
                }
            }
            dest[kept++] = dest[i];
        }
        if (kept > 0) return kept;
    }
    return 0;
}

}  // namespace lumq
