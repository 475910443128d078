// The compressed format: what the writer puts out and what the reader makes of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compressed_writer.h"
#include "decompressor.h"
#include "fatal.h"
#include "support/cli_runner.h"
#include "support/engine_harness.h"
#include "support/expansion_capture.h"

namespace lumq {

namespace {

std::string write_with(const definition_table& table, const std::string& content) {
    text_buffer text = make_text(content);
    string_sink sink;
    write_compressed(sink, table, text);
    return sink.data;
}

TEST(CompressedFormat, WriterPutsOutHeaderAndText) {
    definition_table table;
    reset_all_slots(table);
    EXPECT_EQ(write_with(table, ""), plain_header());
    EXPECT_EQ(write_with(table, "no final line feed"), plain_header() + "no final line feed");
    EXPECT_EQ(plain_header().size(), 270u);

    expansion fifteen;
    fifteen.length = 15;
    std::memcpy(fifteen.bytes.data(), "abcdefghijklmno", 15);
    make_code(table, 255, fifteen);
    expansion qu;
    qu.length = 2;
    std::memcpy(qu.bytes.data(), "qu", 2);
    make_code(table, 1, qu);
    const std::string file = write_with(table, "\xff\x01\n");
    EXPECT_EQ(file,
              "!!Compressed!!\nqu\n" + std::string(253, '\n') + "abcdefghijklmno\n\xff\x01\n");
    EXPECT_EQ(expand_capturing(file).output, "abcdefghijklmnoqu\n");
}

TEST(CompressedFormat, ReaderCases) {
    const std::string header = plain_header();
    const std::string long_line(5000, 'x');
    std::string crlf_file = "!!Compressed!!\r\n";
    for (int i = 0; i < 255; ++i) crlf_file += "\r\n";
    crlf_file += "ab\r\n";
    const struct {
        const char* name;
        std::string file;
        std::string output;
        std::string failure;
        bool not_compressed;
    } cases[] = {
        {"header only", header, "", "", false},
        {"a text line longer than any buffer", header + long_line + "\n" + long_line,
         long_line + "\n" + long_line, "", false},
        {"a definition of any length",
         "!!Compressed!!\n" + long_line + "\n" + std::string(254, '\n') + "\x01\x01",
         long_line + long_line, "", false},
        {"a definition line holding its own byte",
         "!!Compressed!!\nA\n\x02\n" + std::string(253, '\n') + "\x01\x02", "A\x02", "", false},
        {"CR LF line ends, as another tool may leave them", crlf_file, "ab\n", "", false},
        {"empty file", "", "", "not a compressed file", true},
        {"magic without its line feed", "!!Compressed!!", "", "not a compressed file", true},
        {"magic with one more character", "!!Compressed!!x\n" + std::string(255, '\n'), "",
         "not a compressed file", true},
        {"magic holding a NUL", std::string("!!Compr\0ssed!!\n", 15) + std::string(255, '\n'), "",
         "not a compressed file", true},
        {"header ends early", "!!Compressed!!\n\n\n", "", "corrupt compressed file", false},
        {"last header line without its line feed",
         "!!Compressed!!\n" + std::string(254, '\n') + "ab", "", "corrupt compressed file", false},
        {"a NUL in a header line",
         "!!Compressed!!\n" + std::string("a\0b\n", 4) + std::string(254, '\n'), "",
         "corrupt compressed file", false},
        {"a NUL in the text", header + std::string("ab\0cd", 5), "ab", "corrupt compressed file",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const expansion_outcome outcome = expand_capturing(c.file);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.message, c.failure);
        EXPECT_EQ(outcome.failed, !c.failure.empty());
        EXPECT_EQ(outcome.not_compressed, c.not_compressed);
    }
}

}  // namespace

}  // namespace lumq
