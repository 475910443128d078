// literal_engine: the reference transcription; speed is no concern here, only the rules.
#include "literal_engine.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace lumq {

namespace literal {

// Compresses a text by repeatedly replacing its most frequent byte pair with one unused byte
// value, and by putting codes that no longer pay back into the text. compress sets up a machine,
// alternates compress_step with note_state until no step helps or a state repeats with nothing new
// to keep, then writes the definitions ahead of the text. The pair replacement here works from the
// left without overlaps: for the pair aa, the text aaa becomes the code followed by a.
void replace_pair(std::string& text, unsigned char code, unsigned char first,
                  unsigned char second) {
    const size_t n = text.size();
    std::string out;
    size_t r = 0;
    while (r + 1 < n) {
        if (static_cast<unsigned char>(text[r]) == first &&
            static_cast<unsigned char>(text[r + 1]) == second) {
            out.push_back(static_cast<char>(code));
            r += 2;
        } else {
            out.push_back(text[r]);
            r += 1;
        }
    }
    if (r + 1 == n) out.push_back(text[r]);
    text = out;
}

namespace {

constexpr int MAX_PAIRS = 4000;
// The largest int32_t, so the strict cost < limit test in resubstitute_pass cannot succeed for
// such a slot.
constexpr int32_t COST_NEVER = INT32_MAX;

struct entry {
    unsigned char first = 0, second = 0;
    uint32_t count = 0;
    // The second byte is the high part, so table order goes by second byte first: "ab" gives 97 +
    // 256 * 98 = 25185. Ties between equal counts are settled by this order.
    unsigned key() const { return first + 256u * second; }
};

// A code's definition in current is spelled out in bytes of the prepared text, not through other
// codes, because compress_step joins the two expansions.
struct machine {
    const settings& options;
    counters& totals;
    int32_t original_size;
    std::string text;
    std::array<std::string, 256> basic, current;
    std::array<bool, 256> is_code{};
    std::array<int32_t, 256> frequency{};
    std::array<entry, MAX_PAIRS> entries{};
    int used = 0;
    uint32_t dropped = 0;
    std::string printed;
    // cycle record: exact texts and definitions
    struct state {
        std::string text;
        std::array<std::string, 256> definitions;
        // Length of given_back when the state was recorded; entries from here on were given back
        // after it.
        size_t mark;
    };
    std::vector<state> record;
    std::vector<std::string> given_back, kept;

    void print(const char* format, ...) {
        char line[512];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        printed.append(line, static_cast<size_t>(n));
    }
    void print_readable(unsigned char c) {
        if (c >= 32 && c <= 126)
            printed.push_back(static_cast<char>(c));
        else
            print("<%d>", c);
    }

    int census_slots() {
        for (int v = 1; v < 256; ++v) frequency[v] = 0;
        // Starting at 1000 keeps these three from counting as empty, from being taken as codes and
        // from being listed as nearly empty.
        frequency[10] = frequency[13] = frequency[26] = 1000;
        for (unsigned char c : text) ++frequency[c];
        int empty = 0;
        for (int v = 1; v < 256; ++v) empty += frequency[v] == 0;
        return empty;
    }
    // A byte inside a definition may since have vanished from the text and been reused as a code.
    // Expanding that definition would then give the byte the wrong meaning, so the slot must wait
    // until the other code is given back.
    bool all_basic(const std::string& s) const {
        for (unsigned char c : s)
            if (is_code[c]) return false;
        return true;
    }
    // Bytes the output would gain if the code were expanded: the text grows by length - 1 per use
    // and the definition's length is saved. Length 3 used 5 times costs 2 * 5 - 3 = 7; used once
    // it costs -1, so expanding it pays.
    int32_t slot_cost(int v) const {
        if (!is_code[v]) return COST_NEVER;
        if (!all_basic(current[v])) return COST_NEVER;
        const uint32_t length = static_cast<uint32_t>(current[v].size());
        return static_cast<int32_t>((length - 1) * static_cast<uint32_t>(frequency[v]) - length);
    }
    void reset_slot(int v) {
        current[v] = basic[v];
        is_code[v] = false;
    }

