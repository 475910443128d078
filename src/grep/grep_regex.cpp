// grep_regex: grep's basic and extended regular expressions, matched by RE2.
//
// Each pattern is rewritten in RE2's syntax with grep's meaning: in a basic expression \( \) \{
// \} \| \+ \? are the operators and the bare characters literal; a * that begins an expression
// is literal; a bracket expression becomes the explicit set of bytes it names in the C locale.
// RE2 runs with Latin-1 bytes and leftmost-longest matching, as grep does under LC_ALL=C.
#include "grep_regex.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace lumq {

namespace {

void append_byte(std::string& out, unsigned char byte) {
    static const char hex[] = "0123456789abcdef";
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z')) {
        out.push_back(static_cast<char>(byte));
    } else if (byte >= 0x20 && byte < 0x7f) {
        out.push_back('\\');
        out.push_back(static_cast<char>(byte));
    } else {
        out += "\\x{";
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 15]);
        out.push_back('}');
    }
}

bool in_class(const std::string& name, unsigned c) {
    if (c >= 128) return false;
    const int ch = static_cast<int>(c);
    if (name == "alpha") return std::isalpha(ch);
    if (name == "upper") return std::isupper(ch);
    if (name == "lower") return std::islower(ch);
    if (name == "digit") return std::isdigit(ch);
    if (name == "xdigit") return std::isxdigit(ch);
    if (name == "space") return std::isspace(ch);
    if (name == "print") return std::isprint(ch);
    if (name == "punct") return std::ispunct(ch);
    if (name == "graph") return std::isgraph(ch);
    if (name == "cntrl") return std::iscntrl(ch);
    if (name == "blank") return ch == ' ' || ch == '\t';
    if (name == "alnum") return std::isalnum(ch);
    throw std::runtime_error("Invalid character class name");
}

constexpr const char* UNMATCHED_BRACKET = "Unmatched [, [^, [:, [., or [=";

// A bracket expression from just after its '[' to its ']', as an RE2 class of bytes.
std::string translate_bracket(const std::string& p, size_t& i) {
    std::bitset<256> set;
    bool negate = false;
    if (i < p.size() && p[i] == '^') {
        negate = true;
        ++i;
    }
    bool first = true;
    int previous = -1;  // the last single byte, which a '-' may make a range's start
    while (true) {
        if (i >= p.size()) throw std::runtime_error(UNMATCHED_BRACKET);
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == ']' && !first) {
            ++i;
            break;
        }
        first = false;
        if (c == '[' && i + 1 < p.size() &&
            (p[i + 1] == ':' || p[i + 1] == '=' || p[i + 1] == '.')) {
            const char kind = p[i + 1];
            const size_t close = p.find(std::string(1, kind) + "]", i + 2);
            if (close == std::string::npos) throw std::runtime_error(UNMATCHED_BRACKET);
            const std::string name = p.substr(i + 2, close - i - 2);
            i = close + 2;
            if (kind == ':') {
                for (unsigned b = 0; b < 256; ++b)
                    if (in_class(name, b)) set.set(b);
                previous = -1;
            } else {
                if (name.size() != 1) throw std::runtime_error("Invalid collation character");
                previous = static_cast<unsigned char>(name[0]);
                set.set(static_cast<size_t>(previous));
            }
            continue;
        }
        if (c == '-' && previous >= 0 && i + 1 < p.size() && p[i + 1] != ']') {
            auto last = static_cast<unsigned char>(p[i + 1]);
            i += 2;
            if (last == '[' && i < p.size() && (p[i] == '.' || p[i] == '=')) {
                const char kind = p[i];
                const size_t close = p.find(std::string(1, kind) + "]", i + 1);
                if (close == std::string::npos || close != i + 2)
                    throw std::runtime_error(UNMATCHED_BRACKET);
                last = static_cast<unsigned char>(p[i + 1]);
                i = close + 2;
            }
            if (last < previous) throw std::runtime_error("Invalid range end");
            for (unsigned b = static_cast<unsigned>(previous); b <= last; ++b) set.set(b);
            previous = -1;
            continue;
        }
        set.set(c);
        previous = c;
        ++i;
    }
    set.reset('\n');
    if (negate) set.flip();
    set.reset('\n');
    if (set.none()) return "[^\\x00-\\x{ff}]";
    std::string out = "[";
    for (unsigned b = 0; b < 256;) {
        if (!set.test(b)) {
            ++b;
            continue;
        }
        unsigned e = b;
        while (e + 1 < 256 && set.test(e + 1)) ++e;
        append_byte(out, static_cast<unsigned char>(b));
        if (e > b) {
            out.push_back('-');
            append_byte(out, static_cast<unsigned char>(e));
        }
        b = e + 1;
    }
    out.push_back(']');
    return out;
}

