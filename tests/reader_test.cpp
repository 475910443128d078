// Reader: every answer of a reader on a compressed file (lines, size, any line, any range, the
// whole text a buffer at a time) must be what full expansion gives, on real, generated and
// damaged files, at every vector level; and the calls that write into a caller's buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compressed_reader.h"
#include "lumq/lumq.h"
#include "lumq/reader.hpp"
#include "support/decompression_cases.h"
#include "support/expansion_capture.h"
#include "support/repository_file.h"
#include "support/sample_texts.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

// Serves as a line number past the end of every text here and as a count meaning "to the end".
// Adding it to another number wraps around, so ranges built with it also catch a reader that
// computes first + count.
constexpr uint64_t ALL = std::numeric_limits<uint64_t>::max();

// The plain model for a range: walk past `first` line ends from the start of the text, then past
// `count` more. A line keeps its line feed, and a last line without one ends with the text. For
// "a\nb\nc", first 1 and count 5, begin stops at 2 and end at 5, which gives "b\nc". A first line
// past the end gives an empty string.
std::string lines_of(const std::string& text, uint64_t first, uint64_t count) {
    size_t begin = 0;
    for (uint64_t line = 0; line < first && begin < text.size(); ++line) {
        const size_t line_feed = text.find('\n', begin);
        // npos + 1 would wrap to 0 and send the walk back to the start of the text, so a missing
        // line feed is turned into the end of the text.
        begin = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    size_t end = begin;
    for (uint64_t taken = 0; taken < count && end < text.size(); ++taken) {
        const size_t line_feed = text.find('\n', end);
        end = line_feed == std::string::npos ? text.size() : line_feed + 1;
    }
    return text.substr(begin, end - begin);
}

// Counts line feeds, plus one for a last line that has none: "a\n" is one line, "a\nb" is two, and
// an empty text has no lines.
uint64_t line_count_of(const std::string& text) {
    uint64_t count = 0;
    for (const char c : text) count += c == '\n';
    return count + (!text.empty() && text.back() != '\n');
}

// Gives the offset just past the 256th line feed, which ends the header. The file must have that
// many: a failed find gives npos, whose + 1 wraps to 0, and the search would quietly begin again
// at the top.
size_t text_start(const std::string& compressed) {
    size_t at = 0;
    for (int line = 0; line < 256; ++line) at = compressed.find('\n', at) + 1;
    return at;
}

// Holds both what was read and how the reading stopped. The text read before a failure stays in
// `text`, so a test can compare the two together.
struct read_outcome {
    std::string text;
    bool failed = false;
    bool not_compressed = false;
    std::string message;
};

// Everything a reader gives from where it stands, `buffer` bytes at a time (by lines when
// `by_lines`), and the failure that stopped it.
read_outcome read_rest(reader& from, size_t buffer, bool by_lines = false) {
    read_outcome result;
    std::vector<char> piece(buffer);
    try {
        for (;;) {
            const size_t got =
                by_lines ? from.read_line(piece.data(), buffer) : from.read(piece.data(), buffer);
            // A count of zero is the end of the text; a failure comes as an exception instead, and
            // the pieces appended before it are kept.
            if (got == 0) break;
            result.text.append(piece.data(), got);
        }
    } catch (const failure& caught) {
        result.failed = true;
        result.not_compressed = caught.not_compressed();
        result.message = caught.what();
    }
    return result;
}

// Pairs ten first lines with seven counts, 70 ranges around the start, middle and end of the text
// and far past it. With no lines at all, lines - 1 wraps to the largest value, which is simply one
// more start past the end. Short texts give some ranges twice.
std::vector<std::pair<uint64_t, uint64_t>> edge_ranges(uint64_t lines) {
    const uint64_t firsts[] = {0,         1,     2,         lines / 3,    lines / 2,
                               lines - 1, lines, lines + 1, lines + 1000, ALL};
    const uint64_t counts[] = {0, 1, 2, 3, 17, lines, ALL};
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const uint64_t first : firsts)
        for (const uint64_t count : counts) ranges.emplace_back(first, count);
    return ranges;
}

