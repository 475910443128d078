// Loading a file: read on several threads, by offset, it gives the same text, size and failure
// as the plain read in text mode, whatever carriage returns, Ctrl-Zs and NULs it holds and
// wherever they fall among the stretches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "load_text.h"
#include "lumq/lumq.hpp"
#include "support/cli_runner.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

constexpr size_t STRETCH = 256 * 1024;  // the least a reading thread takes

struct loaded {
    std::string text;
    int32_t original_size = -1;  // as reported to the progress sink
    std::string failure;         // the fatal message, if any
};

class size_sink : public progress_sink {
public:
    int32_t reported = -1;
    void original_size(int32_t size) override { reported = size; }
};

template <typename Load>
loaded load_with(Load load) {
    loaded result;
    text_buffer text;
    size_sink sink;
    try {
        load(text, sink);
        result.text.assign(reinterpret_cast<const char*>(text.bytes()),
                           static_cast<size_t>(text.length));
        EXPECT_EQ(text.original_size, text.length);
    } catch (const failure& caught) {
        result.failure = caught.what();
    }
    result.original_size = sink.reported;
    return result;
}

std::string words(uint32_t seed, size_t length) {
    std::mt19937 random(seed);
    static const char* const vocabulary[] = {"the ", "and ", "of ", "light\n", "waters ", "\n"};
    std::string text;
    while (text.size() < length) text += vocabulary[random() % 6];
    text.resize(length);
    return text;
}