// grep's counts go up to this; a larger one is refused as grep refuses it.
constexpr long GREP_COUNT_LIMIT = 32767;
// RE2 takes no count above this, nor counts within counts whose product is above it.
constexpr long RE2_COUNT_LIMIT = 1000;
// A rewritten expression longer than this is refused as too big: RE2 could not hold it.
constexpr size_t TRANSLATED_LIMIT = size_t{16} << 20;

struct interval {
    long low = 0;
    long high = -1;  // -1: no upper bound
};

// An interval's inside, "m", "m,", ",n" or "m,n"; false if it is none. A count past grep's
// limit is refused with grep's message, as is a bound below the least count.
bool read_interval(const std::string& inside, interval& out) {
    const size_t comma = inside.find(',');
    const std::string low = inside.substr(0, comma);
    const std::string high = comma == std::string::npos ? "" : inside.substr(comma + 1);
    const auto digits = [](const std::string& s) {
        for (const char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (!digits(low) || !digits(high) || (low.empty() && comma == std::string::npos)) return false;
    // A number past grep's limit counts as just past it, however long it is.
    const auto number = [](const std::string& s) {
        long value = 0;
        for (const char c : s) value = std::min(GREP_COUNT_LIMIT + 1, value * 10 + (c - '0'));
        return value;
    };
    out.low = number(low);
    out.high = comma == std::string::npos ? out.low : high.empty() ? -1 : number(high);
    if (out.high >= 0 && out.high < out.low) throw std::runtime_error("Invalid content of \\{\\}");
    if ((out.high < 0 ? out.low : out.high) > GREP_COUNT_LIMIT)
        throw std::runtime_error("Regular expression too big");
    return true;
}

// The RE2 text of one pattern, built piece by piece. Each repetition applies to the last atom
// (a character, a class, a group); a repetition of a repetition gets a group of its own, as
// RE2 reads "a**" or "a{2}?" otherwise. A count RE2 would refuse (above 1000, or making the
// counts it lies within multiply past 1000) is written out as a run of smaller counts, which
// matches the same text.
class regex_writer {
public:
    std::string& text() { return out_; }

    // Something that a repetition may follow.
    void atom(const std::string& piece) {
        atom_start_ = out_.size();
        out_ += piece;
        atom_weight_ = 1;
        repeated_ = false;
    }
    // Something no repetition may follow: an alternation's bar, a group's start.
    void plain(const std::string& piece) {
        out_ += piece;
        atom_start_ = NONE;
    }
    void open_group() {
        groups_.push_back({out_.size(), 1});
        plain("(");
    }
    void close_group() {
        const group closed = groups_.back();
        groups_.pop_back();
        out_ += ")";
        atom_start_ = closed.start;
        atom_weight_ = closed.weight;
        repeated_ = false;
        note_weight();
    }
    // *, + or ?.
    void repeat(char op) {
        if (atom_start_ == NONE) {
            plain(std::string(1, op));
            return;
        }
        if (repeated_) wrap();
        out_.push_back(op);
        repeated_ = true;
    }
    void repeat(const interval& count) {
        if (atom_start_ == NONE) return;
        if (repeated_) wrap();
        repeated_ = true;
        const long most = std::max(1L, count.high < 0 ? count.low : count.high);
        if (most * atom_weight_ <= RE2_COUNT_LIMIT) {
            out_ += bounds(count.low, count.high);
            atom_weight_ *= most;
            note_weight();
            return;
        }
        // The atom repeated in runs of at most `step`, which RE2 takes within what holds it:
        // x{m,n} as x{step}... x{m % step} then x{0,step}... up to n, or x* for no bound.
        const long step = std::max(1L, RE2_COUNT_LIMIT / atom_weight_);
        const std::string x = "(?:" + out_.substr(atom_start_) + ")";
        std::string runs;
        const auto run = [&](long times, bool optional) {
            runs += x;
            if (times == 1)
                runs += optional ? "?" : "";
            else
                runs += optional ? bounds(0, times) : bounds(times, times);
            if (runs.size() > TRANSLATED_LIMIT)
                throw std::runtime_error("Regular expression too big");
        };
        for (long left = count.low; left > 0; left -= std::min(left, step))
            run(std::min(left, step), false);
        if (count.high < 0)
            runs += x + "*";
        else
            for (long left = count.high - count.low; left > 0; left -= std::min(left, step))
                run(std::min(left, step), true);
        out_.resize(atom_start_);
        out_ += "(?:" + runs + ")";
        atom_weight_ = std::min(RE2_COUNT_LIMIT, step * atom_weight_);
        note_weight();
    }

private:
    static constexpr size_t NONE = SIZE_MAX;
    struct group {
        size_t start;
        long weight;  // the largest product of counts within it
    };

    static std::string bounds(long low, long high) {
        std::string text = "{";
        text += std::to_string(low);
        if (high != low) {
            text += ',';
            if (high >= 0) text += std::to_string(high);
        }
        text += '}';
        return text;
    }
    void wrap() {
        out_.insert(atom_start_, "(?:");
        out_ += ")";
    }
    void note_weight() {
        if (!groups_.empty()) groups_.back().weight = std::max(groups_.back().weight, atom_weight_);
    }

    std::string out_;
    size_t atom_start_ = NONE;
    long atom_weight_ = 1;
    bool repeated_ = false;
    std::vector<group> groups_;
};

std::string byte_text(unsigned char byte) {
    std::string out;
    append_byte(out, byte);
    return out;
}

// Whether the pattern from `at` starts with a byte that is sure to be a word byte: a letter,
// digit or underscore, or \w, not made optional by a repetition that allows none.
bool starts_with_word_byte(const std::string& p, size_t at, bool basic) {
    size_t next = at;
    if (at < p.size() && is_word_byte(static_cast<unsigned char>(p[at])))
        next = at + 1;
    else if (p.compare(at, 2, "\\w") == 0)
        next = at + 2;
    else
        return false;
    if (next == p.size()) return true;
    const char after = p[next];
    if (after == '*') return false;
    if (!basic) return after != '?' && after != '{';
    return !(after == '\\' && next + 1 < p.size() && (p[next + 1] == '?' || p[next + 1] == '{'));
}

std::string translate(const std::string& p, pattern_syntax syntax,
                      std::vector<std::string>& warnings, bool& text_anchors) {
    const bool basic = syntax == pattern_syntax::basic;
    regex_writer out;
    int open_groups = 0;   // an extended expression's ')' beyond these is an ordinary character
    bool at_start = true;  // where a repetition has nothing to repeat and is literal
    // Whether the last thing written is a byte that is sure to be a word byte: a letter,
    // digit or underscore, or \w, repeated at most by + (one or more).
    bool word_before = false;
    for (size_t i = 0; i < p.size();) {
        const auto c = static_cast<unsigned char>(p[i]);
        const bool was_start = at_start;
        at_start = false;
        const bool word_was_before = word_before;
        word_before = false;
        if ((c == '+' && !basic && word_was_before) ||
            (basic && c == '\\' && i + 1 < p.size() && p[i + 1] == '+' && word_was_before))
            word_before = true;
        else if (is_word_byte(c) || (c == '\\' && i + 1 < p.size() && p[i + 1] == 'w'))
            word_before = true;
        if (c == '\\') {
            if (i + 1 >= p.size()) throw std::runtime_error("Trailing backslash");
            const auto d = static_cast<unsigned char>(p[i + 1]);
            i += 2;
            if (d >= '1' && d <= '9') throw std::runtime_error("back-references are not supported");
            // A word's start or end, where the byte after or before is sure to be a word
            // byte, is a word border, which RE2 has; elsewhere RE2 has no such anchor.
            if (d == '<' && starts_with_word_byte(p, i, basic)) {
                out.atom("\\b");
                continue;
            }
            if (d == '>' && word_was_before) {
                out.atom("\\b");
                continue;
            }
            if (d == '<' || d == '>') throw std::runtime_error("\\< and \\> are not supported");
            // None of these may match a line feed, so that a block of lines can be searched
            // at once: RE2's \s and \W would.
            if (d == 's') {
                out.atom("[\\t\\x0b\\f\\r ]");
                continue;
            }
            if (d == 'S') {
                out.atom("[^\\t\\n\\x0b\\f\\r ]");
                continue;
            }
            if (d == 'W') {
                out.atom("[^0-9A-Za-z_\\n]");
                continue;
            }
            if (d == 'w' || d == 'b' || d == 'B') {
                out.atom(std::string("\\") + static_cast<char>(d));
                continue;
            }
            if (d == '`' || d == '\'') {
                out.atom(d == '`' ? "\\A" : "\\z");
                text_anchors = true;
                continue;
            }
            if (basic) {
                if (d == '(') {
                    out.open_group();
                    ++open_groups;
                    at_start = true;
                    continue;
                }
                if (d == '|') {
                    out.plain("|");
                    at_start = true;
                    continue;
                }
                if (d == ')') {
                    if (open_groups-- == 0) throw std::runtime_error("Unmatched ) or \\)");
                    out.close_group();
                    continue;
                }
                if ((d == '+' || d == '?') && !was_start) {
                    out.repeat(static_cast<char>(d));
                    continue;
                }
                if (d == '{' && !was_start) {
                    const size_t close = p.find("\\}", i);
                    if (close == std::string::npos) throw std::runtime_error("Unmatched \\{");
                    interval count;
                    if (!read_interval(p.substr(i, close - i), count))
                        throw std::runtime_error("Invalid content of \\{\\}");
                    out.repeat(count);
                    i = close + 2;
                    continue;
                }
            }
            out.atom(byte_text(d));
            continue;
        }
        ++i;
        if (c == '[') {
            if (i == p.size()) throw std::runtime_error("Invalid regular expression");
            out.atom(translate_bracket(p, i));
            continue;
        }
        if (c == '.') {
            out.atom(".");
            continue;
        }
        if (c == '*') {
            if (was_start && basic) {
                out.atom(byte_text(c));
            } else if (was_start) {
                // An extended expression's repetition of nothing repeats the empty string.
                warnings.push_back("* at start of expression");
                at_start = true;
            } else {
                out.repeat('*');
            }
            continue;
        }
        if (c == '^') {
            if (!basic || was_start) {
                out.atom("^");
                at_start = true;
            } else {
                out.atom(byte_text(c));
            }
            continue;
        }
        if (c == '$') {
            const bool at_end =
                i == p.size() ||
                (basic && (p.compare(i, 2, "\\)") == 0 || p.compare(i, 2, "\\|") == 0));
            out.atom(!basic || at_end ? "$" : byte_text(c));
            continue;
        }
        if (!basic) {
            if (c == '(') {
                out.open_group();
                ++open_groups;
                at_start = true;
                continue;
            }
            if (c == '|') {
                out.plain("|");
                at_start = true;
                continue;
            }
            if (c == ')' && open_groups > 0) {
                --open_groups;
                out.close_group();
                continue;
            }
            if (c == '+' || c == '?') {
                if (!was_start) {
                    out.repeat(static_cast<char>(c));
                } else {
                    warnings.push_back(std::string(1, static_cast<char>(c)) +
                                       " at start of expression");
                    at_start = true;
                }
                continue;
            }
            if (c == '{') {
                const size_t close = p.find('}', i);
                interval count;
                if (close != std::string::npos && read_interval(p.substr(i, close - i), count)) {
                    if (!was_start) {
                        out.repeat(count);
                    } else {
                        warnings.push_back("{...} at start of expression");
                        at_start = true;
                    }
                    i = close + 1;
                    continue;
                }
            }
        }
        out.atom(byte_text(c));
    }
    return std::move(out.text());
}

RE2::Options regex_options(bool ignore_case) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    // Perl's syntax: every character of a pattern reaches RE2 escaped already, and it allows
    // non-capturing groups; ^ and $ hold at the ends of the text, which is one line.
    options.set_longest_match(true);
    options.set_case_sensitive(!ignore_case);
    options.set_log_errors(false);
    options.set_max_mem(int64_t{256} << 20);
    return options;
}

}  // namespace