    void count_pair(unsigned char first, unsigned char second) {
        const unsigned key = first + 256u * second;
        int low = 0, high = used - 1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            if (entries[middle].key() == key) {
                ++entries[middle].count;
                return;
            }
            if (entries[middle].key() < key)
                low = middle + 1;
            else
                high = middle - 1;
        }
        if (used < MAX_PAIRS) {
            // Keys are unique, so putting the new entry where the search ended restores order.
            std::copy_backward(entries.begin() + low, entries.begin() + used,
                               entries.begin() + used + 1);
            entries[low] = entry{first, second, 1};
            ++used;
        } else {
            // Counts occurrences, not distinct pairs; pairs already in the full table are still
            // counted above.
            ++dropped;
        }
    }
    // Occurrences may overlap, so aaa counts aa twice though only one can be replaced. Skipping
    // line feeds keeps them out of definitions, which compress writes one to a line.
    void count_pairs() {
        dropped = 0;
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] != '\n' && text[i + 1] != '\n')
                count_pair(static_cast<unsigned char>(text[i]),
                           static_cast<unsigned char>(text[i + 1]));
    }
    // Runs before count_pairs, while the counts are still those of the previous step. A full table
    // loses its 4000 / 100 = 40 least counted entries, the lowest keys first among equals; the
    // others stay with a count of zero, even if their pair no longer occurs.
    void prune_pairs() {
        if (used == MAX_PAIRS) {
            const int n = used / 100;
            std::stable_sort(entries.begin(), entries.begin() + used,
                             [](const entry& a, const entry& b) { return a.count < b.count; });
            std::copy(entries.begin() + n, entries.begin() + used, entries.begin());
            used -= n;
            // count_pair's binary search needs key order again.
            std::stable_sort(entries.begin(), entries.begin() + used,
                             [](const entry& a, const entry& b) { return a.key() < b.key(); });
        }
        for (int i = 0; i < used; ++i) entries[i].count = 0;
    }
    // With >=, the highest key wins among equal counts. An empty table yields the pair 0, 0 with
    // count 0, whose candidate is the marker twice, 28 bytes, so the benefit is -28 and no code is
    // made.
    entry* top_pair() {
        static entry empty_table_pair;
        if (used == 0) {
            empty_table_pair = entry{};
            return &empty_table_pair;
        }
        uint32_t best = 0;
        entry* winner = &entries[0];
        for (int i = 0; i < used; ++i)
            if (entries[i].count >= best) {
                best = entries[i].count;
                winner = &entries[i];
            }
        return winner;
    }

    void replace_pair(unsigned char code, unsigned char first, unsigned char second) {
        literal::replace_pair(text, code, first, second);
    }

    void expand_code(int code, const std::string& value) {
        const size_t g = value.size() - 1;
        size_t position = 0;
        while ((position = text.find(static_cast<char>(code), position)) != std::string::npos) {
            text.insert(position + 1, g, '\0');  // the rest moves right by g
            for (size_t i = 0; i < value.size(); ++i) text[position + i] = value[i];
            // Moves past the inserted bytes so that they are not searched again.
            position += value.size();
        }
    }

    bool is_kept(const std::string& value) const {
        return std::find(kept.begin(), kept.end(), value) != kept.end();
    }

    // With resubstitute set, a code goes back when it costs less than the best new pair would
    // gain: cost 7 against benefit 10. A kept definition goes back only below zero. The
    // frequencies stay valid for the remaining codes during the pass, since an expanded value
    // contains no codes.
    int resubstitute_pass(int32_t benefit) {
        const int32_t threshold = options.resubstitute ? benefit : 0;
        int count = 0;
        for (int s = 1; s < 256; ++s) {
            const int32_t cost = slot_cost(s);
            const int32_t limit =
                is_kept(current[s]) && is_code[s] ? std::min(benefit, 0) : threshold;
            if (cost < limit) {
                if (!options.quiet)
                    print("   resubstituted %d cost %d was \"%s\"\n", s, cost, current[s].c_str());
                given_back.push_back(current[s]);
                expand_code(s, current[s]);
                reset_slot(s);
                ++count;
            }
        }
        return count;
    }

    // Expansion may have exposed text that matches a remaining definition, so those codes are
    // applied again, highest value first, which settles overlapping matches.
    int recombine() {
        int total = 0;
        for (int s = 255; s >= 1; --s)
            if (is_code[s] && all_basic(current[s]))
                total += replace_all(text, current[s], std::string(1, static_cast<char>(s)));
        if (!options.quiet && total != 0) print("   with %d recombinations\n", total);
        ++totals.give_back_steps;
        totals.recombinations += total;
        return total;
    }

    bool compress_step() {
        census_slots();
        if (!options.quiet) {
            const double reduction =
                original_size == 0
                    ? 0.0
                    : (static_cast<double>(original_size) - static_cast<double>(text.size())) *
                          100.0 / original_size;
            print("size now %d (down %2.1f%%) ", static_cast<int>(text.size()), reduction);
        }
        prune_pairs();
        count_pairs();
        entry* top = top_pair();
        const std::string candidate = current[top->first] + current[top->second];
        // Each replacement saves one byte and the definition costs its length: 20 occurrences with
        // a 3-byte candidate give 17. The conversion to signed lets a shortfall come out negative.
        const int32_t benefit =
            static_cast<int32_t>(top->count - static_cast<uint32_t>(candidate.size()));
        if (!options.quiet) {
            print("top %d-gram is \"", 2);
            print_readable(top->first);
            print_readable(top->second);
            print("\" (benefit %d", benefit);
            if (dropped != 0) print(", drop %u", dropped);
            print(")\n");
        }
        // The text has changed, so the pair counts are stale; the next step recounts before any
        // code is made.
        if (resubstitute_pass(benefit) > 0) {
            recombine();
            return true;
        }
        if (benefit <= 0) return false;
        // Ends the compression; a shorter, less frequent pair is not tried.
        if (candidate.size() > 15) return false;
        // Takes the highest value absent from the text. It may be a code no longer in use, whose
        // definition is then overwritten.
        int v = 255;
        while (v > 0 && frequency[v] != 0) --v;
        if (v == 0) return false;
        replace_pair(static_cast<unsigned char>(v), top->first, top->second);
        // The pair has just been replaced, so a zero count puts it among the first to leave a full
        // table.
        top->count = 0;
        reset_slot(v);
        current[v] = candidate;
        is_code[v] = true;
        if (!options.quiet) {
            print("   character value %d now expands to \"", v);
            for (unsigned char c : candidate) print_readable(c);
            print("\"\n");
        }
        ++totals.codes_made;
        return true;
    }

    // On an exact repeat, the definitions given back since the earlier state become kept, which
    // makes them harder to give back and breaks the cycle. If all were kept already, false ends
    // the compression.
    bool note_state() {
        for (const state& s : record) {
            if (s.text != text || s.definitions != current) continue;
            bool added = false;
            for (size_t i = s.mark; i < given_back.size(); ++i)
                if (!is_kept(given_back[i])) {
                    kept.push_back(given_back[i]);
                    added = true;
                }
            if (!added) return false;
            // Destroys the state s refers to, so the loop must be left at once; the current state
            // then starts a new record.
            record.clear();
            given_back.clear();
            break;
        }
        record.push_back({text, current, given_back.size()});
        return true;
    }
};

}  // namespace

