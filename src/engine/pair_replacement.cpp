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

#include <algorithm>
#include <atomic>
#include <cassert>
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

// The pair being replaced and its code, as bytes.
struct replaced_pair {
    unsigned char first;
    unsigned char second;
    unsigned char code;
};

// Whether the last byte of bytes[0, length) is left over by greedy replacement of (x, x): it
// is when the run of x's the stretch ends with is odd.
bool ends_with_free(const unsigned char* bytes, size_t length, unsigned char x) {
    size_t run = 0;
    while (run < length && bytes[length - 1 - run] == x) ++run;
    return (run & 1) != 0;
}

// Plan: the stretches of the step before stay as they are while each keeps enough for its seams
// (a quarter of the least stretch) and there are not too many of them (as many as the length
// would have been cut into with long shares), since closing the gaps
// moves the whole text; else the text is gathered and shared out afresh. Returns how many threads
// share the stretches, or 0 when the text is better replaced in one piece (it is then gathered).
int plan_stretches(text_stretches& stretches, text_buffer& text, int threads,
                   const share_limits& limits) {
    // A stretch kept holds a quarter of the least, 4 bytes or more: less its skipped byte and
    // halved by the pass, still the two bytes its seams read.
    assert(limits.least_stretch >= 16);
    const size_t length = static_cast<size_t>(text.length);
    const share_count wanted = plan_shares(length, threads, limits);
    if (wanted.stretches <= 1) {
        gather_text(stretches, text);
        return 0;
    }
    // Stretches cut while the shares were long are kept once the text has shrunk below that:
    // gathering them would move the whole text to save a few stretches' fixed cost.
    share_limits shrunk = limits;
    if (shrunk.long_share != 0) {
        shrunk.long_share = 1;
        shrunk.long_stretches_per_thread =
            std::max(limits.stretches_per_thread, limits.long_stretches_per_thread);
    }
    const auto most = static_cast<size_t>(
        std::max(wanted.stretches, plan_shares(length, threads, shrunk).stretches));
    bool usable = stretches.split() && stretches.parts.size() <= most;
    if (usable)
        for (const stretch& part : stretches.parts)
            usable &= part.length >= limits.least_stretch / 4;
    if (!usable) {
        gather_text(stretches, text);
        stretches.parts = share_out(length, threads, limits).stretches;
    }
    return std::min(std::clamp(threads, 1, limits.most_threads),
                    static_cast<int>(stretches.parts.size()));
}

// Seams: which seams an occurrence crosses follows from left to right, one stretch at a time; a
// stretch after a crossed seam skips its first byte, which the crossing took.
void find_seams(const unsigned char* bytes, const std::vector<stretch>& parts, replaced_pair pair,
                std::vector<seam>& seams, std::vector<size_t>& skip) {
    const size_t count = parts.size();
    seams.assign(count - 1, seam{});
    skip.assign(count, 0);
    for (size_t t = 0; t + 1 < count; ++t) {
        const stretch& left = parts[t];
        const stretch& right = parts[t + 1];
        seam& s = seams[t];
        s.last_before = bytes[left.begin + left.length - 1];
        s.first_after = bytes[right.begin];
        s.second_after = bytes[right.begin + 1];
        const size_t view = left.length - skip[t];
        const bool last_free = pair.first != pair.second
                                   ? s.last_before == pair.first
                                   : ends_with_free(bytes + left.begin + skip[t], view, pair.first);
        s.crossed = last_free && s.last_before == pair.first && s.first_after == pair.second;
        skip[t + 1] = s.crossed ? 1 : 0;
    }
}

// Hash: the blocks of the old text's hash that lie across where a pass starts or ends (a seam, a
// skipped byte, the end), read here before anything changes; the passes add those wholly
// inside their stretch. `logical[i]` is where stretch i begins in the text.
uint64_t hash_cut_blocks(const unsigned char* bytes, const std::vector<stretch>& parts,
                         const std::vector<size_t>& skip, const std::vector<size_t>& logical,
                         size_t length) {
    // The places come in order, so each block is listed once by leaving out a repeat of the one
    // before.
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
    return hash;
}

// Schedule: which stretch each job of the pool takes. A thread takes those of its own share
// first, the same as at the step before, which may still be in its cache; then, its share done,
// another's from that one's end, so the two meet late.
class stretch_schedule {
public:
    stretch_schedule(int count, int sharers) : count_(count), sharers_(sharers), taken_(count) {}

    // The stretch thread `thread` takes next; there are as many jobs as stretches, so each
    // finds one.
    size_t next_for(int thread) {
        int t = take(share(thread, false), share(thread, true), false);
        for (int k = 1; t < 0 && k < sharers_; ++k) {
            const int other = (thread + k) % sharers_;
            t = take(share(other, false), share(other, true), true);
        }
        return static_cast<size_t>(t);
    }

private:
    int share(int thread, bool end) const { return count_ * (thread + end) / sharers_; }
    int take(int from, int to, bool backwards) {
        for (int k = 0; k < to - from; ++k) {
            const auto i = static_cast<size_t>(backwards ? to - 1 - k : from + k);
            if (!taken_[i].load(std::memory_order_relaxed) &&
                !taken_[i].exchange(true, std::memory_order_acq_rel))
                return static_cast<int>(i);
        }
        return -1;
    }

    const int count_;
    const int sharers_;
    std::vector<std::atomic<bool>> taken_;
};