bool is_plain_pattern(const std::string& pattern, pattern_syntax syntax) {
    if (syntax == pattern_syntax::fixed) return true;
    const char* special = syntax == pattern_syntax::basic ? "\\.[*^$" : "\\.[*^$()|+?{";
    return pattern.find_first_of(special) == std::string::npos;
}

namespace {

// Whether grep would take a basic or extended pattern as the fixed string it spells: no
// character is special, and an escape is of a character that is no operator then.
bool grep_takes_as_fixed(const std::string& pattern, pattern_syntax syntax) {
    const bool basic = syntax == pattern_syntax::basic;
    const auto one_of = [](std::string_view set, char c) {
        return set.find(c) != std::string_view::npos;
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (one_of("$*.[^", c) || (!basic && one_of("(+?{|", c))) return false;
        if (c == '\\') {
            if (i + 1 == pattern.size()) return false;
            const char d = pattern[++i];
            if (one_of("BSW'<bsw`>123456789", d) || (basic && one_of("(+?{|", d))) return false;
        }
    }
    return true;
}

}  // namespace

bool grep_uses_regex_matcher(const std::vector<std::string>& patterns, pattern_syntax syntax,
                             bool whole_words) {
    std::vector<std::string> distinct = patterns;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() == 1) return syntax != pattern_syntax::fixed || whole_words;
    if (syntax == pattern_syntax::fixed) return false;
    for (const std::string& pattern : distinct)
        if (!grep_takes_as_fixed(pattern, syntax)) return true;
    return false;
}