// The replacement must not be longer than the search string. The search resumes at the replacement
// itself, so it can take part in a further match: replacing aa by a turns aaaa into a and returns
// 3.
int32_t replace_all(std::string& text, const std::string& search, const std::string& replacement) {
    int32_t count = 0;
    size_t position = 0;
    while ((position = text.find(search, position)) != std::string::npos) {
        for (size_t i = 0; i < replacement.size(); ++i) text[position + i] = replacement[i];
        text.erase(position + replacement.size(), search.size() - replacement.size());
        ++count;
    }
    return count;
}

outcome compress(const std::string& prepared, int32_t original_size, const settings& options,
                 counters& totals) {
    // Filled by position, so a member added to or moved within machine must be matched here.
    machine m{options, totals, original_size, prepared, {}, {}, {}, {}, {}, 0, 0, {}, {}, {}, {}};
    // Slot 0 never becomes a code, so its text is always written as the first line of the output.
    m.basic[0] = "!!Compressed!!";
    for (int v = 1; v < 256; ++v) m.basic[v] = std::string(1, static_cast<char>(v));
    for (int v = 0; v < 256; ++v) m.reset_slot(v);
    if (!options.quiet) m.print("empty character slots: %d\n", m.census_slots());
    // Records the starting text too, so that a return to it is recognised.
    m.note_state();
    while (m.compress_step())
        if (!m.note_state()) break;
    if (!options.quiet) {
        // Counts afresh, because the last step may have changed the text after its own census.
        m.print("empty character slots: %d\n", m.census_slots());
        int nearly = 0;
        std::string listed;
        for (int v = 1; v < 256; ++v)
            if (m.frequency[v] >= 1 && m.frequency[v] <= 9) ++nearly;
        m.print("nearly empty character slots: %d\n", nearly);
        if (nearly != 0) {
            m.print("   ");
            for (int v = 1; v < 256; ++v)
                if (m.frequency[v] >= 1 && m.frequency[v] <= 9)
                    m.print_readable(static_cast<unsigned char>(v));
            m.print("\n");
        }
        m.print("compressions:     %d\n", totals.codes_made);
        m.print("decompressions:   %d\n", totals.give_back_steps);
        m.print("recombinations:   %d\n", totals.recombinations);
    }
    outcome result;
    result.printed = m.printed;
    for (int v = 0; v < 256; ++v) {
        if (!(m.current[v].size() == 1 && static_cast<unsigned char>(m.current[v][0]) == v))
            result.compressed += m.current[v];
        result.compressed += '\n';
    }
    result.compressed += m.text;
    return result;
}

}  // namespace literal

}  // namespace lumq