// The threads' tallies added up, with the hashes of their passes.
pass_tally merge_tallies(const pass_tallies& tallies, uint64_t& hash) {
    pass_tally merged;
    for (const thread_tally& gathered : tallies.threads) {
        if (gathered.step != tallies.step) continue;
        const pass_tally& tally = gathered.tally;
        for (unsigned v = 0; v < 256; ++v) {
            merged.left[v] += tally.left[v];
            merged.right[v] += tally.right[v];
        }
        merged.adjacent += tally.adjacent;
        merged.replaced += tally.replaced;
        hash += tally.hash;
    }
    return merged;
}

// The pairs across each seam, which the stretches' passes left alone, counted; a crossing
// occurrence's code written.
void mend_seams(unsigned char* bytes, std::vector<stretch>& parts, const std::vector<seam>& seams,
                const std::vector<stretch_result>& results, replaced_pair pair, live_counts& live) {
    count_editor counts{live};
    for (size_t t = 0; t + 1 < parts.size(); ++t) {
        const seam& s = seams[t];
        unsigned last = results[t].last;
        if (s.crossed) {
            // The crossing occurrence: its first byte ends stretch t, its second is gone.
            const unsigned before = results[t].before_last;
            last = pair.code;
            bytes[parts[t].begin + parts[t].length - 1] = pair.code;
            counts.add_many(before, pair.code, 1);
            counts.remove_many(before, pair.first, 1);
            counts.remove_many(pair.first, pair.second, 1);
            counts.remove_many(pair.second, s.second_after, 1);
            --live.byte_count[pair.first];
            --live.byte_count[pair.second];
            ++live.byte_count[pair.code];
        } else {
            counts.remove_many(s.last_before, s.first_after, 1);
        }
        counts.add_many(last, results[t + 1].first, 1);
    }
}

// The text in one piece on one thread; returns the old text's hash, when `hashing`.
uint64_t replace_in_one_piece(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                              unsigned second, bool hashing) {
    pass_tally tally;
    tally.hashing = hashing;
    const auto old_length = static_cast<size_t>(text.length);
    const size_t whole = old_length - old_length % HASH_BLOCK;
    const uint64_t last_block =
        hashing && whole < old_length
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
    replace_in_one_piece(text, live, code, first, second, false);
}

uint64_t replace_top_pair(text_buffer& text, engine_state& engine, int threads, unsigned code,
                          unsigned first, unsigned second, bool hashing) {
    text_stretches& stretches = engine.stretches;
    const int sharers = plan_stretches(stretches, text, threads, engine.replace_shares);
    if (sharers == 0) return replace_in_one_piece(text, engine.live, code, first, second, hashing);
    std::vector<stretch>& parts = stretches.parts;
    const size_t count = parts.size();
    const size_t length = static_cast<size_t>(text.length);
    unsigned char* bytes = text.bytes();
    const replaced_pair pair{static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                             static_cast<unsigned char>(code)};
    // The bytes at the stretches' ends were written by other threads at the step before: they
    // are asked for all at once, and the reads below then mostly find them here.
    for (const stretch& part : parts) {
        const unsigned char* begin = bytes + part.begin;
        const unsigned char* end = begin + part.length;
        for (const unsigned char* at : {begin, begin + HASH_BLOCK - 1, end - HASH_BLOCK, end - 1})
            __builtin_prefetch(at);
    }
    std::vector<seam> seams;
    std::vector<size_t> skip;
    find_seams(bytes, parts, pair, seams, skip);
    std::vector<size_t> logical(count + 1, 0);
    for (size_t i = 0; i < count; ++i) logical[i + 1] = logical[i] + parts[i].length;
    uint64_t hash = hashing ? hash_cut_blocks(bytes, parts, skip, logical, length) : 0;

    // A tally per thread, added to by every stretch it takes: the tallies are sums, so which
    // thread took which stretch makes no difference once they are added up.
    pass_tallies& tallies = engine.tallies;
    const uint64_t step = ++tallies.step;
    if (tallies.threads.size() < static_cast<size_t>(sharers))
        tallies.threads.resize(static_cast<size_t>(sharers));
    std::vector<stretch_result> results(count);
    stretch_schedule schedule(static_cast<int>(count), sharers);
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
    engine.pool.run(static_cast<int>(count) + 1, sharers, [&](int index, int thread) {
        if (index == 0) {
            if (!look_early) evict_if_full(table, engine.live);
            // The code's pairs (x, code) arrive in its row of the counts, often a page not yet
            // written: it is faulted in here, while the pass runs, instead of by the edits
            // after it. A pair with a line feed is never counted, so its entry stays 0.
            engine.live.pair_count[pair_key(LINE_FEED, code)] = 0;
            return;
        }
        const size_t i = schedule.next_for(thread);
        thread_tally& mine = tallies.threads[static_cast<size_t>(thread)];
        if (mine.step != step) {
            mine.tally = pass_tally{};
            mine.tally.hashing = hashing;
            mine.step = step;
        }
        unsigned char* start = bytes + parts[i].begin + skip[i];
        const size_t length =
            replace_pair_in_stretch(start, parts[i].length - skip[i], pair.first, pair.second,
                                    pair.code, mine.tally, logical[i] + skip[i]);
        results[i] = {length, start[0], start[length - 2], start[length - 1]};
        if (i == 0 && look_early) {
            evict_if_full(table, engine.live);
            // The stretch is the start of the text; only the seam may change its last byte.
            find_early_admissions(table, engine.live, start, length);
        }
    });

    apply_tally(engine.live, merge_tallies(tallies, hash), code, first, second);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        parts[i].begin += skip[i];
        parts[i].length = results[i].length;
        total += results[i].length;
    }
    mend_seams(bytes, parts, seams, results, pair, engine.live);
    text.length = static_cast<int32_t>(total);
    return hash;
}

}  // namespace lumq