compiled_regex::compiled_regex(const std::vector<std::string>& patterns, pattern_syntax syntax,
                               const grep_options& options)
    : whole_words_(options.whole_words && !options.whole_lines) {
    std::string joined;
    bool text_anchors = false;
    for (const std::string& pattern : patterns) {
        if (!joined.empty() || &pattern != &patterns.front()) joined.push_back('|');
        joined += "(?:" + translate(pattern, syntax, warnings_, text_anchors) + ")";
    }
    if (patterns.empty()) joined = "[^\\x00-\\x{ff}]";  // no pattern matches nothing
    if (options.whole_lines) joined = "^(?:" + joined + ")$";
    // ^ and $ hold at line feeds too, which is the same on one line and right on a block.
    joined = "(?m)" + joined;
    block_search_ = !text_anchors;
    const RE2::Options re_options = regex_options(options.ignore_case);
    regex_ = std::make_unique<RE2>(joined, re_options);
    if (!regex_->ok()) {
        switch (regex_->error_code()) {
        case RE2::ErrorMissingParen: throw std::runtime_error("Unmatched ( or \\(");
        case RE2::ErrorUnexpectedParen: throw std::runtime_error("Unmatched ) or \\)");
        case RE2::ErrorRepeatSize: throw std::runtime_error("Regular expression too big");
        case RE2::ErrorPatternTooLarge: throw std::runtime_error("Regular expression too big");
        default: throw std::runtime_error("Invalid regular expression");
        }
    }
    re2::FilteredRE2 filter(2);
    int id = 0;
    if (filter.Add(joined, re_options, &id) != RE2::NoError) return;
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    std::vector<int> unfiltered;
    filter.AllPotentials({}, &unfiltered);
    if (!unfiltered.empty() || atoms.empty()) return;
    for (const std::string& atom : atoms)
        for (const char c : atom)
            if (static_cast<unsigned char>(c) >= 0x80) return;  // runes, not bytes
    literals_ = atoms;
}

