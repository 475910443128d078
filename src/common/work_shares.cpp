// work_shares: a pass's threads and stretches from its length and its limits.
#include "work_shares.h"

#include <algorithm>

namespace lumq {

// Sizes a pass, then cuts it. share_out takes its counts from plan_shares, which gives at least
// one thread and one stretch, so the divisions by them are safe even for length 0, which yields
// one empty stretch. Stretches come out in text order, end to end. limits.most_threads must be at
// least 1 for the clamp.
share_count plan_shares(size_t length, int allowed, const share_limits& limits) {
    const auto threads = static_cast<size_t>(std::clamp(allowed, 1, limits.most_threads));
    const size_t per_thread = std::max<size_t>(1, limits.per_thread);
    // With per_thread 4, 10 bytes are worth 3 threads if a begun part counts, else 2.
    const size_t worth =
        std::min(threads, limits.per_thread_begun ? (length + per_thread - 1) / per_thread
                                                  : length / per_thread);
    const bool long_shares =
        limits.long_share != 0 && worth != 0 && length / worth >= limits.long_share;
    const int per_share =
        long_shares ? limits.long_stretches_per_thread : limits.stretches_per_thread;
    const size_t stretches = std::min(worth * static_cast<size_t>(std::max(1, per_share)),
                                      length / std::max<size_t>(1, limits.least_stretch));
    // worth is 0 when length is below one whole per_thread.
    if (stretches <= 1 || worth <= 1) return {};
    return {static_cast<int>(std::min(worth, stretches)), static_cast<int>(stretches)};
}

work_shares share_out(size_t length, int allowed, const share_limits& limits) {
    const share_count count = plan_shares(length, allowed, limits);
    work_shares shares;
    shares.threads = count.threads;
    shares.stretches.reserve(static_cast<size_t>(count.stretches));
    const auto total = static_cast<size_t>(count.stretches);
    for (int s = 0; s < count.threads; ++s) {
        // 10 stretches on 4 threads start at 0, 2, 5 and 7; threads never exceed stretches, so no
        // share is empty.
        const int first = count.stretches * s / count.threads;
        const int pieces = count.stretches * (s + 1) / count.threads - first;
        const size_t share_end = length * static_cast<size_t>(first + pieces) / total;
        size_t begin = length * static_cast<size_t>(first) / total;
        for (int k = 0; k < pieces; ++k) {
            const int left = pieces - k;
            size_t piece = 0;
            if (!limits.halving) {
                // Ends are scaled from the whole length, so rounding never accumulates: 10 bytes
                // in 3 give 3, 3, 4.
                piece = length * static_cast<size_t>(first + k + 1) / total - begin;
            } else {
                // Half of what is left while the rest still leaves the later ones their least
                // each; then equal parts of it.
                const size_t rest = share_end - begin;
                const size_t half = rest / 2;
                const bool halve =
                    left > 1 && rest - half >= static_cast<size_t>(left - 1) * limits.least_stretch;
                // The last piece divides by 1, taking everything up to share_end.
                piece = halve ? half : rest / static_cast<size_t>(left);
            }
            shares.stretches.push_back({begin, piece});
            begin += piece;
        }
    }
    return shares;
}

}  // namespace lumq
