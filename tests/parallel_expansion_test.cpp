// Expansion of long compressed files against the literal reading of the format: random and
// real texts and damaged ones, long enough to be shared out, from a file at 1, 2, 3 and 8
// threads and from memory, at every vector level; a failed write stops every thread, and a file
// cut short while it is read gives what it still holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <random>
#include <string>
#include <utility>

#include "byte_sink.h"
#include "decompressor.h"
#include "fatal.h"
#include "lumq/lumq.hpp"
#include "parallel_expansion.h"
#include "support/cli_runner.h"
#include "support/literal_expansion.h"
#include "support/sample_texts.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

constexpr size_t STRETCH = EXPANSION_STRETCH;
// Small figures, so that a text of a few stretches is shared out among all the threads; the
// pair table is made where two threads share it and not where eight do.
constexpr sharing_limits TEST_LIMITS{
    .single_below = 2 * STRETCH, .text_per_thread = STRETCH, .pair_table_share = 2 * STRETCH};
constexpr size_t TEXT_LENGTH = 9 * STRETCH + 12345;

std::array<std::string, 256> random_definitions(std::mt19937& rng, size_t longest) {
    std::array<std::string, 256> definitions;
    for (unsigned v = 1; v < 256; ++v) {
        definitions[v].resize(1 + rng() % longest);
        for (char& c : definitions[v]) {
            // Bytes that text mode acts on stay out, so that the header is read as it stands.
            do c = static_cast<char>(1 + rng() % 255);
            while (c == '\n' || c == '\r' || c == '\x1a');
        }
    }
    definitions[10].assign(1, '\n');
    return definitions;
}

std::string header_of(const std::array<std::string, 256>& definitions) {
    std::string header = "!!Compressed!!\n";
    for (unsigned v = 1; v < 256; ++v) {
        if (definitions[v] != std::string(1, static_cast<char>(v))) header += definitions[v];
        header += '\n';
    }
    return header;
}

// Every byte value but the three that stop plain reading.
std::string random_text(std::mt19937& rng, size_t length) {
    std::string text(length, ' ');
    for (char& c : text) {
        do c = static_cast<char>(1 + rng() % 255);
        while (c == '\r' || c == '\x1a');
    }
    return text;
}

// A real compressed file whose text is repeated until it is long: still a compressed file.
std::string long_real_file() {
    const std::string packed = compress(sample_texts().front().second, settings{});
    size_t header_end = 0;
    for (int line = 0; line < 256; ++line) header_end = packed.find('\n', header_end) + 1;
    std::string file = packed.substr(0, header_end);
    while (file.size() < TEXT_LENGTH) file += packed.substr(header_end);
    return file;
}

std::string with_crlf_from(std::string file, size_t from) {
    std::string converted = file.substr(0, from);
    for (size_t i = from; i < file.size(); ++i) {
        if (file[i] == '\n') converted += '\r';
        converted += file[i];
    }
    return converted;
}

// Decompresses the directory's in.lmq, read from `skip` on.
expansion_outcome decompress_from_file(const scratch_directory& dir, size_t skip, int threads) {
    const int fd = ::open((dir.path() + "/in.lmq").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::lseek(fd, static_cast<off_t>(skip), SEEK_SET), static_cast<off_t>(skip));
    string_sink sink;
    expansion_outcome result;
    try {
        decompress_descriptor(fd, sink, threads, TEST_LIMITS);
    } catch (const failure& caught) {
        result.failed = true;
        result.not_compressed = caught.not_compressed();
        result.message = caught.what();
    }
    ::close(fd);
    result.output = std::move(sink.data);
    return result;
}

struct file_case {
    std::string name;
    std::string file;
    size_t skip = 0;  // bytes before the compressed file, where the descriptor starts reading
};