// An unnamed file in `directory` whose mapping is the text's block, `room` bytes past `size`,
// as the command reads a long file into its compressed file; -1 where the file system has no
// unnamed files or cannot map one.
int map_block(const scratch_directory& directory, text_buffer& text, size_t size, size_t room) {
    const int fd = ::open(directory.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return -1;
    if (!map_text_to_file(text, fd, size + room)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string with_byte_at(std::string text, size_t at, char byte) {
    text.replace(at, 1, 1, byte);
    return text;
}

TEST(LoadText, OnThreadsAsThePlainReadInTextMode) {
    const std::string real = [] {
        std::string text;
        while (text.size() < 3 * STRETCH)
            for (const auto& [name, content] : sample_texts()) text += content;
        return text;
    }();
    const size_t odd = 3 * STRETCH + 4097;
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"just under two stretches", words(1, 2 * STRETCH - 1)},
        {"two stretches", words(2, 2 * STRETCH)},
        {"an odd length", words(3, odd)},
        {"the real texts joined", real},
        {"a carriage return in a later stretch", with_byte_at(words(4, odd), 2 * STRETCH + 9, 13)},
        {"a carriage return as the last byte", with_byte_at(words(5, odd), odd - 1, 13)},
        {"a Ctrl-Z in the first stretch", with_byte_at(words(6, odd), 100, 26)},
        {"a Ctrl-Z at the start of a stretch", with_byte_at(words(7, odd), odd / 3, 26)},
        {"a NUL in the last stretch", with_byte_at(words(8, odd), odd - 2, 0)},
        {"a NUL after a Ctrl-Z", with_byte_at(with_byte_at(words(9, odd), 50, 26), odd - 2, 0)},
        {"a NUL before a Ctrl-Z", with_byte_at(with_byte_at(words(10, odd), 50, 0), odd - 2, 26)},
        // Its block is made of whole huge pages.
        {"longer than four megabytes", words(12, (4 << 20) + 4097)},
        // Read into a mapped block, where a shorter one is copied in whole.
        {"longer than eight megabytes", words(14, (8 << 20) + 1)},
    };
    const scratch_directory directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded plain = load_with([&](text_buffer& text, progress_sink& sink) {
            load_text_from_memory(c.file, text, sink);
        });
        directory.write("input.txt", c.file);
        for (const int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const int fd = ::open((directory.path() + "/input.txt").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            const loaded read = load_with([&](text_buffer& text, progress_sink& sink) {
                load_text(fd, text, sink, static_cast<int64_t>(c.file.size()), threads);
            });
            ::close(fd);
            EXPECT_EQ(read.failure, plain.failure);
            EXPECT_EQ(read.original_size, plain.original_size);
            EXPECT_TRUE(read.text == plain.text);
        }
        // Into a block that maps a file, as a long file is read into its compressed file.
        for (const int threads : {1, 4}) {
            SCOPED_TRACE("mapped, " + std::to_string(threads) + " threads");
            const int fd = ::open((directory.path() + "/input.txt").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            int mapped_file = -1;
            bool stayed_mapped = false;
            const loaded read = load_with([&](text_buffer& text, progress_sink& sink) {
                mapped_file = map_block(directory, text, c.file.size(), 1 + TEXT_SLACK + 4096);
                load_text(fd, text, sink, static_cast<int64_t>(c.file.size()), threads);
                stayed_mapped = text_is_mapped(text);
            });
            ::close(fd);
            if (mapped_file < 0) GTEST_SKIP() << "no mapped unnamed files here";
            ::close(mapped_file);
            EXPECT_EQ(read.failure, plain.failure);
            EXPECT_EQ(read.original_size, plain.original_size);
            EXPECT_TRUE(read.text == plain.text);
            EXPECT_TRUE(stayed_mapped || !read.failure.empty());
        }
    }
}

TEST(LoadText, AFileOfAnotherLengthThanItsSizeSaidIsReadWhole) {
    // The size was taken before the file changed: the text is what the file holds when read.
    const std::string file = words(11, 3 * STRETCH);
    const scratch_directory directory;
    directory.write("input.txt", file);
    for (const size_t hint : {file.size() - 1, file.size() + 1, file.size() - STRETCH}) {
        SCOPED_TRACE("size said " + std::to_string(hint));
        const int fd = ::open((directory.path() + "/input.txt").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const loaded read = load_with([&](text_buffer& text, progress_sink& sink) {
            load_text(fd, text, sink, static_cast<int64_t>(hint), 4);
        });
        ::close(fd);
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(read.text == file);
    }
}

TEST(LoadText, AMappedFileThatGrewIsReadWhole) {
    // The mapping was sized by the file's size before it grew: what does not fit moves the text
    // to the heap, where it is read whole; what fits in the room past it stays mapped.
    const std::string file = words(13, 3 * STRETCH);
    const scratch_directory directory;
    directory.write("input.txt", file);
    const struct {
        size_t said;
        size_t room;
        bool stays_mapped;
    } cases[] = {{file.size() - 1, 4096, true},
                 {file.size() - 100, 11, false},
                 {file.size() - STRETCH, 4096, false},
                 {file.size() + 1, 4096, true}};
    for (const auto& c : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE("size said " + std::to_string(c.said) + ", room " +
                         std::to_string(c.room) + ", " + std::to_string(threads) + " threads");
            const int fd = ::open((directory.path() + "/input.txt").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            int mapped_file = -1;
            bool stayed_mapped = false;
            const loaded read = load_with([&](text_buffer& text, progress_sink& sink) {
                mapped_file = map_block(directory, text, c.said, c.room);
                load_text(fd, text, sink, static_cast<int64_t>(c.said), threads);
                stayed_mapped = text_is_mapped(text);
            });
            ::close(fd);
            if (mapped_file < 0) GTEST_SKIP() << "no mapped unnamed files here";
            ::close(mapped_file);
            EXPECT_EQ(read.failure, "");
            EXPECT_TRUE(read.text == file);
            EXPECT_EQ(stayed_mapped, c.stays_mapped);
        }
    }
}

TEST(LoadText, ABlockOfHugePagesGrowsKeepingItsBytes) {
    // A long file's first block is laid out apart from the others; it still grows as they do,
    // as when a file turns out longer than its size said.
    text_buffer text;
    const size_t first = (4 << 20) + 11;
    ASSERT_TRUE(reserve_text(text, first));
    for (size_t i = 0; i < first; ++i) text.bytes()[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_TRUE(reserve_text(text, 3 * first));
    EXPECT_EQ(text.capacity, 3 * first);
    size_t differing = 0;
    for (size_t i = 0; i < first; ++i)
        differing += text.bytes()[i] != static_cast<unsigned char>(i * 7 + 3);
    EXPECT_EQ(differing, 0u);
}

}  // namespace

}  // namespace lumq