// Every answer of a reader on `compressed` against full expansion.
void expect_reader_matches(const std::string& compressed, size_t random_ranges, uint32_t seed) {
    // The expected values are derived from the expansion, not from the text that was compressed,
    // so callers may pass files whose text the preparation changed or that were built by hand.
    const std::string text = expand(compressed);
    const uint64_t lines = line_count_of(text);
    // This reader is asked for its totals first and then reused for each buffer size, while
    // `fresh` starts from nothing every time; the two reach the same text from different states.
    reader whole = reader::on_memory(compressed);
    EXPECT_EQ(whole.line_count(), lines);
    EXPECT_EQ(whole.expanded_size(), text.size());
    for (const size_t buffer :
         {size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer));
        reader fresh = reader::on_memory(compressed);  // no index yet: it grows as it reads
        ASSERT_EQ(read_rest(fresh, buffer).text, text);
        // The previous round left this reader at the end of the text, so it has to go back before
        // it reads again.
        whole.seek_line(0);
        // A line longer than the buffer arrives in several pieces; joined together they must still
        // make the whole text.
        ASSERT_EQ(read_rest(whole, buffer, true).text, text);
    }
    std::vector<std::pair<uint64_t, uint64_t>> ranges = edge_ranges(lines);
    std::mt19937 random(seed);
    // Starts run from 0 to lines + 1, so some lie just past the end, and counts run from 0 to 39.
    // Adding 2 also keeps the divisor above zero for an empty text.
    for (size_t i = 0; i < random_ranges; ++i)
        ranges.emplace_back(random() % (lines + 2), random() % 40);
    // One reader answers all the ranges in turn, so each answer has to be right whatever position
    // the one before it left behind.
    reader ranged = reader::on_memory(compressed);
    for (const auto& [first, count] : ranges) {
        SCOPED_TRACE("lines " + std::to_string(first) + " + " + std::to_string(count));
        ASSERT_EQ(ranged.lines(first, count), lines_of(text, first, count));
        // A line sought, then read line by line, in a small buffer.
        ranged.seek_line(first);
        ASSERT_EQ(ranged.next_line(), lines_of(text, first, 1));
    }
}

// Appends the whole set of samples until the text has at least 600000 bytes, so the result may run
// past that by up to one set. At least one sample must be non-empty, or the loop would not end.
std::string large_text() {
    std::string text;
    const auto parts = sample_texts();
    while (text.size() < 600000)
        for (const auto& part : parts) text += part.second;
    return text;
}

// The filter joins single line ends into paragraphs, which would destroy the line layouts these
// tests are about, so they compress without it.
settings unfiltered() {
    settings options;
    options.filter = false;
    return options;
}

TEST(Reader, MatchesFullExpansionOnRealTexts) {
    auto texts = sample_texts();
    texts.emplace_back("README.md", repository_file("README.md"));
    // Each text and filter setting gets its own seed, so their random ranges differ but are the
    // same on every run.
    uint32_t seed = 1;
    for (const auto& [name, text] : texts) {
        for (const bool filter : {true, false}) {
            SCOPED_TRACE(name + (filter ? " filtered" : " unfiltered"));
            settings options;
            options.filter = filter;
            expect_reader_matches(compress(text, options), 200, seed++);
        }
    }
}

TEST(Reader, MatchesFullExpansionAcrossBlocksAtEveryVectorLevel) {
    const std::string compressed = compress(large_text(), unfiltered());
    // Guards the premise of the test: a file that came out much smaller might not reach across
    // blocks, and the comparison would then prove little.
    ASSERT_GT(compressed.size(), 200000u);
    at_every_vector_level([&] { expect_reader_matches(compressed, 100, 7); });
}

TEST(Reader, TextsOfEveryShape) {
    struct shape {
        const char* name;
        std::string text;
    };
    const shape shapes[] = {
        {"empty", ""},
        {"no final line feed", "first\nsecond\nthird"},
        {"one line without a line feed", "alone"},
        {"line feeds only", "\n\n\n\n"},
        {"blank lines between", "a\n\n\nb\n\nc\n"},
        {"one long line", std::string(200000, 'x') + "\nafter\n"},
        {"many short lines",
         [] {
             std::string lines;
             // Gives lines of two or three bytes, from "0\n" to "96\n", so that line ends come as
             // densely as possible while the lines still differ from their neighbours.
             for (int i = 0; i < 30000; ++i) lines += std::to_string(i % 97) + "\n";
             return lines;
         }()},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        expect_reader_matches(compress(s.text, unfiltered()), 50, 3);
    }
}

TEST(Reader, ALineReadIntoABufferOfAnySizeIsOneLine) {
    // A capacity as large as a size can be must not wrap around where the reader looks ahead.
    const std::string compressed = compress("first\nsecond\nthird\n", unfiltered());
    lumq_reader* r = nullptr;
    ASSERT_EQ(lumq_reader_open_memory(compressed.data(), compressed.size(), &r), LUMQ_OK);
    char buffer[64];
    size_t got = 0;
    // Lines are numbered from 0, so this goes to "second\n". Its seven bytes fit the array,
    // although the next call is told that the capacity is SIZE_MAX.
    ASSERT_EQ(lumq_reader_seek_line(r, 1), LUMQ_OK);
    ASSERT_EQ(lumq_reader_read_line(r, buffer, SIZE_MAX, &got), LUMQ_OK);
    EXPECT_EQ(std::string(buffer, got), "second\n");
    lumq_reader_close(r);
}

