// pair_replacement: the step's top pair replaced: the pass over the text, then its tally
// turned into count edits.
//
// The pass tallies each occurrence as if it stood alone: the pairs it had with its old
// neighbours x and y leave, (x, code) and (code, y) arrive. Where two occurrences touch, the
// pair between them was taken twice that way and is put right here: it leaves once, and
// (code, code) arrives once. Every pair that arrives holds the new code, every pair that
// leaves holds none, so the edits commute and the order they are made in does not matter.
#include "pair_replacement.h"

#include "byte_values.h"
#include "count_editor.h"
#include "pair_pass.h"
#include "pair_table.h"
#include "state_hash.h"
#include "thread_limit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace lumq {

namespace {

void apply_tally(live_counts& live, pass_tally tally, unsigned code, unsigned first,
                 unsigned second) {
    count_editor counts{live};
    tally.left[second] -= tally.adjacent;
    tally.right[first] -= tally.adjacent;
    counts.remove_many(second, first, tally.adjacent);
    counts.add_many(code, code, tally.adjacent);
    counts.remove_many(first, second, tally.replaced);
    for (unsigned x = 0; x < 256; ++x) {
        if (tally.left[x] != 0) {
            counts.remove_many(x, first, tally.left[x]);
            counts.add_many(x, code, tally.left[x]);
        }
        if (tally.right[x] != 0) {
            counts.remove_many(second, x, tally.right[x]);
            counts.add_many(code, x, tally.right[x]);
        }
    }
    live.byte_count[first] -= tally.replaced;
    live.byte_count[second] -= tally.replaced;
    live.byte_count[code] += tally.replaced;
}

// Below this a stretch is not worth a job of its own; and every stretch, at least a quarter
// of it after any number of steps, keeps the two bytes the seams between them need.
constexpr size_t MIN_STRETCH = 32 * 1024;
// A few stretches per thread, taken as threads come free, so that a thread slowed by its text
// or by another process on its core does not hold up the step.
constexpr size_t STRETCHES_PER_THREAD = 4;

// The old bytes at the seam between stretch t and t + 1, and whether an occurrence crosses it.
struct seam {
    unsigned last_before = 0;   // old last byte of stretch t
    unsigned first_after = 0;   // old first byte of stretch t + 1
    unsigned second_after = 0;  // old second byte of stretch t + 1
    bool crossed = false;       // the pair starts at the last byte of t: t + 1 skips its first
};

// What a stretch's pass leaves: its new length, and the bytes at its ends the seams' pairs are
// made of, read by the thread that wrote them while they are in its cache.
struct stretch_result {
    size_t length = 0;
    unsigned char first = 0;
    unsigned char before_last = 0;
    unsigned char last = 0;
};

// Whether the last byte of bytes[0, length) is left over by greedy replacement of (x, x): it
// is when the run of x's the stretch ends with is odd.
bool ends_with_free(const unsigned char* bytes, size_t length, unsigned char x) {
    size_t run = 0;
    while (run < length && bytes[length - 1 - run] == x) ++run;
    return (run & 1) != 0;
}

// Cuts the text into `count` stretches, at least `least` long each, in `sharers` shares of as
// many stretches as a thread takes first: within a share each is half as long as the one
// before while that leaves the rest long enough, so that a thread's last stretch is short and
// the threads that help it at the end take short ones.
void split_into_shares(text_stretches& stretches, size_t length, int count, int sharers,
                       size_t least) {
    stretches.parts.clear();
    for (int s = 0; s < sharers; ++s) {
        const int first = count * s / sharers;
        const int pieces = count * (s + 1) / sharers - first;
        const size_t share_end =
            length * static_cast<size_t>(first + pieces) / static_cast<size_t>(count);
        size_t begin = length * static_cast<size_t>(first) / static_cast<size_t>(count);
        for (int k = 0; k < pieces; ++k) {
            const size_t rest = share_end - begin;
            const int left = pieces - k;
            // Half of what is left while the rest still leaves the later ones `least` each;
            // then equal parts of it.
            const size_t half = rest / 2;
            const bool halve = left > 1 && rest - half >= static_cast<size_t>(left - 1) * least;
            const size_t piece = halve ? half : rest / static_cast<size_t>(left);
            stretches.parts.push_back({begin, piece});
            begin += piece;
        }
    }
}

// The text in one piece on one thread; returns the old text's hash.
uint64_t replace_in_one_piece(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                              unsigned second) {
    pass_tally tally;
    const auto old_length = static_cast<size_t>(text.length);
    const size_t whole = old_length - old_length % HASH_BLOCK;
    const uint64_t last_block =
        whole < old_length
            ? hash_partial_block(text.bytes() + whole, old_length - whole, whole / HASH_BLOCK)
            : 0;
    const size_t length = replace_pair_in_stretch(
        text.bytes(), old_length, static_cast<unsigned char>(first),
        static_cast<unsigned char>(second), static_cast<unsigned char>(code), tally, 0);
    apply_tally(live, tally, code, first, second);
    text.length = static_cast<int32_t>(length);
    return tally.hash + last_block;
}

}  // namespace