std::vector<file_case> file_cases() {
    std::mt19937 rng(29);
    const auto definitions = random_definitions(rng, 15);
    const std::string header = header_of(definitions);
    const std::string sound = header + random_text(rng, TEXT_LENGTH);
    const size_t text_at = header.size();
    auto with_byte = [&](size_t at, char byte) {
        std::string file = sound;
        file.at(text_at + at) = byte;
        return file;
    };
    auto with_bytes = [&](size_t at, const std::string& bytes) {
        std::string file = sound;
        file.replace(text_at + at, bytes.size(), bytes);
        return file;
    };
    auto with_header_byte = [&](size_t at, char byte) {
        std::string file = sound;
        file.at(at) = byte;
        return file;
    };
    auto long_definition = definitions;
    long_definition[77].assign(40, 'w');
    auto short_definitions = random_definitions(rng, 4);
    return {
        {.name = "random text, expansions up to 15 bytes", .file = sound},
        {.name = "random text, expansions up to 4 bytes",
         .file = header_of(short_definitions) + random_text(rng, TEXT_LENGTH)},
        {.name = "a real text", .file = long_real_file()},
        {.name = "a text of whole stretches", .file = header + random_text(rng, 10 * STRETCH)},
        {.name = "read from past the start", .file = "leading bytes\n\r\x1a" + sound, .skip = 16},
        {.name = "a NUL inside a stretch", .file = with_byte(4 * STRETCH + 1001, '\0')},
        {.name = "a NUL starting a stretch", .file = with_byte(5 * STRETCH, '\0')},
        {.name = "a NUL as the last byte", .file = with_byte(TEXT_LENGTH - 1, '\0')},
        {.name = "a Ctrl-Z in the middle", .file = with_byte(6 * STRETCH + 77, '\x1a')},
        {.name = "line ends turned into CR LF from the middle on",
         .file = with_crlf_from(sound, text_at + 3 * STRETCH + 5)},
        {.name = "a CR ending a stretch, a NUL after it",
         .file = with_bytes(3 * STRETCH - 1, std::string("\r\0", 2))},
        {.name = "a CR ending a stretch, a Ctrl-Z after it",
         .file = with_bytes(7 * STRETCH - 1, "\r\x1a")},
        {.name = "a CR as the last byte", .file = with_byte(TEXT_LENGTH - 1, '\r')},
        {.name = "CR LF line ends in the header too", .file = with_crlf_from(sound, 0)},
        {.name = "an expansion longer than a padded entry",
         .file = header_of(long_definition) + random_text(rng, TEXT_LENGTH)},
        {.name = "a header that is not one",
         .file = "!!Compressed?!\n" + random_text(rng, TEXT_LENGTH)},
        {.name = "a header with a NUL", .file = with_header_byte(40, '\0')},
    };
}

TEST(ExpansionOnThreads, AgreesWithTheLiteralReadingAtEveryThreadCount) {
    scratch_directory dir;
    for (const file_case& c : file_cases()) {
        SCOPED_TRACE(c.name);
        const expansion_outcome expected = literal_decompression(c.file.substr(c.skip));
        dir.write("in.lmq", c.file);
        at_every_vector_level([&] {
            for (const int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const expansion_outcome got = decompress_from_file(dir, c.skip, threads);
                ASSERT_EQ(got.failed, expected.failed);
                EXPECT_EQ(got.message, expected.message);
                EXPECT_EQ(got.not_compressed, expected.not_compressed);
                ASSERT_EQ(got.output.size(), expected.output.size());
                EXPECT_TRUE(got.output == expected.output) << "outputs differ";
            }
        });
    }
}

// In memory the text is expanded where it lies up to its first stop byte, the rest as a stream,
// and the sink is told beforehand about how long the first part comes out.
TEST(ExpansionOnThreads, InMemoryAgreesWithTheLiteralReading) {
    for (const file_case& c : file_cases()) {
        SCOPED_TRACE(c.name);
        const std::string_view file = std::string_view(c.file).substr(c.skip);
        const expansion_outcome expected = literal_decompression(file);
        at_every_vector_level([&] {
            const expansion_outcome got = expand_capturing(file);
            ASSERT_EQ(got.failed, expected.failed);
            EXPECT_EQ(got.message, expected.message);
            EXPECT_EQ(got.not_compressed, expected.not_compressed);
            ASSERT_EQ(got.output.size(), expected.output.size());
            EXPECT_TRUE(got.output == expected.output) << "outputs differ";
        });
    }
}