compiled_regex::~compiled_regex() = default;

regex_line_finder::regex_line_finder(const search_source& source, const compiled_regex& regex)
    : regex_(regex) {
    if (!regex.required_literals().empty()) {
        match_options options;
        options.ignore_case = true;
        literals_ = std::make_unique<fixed_line_finder>(source, regex.required_literals(), options);
    }
}

regex_line_finder::~regex_line_finder() = default;

bool regex_line_finder::line_matches(std::string_view line) const {
    if (!regex_.whole_words())
        return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), regex_.regex());
    return word_match_exists(line);
}

bool regex_line_finder::next_line(const search_source& source, size_t from, size_t limit,
                                  size_t& begin, size_t& end) const {
    const unsigned char* text = source.bytes();
    const size_t size = source.text.size();
    const size_t stop = std::min(limit, size);
    const auto line_end = [&](size_t at) {
        const void* nl = std::memchr(text + at, '\n', size - at);
        return nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) : size;
    };
    std::string line;
    if (!literals_ && regex_.block_search())
        return next_line_in_blocks(source, from, stop, begin, end);
    while (from < stop) {
        if (literals_) {
            if (!literals_->next_line(source, from, limit, begin, end)) return false;
        } else {
            begin = from;
            end = line_end(from);
        }
        line.clear();
        expand_text(source, text + begin, text + end, line);
        if (line_matches(line)) return true;
        from = end + 1;
    }
    return false;
}