TEST(Reader, DefinitionsLongerThanTheBlockExpansionTakes) {
    // Only a file made by hand has them; the reader goes a byte at a time through them.
    const std::string compressed =
        header_with({{200, std::string(40, 'L')}, {201, "ab"}, {10, "\n"}}) +
        "x\xc8y\n\xc9\xc8\n\n\xc8";
    // Bytes 200 and 201 stand for 40 and 2 characters, so this expands to 127 bytes in four lines:
    // two of 43 bytes, an empty one, and 40 letters with no line feed. With a small buffer a
    // single definition has to be handed out over several calls.
    expect_reader_matches(compressed, 20, 9);
}

// Here line feeds in the compressed bytes are not line ends of the text. The three in the body
// expand to "; ", leaving one unfinished line of 17 characters, so a reader that counted
// compressed line feeds would answer 3 instead of 1.
TEST(Reader, ALineFeedSlotThatIsNotALineFeed) {
    const std::string compressed = header_with({{10, "; "}}) + "one\ntwo\nthree\n";
    ASSERT_EQ(expand(compressed), "one; two; three; ");
    expect_reader_matches(compressed, 20, 5);
}

TEST(Reader, ReadsTheFileAsTextAsFullExpansionDoes) {
    const std::string compressed = compress(large_text(), unfiltered());
    const size_t header_end = text_start(compressed);
    // Carriage returns before line feeds from some way into the text on, and a Ctrl-Z further
    // on that ends it; then the same with them from the header on.
    for (const size_t from : {header_end + 150000, size_t{100}}) {
        SCOPED_TRACE("carriage returns from " + std::to_string(from));
        std::string rewritten = compressed.substr(0, from);
        for (size_t i = from; i < compressed.size(); ++i) {
            if (compressed[i] == '\n') rewritten += '\r';
            rewritten += compressed[i];
        }
        // Counted from the end of the rewritten bytes, so the Ctrl-Z falls after the first
        // carriage returns in both cases, and the 5000 bytes behind it must not show up in any
        // answer.
        rewritten.insert(rewritten.size() - 5000, 1, '\x1a');
        const expansion_outcome full = expand_capturing(rewritten);
        ASSERT_FALSE(full.failed);
        reader r = reader::on_memory(rewritten);
        EXPECT_EQ(r.line_count(), line_count_of(full.output));
        EXPECT_EQ(r.expanded_size(), full.output.size());
        EXPECT_EQ(read_rest(r, 1000).text, full.output);
        for (const auto& [first, count] : edge_ranges(line_count_of(full.output))) {
            SCOPED_TRACE("lines " + std::to_string(first) + " + " + std::to_string(count));
            ASSERT_EQ(r.lines(first, count), lines_of(full.output, first, count));
        }
    }
}

// What a reader makes of a file, read through from its start, against full expansion: the
// same bytes, then the same failure; opening fails where the header does.
void expect_same_as_expansion(const std::string& file, const expansion_outcome& full,
                              size_t buffer) {
    // Opening stands inside the try because a bad header already fails there. The text then stays
    // empty, which must match an expansion that wrote nothing.
    read_outcome got;
    try {
        reader r = reader::on_memory(file);
        got = read_rest(r, buffer);
    } catch (const failure& caught) {
        got.failed = true;
        got.not_compressed = caught.not_compressed();
        got.message = caught.what();
    }
    EXPECT_EQ(got.text, full.output);
    EXPECT_EQ(got.failed, full.failed);
    EXPECT_EQ(got.message, full.message);
    EXPECT_EQ(got.not_compressed, full.not_compressed);
}