// Fails the write after `allowed` successful ones and counts any write that comes later.
class failing_sink : public byte_sink {
public:
    explicit failing_sink(int allowed) : allowed_(allowed) {}
    void write(const void* bytes, size_t count) override {
        if (failed) {
            ++writes_after_failure;
            return;
        }
        if (allowed_-- == 0) {
            failed = true;
            fatal(LUMQ_ERROR_WRITE_OUTPUT);
        }
        data.append(static_cast<const char*>(bytes), count);
    }
    std::string data;
    bool failed = false;
    int writes_after_failure = 0;

private:
    int allowed_;
};

TEST(ExpansionOnThreads, AFailedWriteStopsEveryThread) {
    std::mt19937 rng(31);
    const auto definitions = random_definitions(rng, 15);
    const std::string text = random_text(rng, TEXT_LENGTH);
    const std::string plain = literal_expansion(definitions, text);
    scratch_directory dir;
    dir.write("in.lmq", header_of(definitions) + text);
    for (const int threads : {2, 3, 8}) {
        for (const int allowed : {0, 1, 5, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(allowed) +
                         " writes allowed");
            const int fd = ::open((dir.path() + "/in.lmq").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            failing_sink sink(allowed);
            try {
                decompress_descriptor(fd, sink, threads, TEST_LIMITS);
                ADD_FAILURE() << "the failed write did not end the expansion";
            } catch (const failure& caught) {
                EXPECT_STREQ(caught.what(), "could not write output");
            }
            ::close(fd);
            EXPECT_TRUE(sink.failed);
            EXPECT_EQ(sink.writes_after_failure, 0);
            EXPECT_TRUE(plain.compare(0, sink.data.size(), sink.data) == 0)
                << "what was written is not the text's beginning";
        }
    }
}

// Cuts the file at `path` to `size` bytes at the first write, then keeps what it is given.
class truncating_sink : public string_sink {
public:
    truncating_sink(std::string path, off_t size) : path_(std::move(path)), size_(size) {}
    void write(const void* bytes, size_t count) override {
        if (!cut) cut = ::truncate(path_.c_str(), size_) == 0;
        string_sink::write(bytes, count);
    }
    bool cut = false;

private:
    std::string path_;
    off_t size_;
};

// A file that shrinks while it is read: the threads that read past its new end find less, or
// nothing, and what was there up to that end comes out, as one thread reading it would give.
// The cut comes with the first write, when no thread can yet have taken more than the two
// stretches a thread holds, so the stretches from the 17th on are read from the shorter file.
TEST(ExpansionOnThreads, AFileCutShortWhileReadGivesWhatItStillHolds) {
    std::mt19937 rng(37);
    const auto definitions = random_definitions(rng, 15);
    const std::string header = header_of(definitions);
    const std::string file = header + random_text(rng, 24 * STRETCH + 500);
    scratch_directory dir;
    for (const size_t kept : {20 * STRETCH + 777, 21 * STRETCH, 24 * STRETCH + 499}) {
        const expansion_outcome expected =
            literal_decompression(file.substr(0, header.size() + kept));
        ASSERT_FALSE(expected.failed);
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(std::to_string(kept) + " bytes of text kept, " + std::to_string(threads) +
                         " threads");
            dir.write("in.lmq", file);
            const int fd = ::open((dir.path() + "/in.lmq").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            truncating_sink sink(dir.path() + "/in.lmq", static_cast<off_t>(header.size() + kept));
            decompress_descriptor(fd, sink, threads, TEST_LIMITS);
            ::close(fd);
            EXPECT_TRUE(sink.cut);
            ASSERT_EQ(sink.data.size(), expected.output.size());
            EXPECT_TRUE(sink.data == expected.output) << "outputs differ";
        }
    }
}

}  // namespace

}  // namespace lumq