// With no literal to look for, lines are expanded a block at a time and the expression runs
// over the block: one search in place of one a line. Nothing in it matches a line feed, so a
// match lies within a line, which is then taken from the block.
bool regex_line_finder::next_line_in_blocks(const search_source& source, size_t from, size_t stop,
                                            size_t& begin, size_t& end) const {
    constexpr size_t BLOCK = 1 << 14;
    const unsigned char* text = source.bytes();
    const size_t size = source.text.size();
    std::string block;
    while (from < stop) {
        size_t block_end = std::min(size, from + BLOCK);
        if (block_end < size) {
            const void* nl = std::memchr(text + block_end, '\n', size - block_end);
            block_end =
                nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) + 1 : size;
        }
        block.clear();
        expand_text(source, text + from, text + block_end, block);
        const re2::StringPiece whole(block.data(), block.size());
        re2::StringPiece found;
        size_t search_from = 0;
        // The compressed line that the block's line `line_index` is, found by walking forward.
        size_t line_index = 0, line_start = from;
        while (search_from <= block.size() &&
               regex_.regex().Match(whole, search_from, block.size(), RE2::UNANCHORED, &found, 1)) {
            const size_t at = static_cast<size_t>(found.data() - block.data());
            const size_t expanded_start = at == 0 ? 0 : [&] {
                const void* nl = memrchr(block.data(), '\n', at);
                return nl ? static_cast<size_t>(static_cast<const char*>(nl) - block.data()) + 1
                          : size_t{0};
            }();
            if (expanded_start == block.size()) break;  // the empty line after the last feed
            const void* nl_after = std::memchr(block.data() + at, '\n', block.size() - at);
            const size_t expanded_end =
                nl_after ? static_cast<size_t>(static_cast<const char*>(nl_after) - block.data())
                         : block.size();
            const size_t wanted_index = static_cast<size_t>(
                std::count(block.data() + search_from, block.data() + expanded_start, '\n'));
            for (size_t k = 0; k < wanted_index; ++k) {
                const void* nl = std::memchr(text + line_start, '\n', block_end - line_start);
                line_start = static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) + 1;
            }
            line_index += wanted_index;
            if (line_start >= stop) return false;
            const void* nl = std::memchr(text + line_start, '\n', size - line_start);
            const size_t line_finish =
                nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) : size;
            if (!regex_.whole_words() ||
                line_matches(std::string_view(block.data() + expanded_start,
                                              expanded_end - expanded_start))) {
                begin = line_start;
                end = line_finish;
                return true;
            }
            // The next search starts on the next line; the walk counts from there.
            search_from = expanded_end + 1;
            line_start = line_finish + 1;
            ++line_index;
        }
        from = block_end;
    }
    return false;
}