// A range wholly inside the complete lines written before the failure is given, any other
// fails the same way; so do the line count and the size when expansion fails.
void expect_ranges_as_expansion(const std::string& file, const expansion_outcome& full,
                                const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    // Only line feeds are counted, unlike in line_count_of: an unfinished line before a failure
    // may have been cut short by it and does not count as complete.
    uint64_t whole_lines = 0;
    for (const char byte : full.output) whole_lines += byte == '\n';
    for (const auto& [first, count] : ranges) {
        // An empty range asks for no line, so the rule below does not settle whether it should
        // fail.
        if (count == 0) continue;
        SCOPED_TRACE("lines " + std::to_string(first) + " + " + std::to_string(count));
        read_outcome got;
        try {
            // A new reader for each range keeps an earlier call's progress or failure from
            // influencing the answer.
            reader r = reader::on_memory(file);
            got.text = r.lines(first, count);
        } catch (const failure& caught) {
            got.failed = true;
            got.message = caught.what();
        }
        // Written as a subtraction because first + count can wrap. With 5 whole lines, first 2 and
        // count ALL, the sum would be 1 and look like a range inside them, while ALL <= 3 is
        // rightly false. Testing first < whole_lines beforehand keeps the subtraction from going
        // below zero.
        if (!full.failed || (first < whole_lines && count <= whole_lines - first)) {
            ASSERT_FALSE(got.failed) << got.message;
            ASSERT_EQ(got.text, lines_of(full.output, first, count));
        } else {
            ASSERT_TRUE(got.failed);
            ASSERT_EQ(got.message, full.message);
        }
    }
    // The totals depend on the whole text, so they must fail whenever expansion does, even where
    // some ranges can still be read.
    if (!full.failed || full.not_compressed) return;
    try {
        reader r = reader::on_memory(file);
        EXPECT_THROW(r.line_count(), failure);
        EXPECT_THROW(r.expanded_size(), failure);
    } catch (const failure& caught) {
        EXPECT_EQ(caught.what(), full.message);  // the header itself
    }
}

TEST(Reader, FailsAsFullExpansionWhereACallReaches) {
    for (const decompression_case& c : decompression_cases()) {
        SCOPED_TRACE(c.name);
        const expansion_outcome full = expand_capturing(c.file);
        // Ties expansion to the output written in the case itself, so the reader is not merely
        // compared with an expansion that could be wrong in the same way.
        ASSERT_EQ(full.output, c.output);
        for (const size_t buffer : {size_t{1}, size_t{64}, size_t{1} << 16})
            expect_same_as_expansion(c.file, full, buffer);
        uint64_t whole_lines = 0;
        for (const char byte : c.output) whole_lines += byte == '\n';
        // One more than the complete lines makes lines - 1 the first line after them, so the
        // ranges fall on both sides of the point of failure.
        expect_ranges_as_expansion(c.file, full, edge_ranges(whole_lines + 1));
    }
}

TEST(Reader, ANulBlocksIntoTheText) {
    const std::string compressed = compress(large_text(), unfiltered());
    std::string damaged = compressed;
    damaged[text_start(compressed) + 300000] = '\0';
    const expansion_outcome full = expand_capturing(damaged);
    ASSERT_TRUE(full.failed);
    expect_same_as_expansion(damaged, full, 4096);
    uint64_t whole_lines = 0;
    for (const char byte : full.output) whole_lines += byte == '\n';
    // The first two ranges end exactly with the last complete line and must be given. The third
    // asks for one line more, and the others start after the complete lines, so these must fail
    // with expansion's message.
    expect_ranges_as_expansion(damaged, full,
                               {{0, whole_lines},
                                {whole_lines - 10, 10},
                                {whole_lines - 10, 11},
                                {whole_lines, 1},
                                {whole_lines + 1, 5},
                                {ALL, 1}});
}

TEST(Reader, AgreesWithFullExpansionOnRandomDamage) {
    std::mt19937 random(11);
    const std::string base = repository_file("samples/sample.txt");
    const char damage[] = {'\0', '\n', '\r', '\x1a', 'e', ' '};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t start = random() % base.size();
        // The excerpt is cut off at the end of the sample, so a late start can leave fewer than
        // 200 bytes, but at least one.
        std::string compressed = compress(base.substr(start, 200 + random() % 1500), unfiltered());
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Any position may be hit, the header included, so a round can fail on opening, fail
            // partway through, or still expand.
            const size_t at = random() % compressed.size();
            const char byte =
                random() % 4 == 0 ? static_cast<char>(random()) : damage[random() % sizeof damage];
            // An insertion shifts every byte after it, while an overwrite keeps the length; the
            // two upset the header's lines in different ways.
            if (random() % 3 == 0)
                compressed.insert(at, 1, byte);
            else
                compressed[at] = byte;
        }
        const expansion_outcome full = expand_capturing(compressed);
        expect_same_as_expansion(compressed, full, 1 + random() % 100);
        uint64_t whole_lines = 0;
        for (const char c : full.output) whole_lines += c == '\n';
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (int r = 0; r < 8; ++r)
            ranges.emplace_back(random() % (whole_lines + 3), 1 + random() % 6);
        expect_ranges_as_expansion(compressed, full, ranges);
    }
}