void replace_pair(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                  unsigned second) {
    replace_in_one_piece(text, live, code, first, second);
}

uint64_t replace_top_pair(text_buffer& text, engine_state& engine, int threads, unsigned code,
                          unsigned first, unsigned second) {
    text_stretches& stretches = engine.stretches;
    const size_t length = static_cast<size_t>(text.length);
    threads = std::clamp(threads, 1, static_cast<int>(MAX_THREADS));
    const size_t wanted =
        std::min<size_t>(static_cast<size_t>(threads) * STRETCHES_PER_THREAD, length / MIN_STRETCH);
    if (threads == 1 || wanted <= 1) {
        gather_text(stretches, text);
        return replace_in_one_piece(text, engine.live, code, first, second);
    }
    // The stretches stay as they are while each keeps enough for its seams and there are not
    // too many of them: closing the gaps moves the whole text.
    bool usable = stretches.split() && stretches.parts.size() <= wanted;
    if (usable)
        for (const stretch& part : stretches.parts) usable &= part.length >= MIN_STRETCH / 4;
    if (!usable) {
        gather_text(stretches, text);
        split_into_shares(stretches, length, static_cast<int>(wanted),
                          std::min(threads, static_cast<int>(wanted)), MIN_STRETCH);
    }
    const int count = static_cast<int>(stretches.parts.size());

    unsigned char* bytes = text.bytes();
    std::vector<stretch>& parts = stretches.parts;
    const auto a = static_cast<unsigned char>(first);
    const auto b = static_cast<unsigned char>(second);
    const auto c = static_cast<unsigned char>(code);
    // The bytes at the stretches' ends were written by other threads at the step before: they
    // are asked for all at once, and the reads below then mostly find them here.
    for (const stretch& part : parts) {
        const unsigned char* begin = bytes + part.begin;
        const unsigned char* end = begin + part.length;
        for (const unsigned char* at : {begin, begin + HASH_BLOCK - 1, end - HASH_BLOCK, end - 1})
            __builtin_prefetch(at);
    }
    // Which seams an occurrence crosses follows from left to right, one stretch at a time.
    std::vector<seam> seams(static_cast<size_t>(count - 1));
    std::vector<size_t> skip(static_cast<size_t>(count), 0);
    for (int t = 0; t + 1 < count; ++t) {
        const stretch& left = parts[static_cast<size_t>(t)];
        const stretch& right = parts[static_cast<size_t>(t + 1)];
        seam& s = seams[static_cast<size_t>(t)];
        s.last_before = bytes[left.begin + left.length - 1];
        s.first_after = bytes[right.begin];
        s.second_after = bytes[right.begin + 1];
        const size_t view = left.length - skip[static_cast<size_t>(t)];
        const bool last_free =
            a != b ? s.last_before == a
                   : ends_with_free(bytes + left.begin + skip[static_cast<size_t>(t)], view, a);
        s.crossed = last_free && s.last_before == a && s.first_after == b;
        skip[static_cast<size_t>(t + 1)] = s.crossed ? 1 : 0;
    }

    // The blocks of the old text's hash: those wholly inside a stretch's pass by its thread,
    // those across where a pass starts or ends (a seam, a skipped byte, the end) here, before
    // anything changes.
    std::vector<size_t> logical(static_cast<size_t>(count) + 1, 0);
    for (size_t i = 0; i < parts.size(); ++i) logical[i + 1] = logical[i] + parts[i].length;
    // The places come in order (a skip is one byte, a stretch far longer), so each block is
    // listed once by leaving out a repeat of the one before.
    std::vector<size_t> cut_blocks;
    cut_blocks.reserve(2 * parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        for (const size_t at : {logical[i] + skip[i], logical[i + 1]})
            if (at % HASH_BLOCK != 0 &&
                (cut_blocks.empty() || cut_blocks.back() != at / HASH_BLOCK))
                cut_blocks.push_back(at / HASH_BLOCK);
    uint64_t hash = 0;
    size_t t = 0;  // the stretch holding byte p; the blocks are in order, so it only moves on
    for (const size_t k : cut_blocks) {
        unsigned char block[HASH_BLOCK] = {};
        const size_t from = k * HASH_BLOCK;
        const size_t to = std::min(from + HASH_BLOCK, length);
        // The block's bytes a stretch at a time.
        for (size_t p = from; p < to;) {
            while (p >= logical[t + 1]) ++t;
            const size_t end = std::min(to, logical[t + 1]);
            std::memcpy(block + (p - from), bytes + parts[t].begin + (p - logical[t]), end - p);
            p = end;
        }
        hash += hash_block(block, k);
    }

    // Each job takes one stretch no other has taken. A thread takes those of its own share
    // first, the same as at the step before, which may still be in its cache; then, its share
    // done, another's from that one's end, so the two meet late.
    const int sharers = std::min(threads, count);
    // A tally per thread, added to by every stretch it takes: the tallies are sums, so which
    // thread took which stretch makes no difference once they are added up.
    pass_tallies& tallies = engine.tallies;
    const uint64_t step = ++tallies.step;
    if (tallies.threads.size() < static_cast<size_t>(sharers))
        tallies.threads.resize(static_cast<size_t>(sharers));
    std::vector<stretch_result> results(static_cast<size_t>(count));
    std::vector<std::atomic<bool>> taken(static_cast<size_t>(count));
    const auto take = [&](int from, int to, bool backwards) {
        for (int k = 0; k < to - from; ++k) {
            const auto i = static_cast<size_t>(backwards ? to - 1 - k : from + k);
            if (!taken[i].load(std::memory_order_relaxed) &&
                !taken[i].exchange(true, std::memory_order_acq_rel))
                return static_cast<int>(i);
        }
        return -1;
    };
    const auto share = [&](int thread, bool end) { return count * (thread + end) / sharers; };
    // One job more than stretches, the first taken: the table's eviction, which reads only the
    // counts the table holds and writes only the table and its keys, none of which the pass
    // touches. When the full table left pairs waiting, the next count will read the text for
    // those that come first: then the first stretch's job evicts, once its pass is done, and
    // looks for them in the stretch, while the other stretches are still being edited.
    pair_table& table = engine.pairs;
    const bool look_early = table.used == MAX_PAIRS && table.dropped != 0;
    // The look lists its keys from a job: their room is made here, where running out of memory
    // ends the run through its one way out, not a worker thread's.
    if (look_early) table.early.keys.reserve(MAX_PAIRS);
    engine.workers.run(count + 1, sharers, [&](int index, int thread) {
        if (index == 0) {
            if (!look_early) evict_if_full(table, engine.live);
            // The code's pairs (x, code) arrive in its row of the counts, often a page not yet
            // written: it is faulted in here, while the pass runs, instead of by the edits
            // after it. A pair with a line feed is never counted, so its entry stays 0.
            engine.live.pair_count[pair_key(LINE_FEED, code)] = 0;
            return;
        }
        int t = take(share(thread, false), share(thread, true), false);
        for (int k = 1; t < 0 && k < sharers; ++k) {
            const int other = (thread + k) % sharers;
            t = take(share(other, false), share(other, true), true);
        }
        // There are as many jobs left as stretches: each finds one.
        const auto i = static_cast<size_t>(t);
        thread_tally& mine = tallies.threads[static_cast<size_t>(thread)];
        if (mine.step != step) {
            mine.tally = pass_tally{};
            mine.step = step;
        }
        unsigned char* start = bytes + parts[i].begin + skip[i];
        const size_t length = replace_pair_in_stretch(start, parts[i].length - skip[i], a, b, c,
                                                      mine.tally, logical[i] + skip[i]);
        results[i] = {length, start[0], start[length - 2], start[length - 1]};
        if (i == 0 && look_early) {
            evict_if_full(table, engine.live);
            // The stretch is the start of the text; only the seam may change its last byte.
            find_early_admissions(table, engine.live, start, length);
        }
    });

    pass_tally merged;
    for (const thread_tally& gathered : tallies.threads) {
        if (gathered.step != step) continue;
        const pass_tally& tally = gathered.tally;
        for (unsigned v = 0; v < 256; ++v) {
            merged.left[v] += tally.left[v];
            merged.right[v] += tally.right[v];
        }
        merged.adjacent += tally.adjacent;
        merged.replaced += tally.replaced;
        hash += tally.hash;
    }
    apply_tally(engine.live, merged, code, first, second);

    size_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].begin += skip[i];
        parts[i].length = results[i].length;
        total += results[i].length;
    }
    // The pairs across each seam: the stretches' passes left them alone.
    count_editor counts{engine.live};
    for (size_t t = 0; t + 1 < parts.size(); ++t) {
        const seam& s = seams[t];
        unsigned last = results[t].last;
        if (s.crossed) {
            // The crossing occurrence: its first byte ends stretch t, its second is gone.
            const unsigned before = results[t].before_last;
            last = c;
            bytes[parts[t].begin + parts[t].length - 1] = c;
            counts.add_many(before, code, 1);
            counts.remove_many(before, first, 1);
            counts.remove_many(first, second, 1);
            counts.remove_many(second, s.second_after, 1);
            --engine.live.byte_count[first];
            --engine.live.byte_count[second];
            ++engine.live.byte_count[code];
        } else {
            counts.remove_many(s.last_before, s.first_after, 1);
        }
        counts.add_many(last, results[t + 1].first, 1);
    }
    text.length = static_cast<int32_t>(total);
    return hash;
}

}  // namespace lumq