// The first match at or after `from` whose ends are word borders, as grep's selection takes it:
// any start, any end.
bool regex_line_finder::word_match_exists(std::string_view line) const {
    const re2::StringPiece text(line.data(), line.size());
    re2::StringPiece found;
    const auto word_at = [&](size_t i) {
        return is_word_byte(static_cast<unsigned char>(line[i]));
    };
    size_t at = 0;
    while (at <= line.size()) {
        if (!regex_.regex().Match(text, at, line.size(), RE2::UNANCHORED, &found, 1)) return false;
        const size_t s = static_cast<size_t>(found.data() - line.data());
        if (s == 0 || !word_at(s - 1)) {
            // The longest match from s whose end has no word byte after it.
            for (size_t e = s + found.size();; --e) {
                if ((e == line.size() || !word_at(e)) &&
                    (e == s + found.size() ||
                     regex_.regex().Match(text, s, e, RE2::ANCHOR_BOTH, nullptr, 0)))
                    return true;
                if (e == s) break;
            }
        }
        at = s + 1;
    }
    return false;
}

bool regex_line_finder::find_match(std::string_view line, size_t from, size_t& start,
                                   size_t& length) const {
    const re2::StringPiece text(line.data(), line.size());
    re2::StringPiece found;
    const size_t size = line.size();
    if (!regex_.regex().Match(text, from, size, RE2::UNANCHORED, &found, 1)) return false;
    size_t match = static_cast<size_t>(found.data() - line.data());
    size_t len = found.size();
    if (!regex_.whole_words()) {
        start = match;
        length = len;
        return true;
    }
    // Words as grep finds them for printing: the leftmost match, then shorter ones from the
    // same start, each the longest within a text cut one byte shorter, then the next start.
    // grep cuts that text short by the distance from the line's start to `from` as well,
    // which loses some matches after the first on a line; lumqgrep prints what grep prints.
    const auto word_at = [&](size_t i) {
        return i < size && is_word_byte(static_cast<unsigned char>(line[i]));
    };
    while (true) {
        if (!word_at(match + len) && (match == 0 || !word_at(match - 1))) {
            start = match;
            length = len;
            return true;
        }
        size_t shorter = 0;
        if (len > 0) {
            --len;
            const size_t cut = match + len >= from ? match + len - from : 0;
            if (cut >= match &&
                regex_.regex().Match(text, match, cut, RE2::ANCHOR_START, &found, 1))
                shorter = found.size();
        }
        if (shorter > 0) {
            len = shorter;
            continue;
        }
        if (match == size) return false;
        ++match;
        if (!regex_.regex().Match(text, match, size, RE2::UNANCHORED, &found, 1)) return false;
        match = static_cast<size_t>(found.data() - line.data());
        len = found.size();
    }
}

}  // namespace lumq