TEST(Reader, ClonesShareOneMappingOnThreads) {
    const std::string compressed = compress(large_text(), unfiltered());
    const std::string text = expand(compressed);
    char name[] = "/tmp/lumq_reader_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, compressed.data(), compressed.size()),
              static_cast<ssize_t>(compressed.size()));
    ::close(fd);
    reader first = reader::open(name);
    std::remove(name);  // the mapping keeps the bytes
    const uint64_t lines = first.line_count();
    std::vector<reader> clones;
    for (int i = 0; i < 4; ++i) clones.push_back(first.clone());
    // Sized before any thread starts, so the vector does not move while each thread appends to its
    // own string.
    std::vector<std::string> got(clones.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clones.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Everything else is shared by reference, and each thread uses only its own clone and
        // string.
        threads.emplace_back([&, i] {
            // Thread i reads lines i, i + 997, i + 1994 and so on, so the clones stand at
            // different places in the same bytes and jump forward at each step.
            for (uint64_t line = i; line < lines; line += 997) {
                clones[i].seek_line(line);
                got[i] += clones[i].next_line();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < clones.size(); ++i) {
        std::string expected;
        for (uint64_t line = i; line < lines; line += 997) expected += lines_of(text, line, 1);
        EXPECT_EQ(got[i], expected);
    }
    EXPECT_THROW(reader::open("/nonexistent/file.lmq"), failure);
}

TEST(Reader, CountsOnThreadsAsOnOne) {
    // With the share shrunk, a short text's count is cut among the threads; a text with
    // carriage returns and a Ctrl-Z is counted twice, the second time as text mode gives it.
    std::string plain = compress(large_text().substr(0, 20000), unfiltered());
    std::string with_text_mode = plain;
    // Puts a carriage return before a line feed and another before whatever byte follows, so the
    // count meets both a pair and a further return within the text.
    with_text_mode.insert(text_start(with_text_mode) + 5000, "\r\n\r");
    with_text_mode.insert(with_text_mode.size() - 300, "\x1a");
    for (const std::string* compressed : {&plain, &with_text_mode}) {
        const std::string text = expand(*compressed);
        for (const int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            // Made anew for each number of threads, so that every count is really carried out and
            // not remembered from the round before.
            compressed_reader counted(compressed_bytes{*compressed, nullptr});
            counted.set_threads(threads, share_limits{.per_thread = 1000});
            EXPECT_EQ(counted.expanded_size(), text.size());
            EXPECT_EQ(counted.line_count(), line_count_of(text));
        }
    }
}

TEST(Reader, ExpandsIntoTheCallersBuffer) {
    const std::string compressed = compress(repository_file("samples/sample.txt"), settings{});
    const std::string text = expand(compressed);
    uint64_t size = 0;
    ASSERT_EQ(lumq_expanded_size(compressed.data(), compressed.size(), &size), LUMQ_OK);
    EXPECT_EQ(size, text.size());
    // Filled with a mark, so that bytes left unwritten would show up in the comparison with the
    // text.
    std::string into(text.size(), '?');
    size_t written = 0;
    ASSERT_EQ(
        lumq_expand_into(compressed.data(), compressed.size(), into.data(), into.size(), &written),
        LUMQ_OK);
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(into, text);
    // A buffer one byte short is refused untouched, and told the size it needs.
    std::string short_buffer(text.size() - 1, '?');
    EXPECT_EQ(lumq_expand_into(compressed.data(), compressed.size(), short_buffer.data(),
                               short_buffer.size(), &written),
              LUMQ_ERROR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(short_buffer, std::string(text.size() - 1, '?'));
    // The failures are those of lumq_expand.
    for (const decompression_case& c : decompression_cases()) {
        SCOPED_TRACE(c.name);
        char* expanded = nullptr;
        size_t expanded_size = 0;
        const lumq_error expected =
            lumq_expand(c.file.data(), c.file.size(), &expanded, &expanded_size);
        lumq_free(expanded);
        EXPECT_EQ(lumq_expanded_size(c.file.data(), c.file.size(), &size), expected);
        // The 64 spare bytes keep a lack of room from being reported in place of the failure that
        // the case is about.
        std::string room(c.output.size() + 64, '\0');
        EXPECT_EQ(
            lumq_expand_into(c.file.data(), c.file.size(), room.data(), room.size(), &written),
            expected);
        // The written size and the bytes are compared only on success; for a failing case the
        // error code alone is checked.
        if (expected == LUMQ_OK) {
            EXPECT_EQ(room.substr(0, written), c.output);
        }
    }
}

}  // namespace

}  // namespace lumq
