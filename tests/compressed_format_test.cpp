// The compressed format: what the writer puts out and what the reader makes of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compressed_writer.h"
#include "decompressor.h"
#include "fatal.h"
#include "support/cli_runner.h"
#include "support/decompression_cases.h"
#include "support/engine_harness.h"
#include "support/expansion_capture.h"

namespace lumq {

namespace {

// What the writer puts out; the header laid in front of the text in its own block (as in a
// mapped output file) must come to the same bytes.
std::string write_with(const definition_table& table, const std::string& content) {
    text_buffer text = make_text(content);
    string_sink sink;
    write_compressed(sink, table, text);
    EXPECT_TRUE(reserve_text(text, content.size() + COMPRESSED_HEADER_LIMIT));
    const size_t placed = place_compressed(table, text);
    EXPECT_EQ(placed, compressed_size(table, text));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), placed), sink.data);
    return sink.data;
}

TEST(CompressedFormat, WriterPutsOutHeaderAndText) {
    definition_table table;
    reset_all_slots(table);
    EXPECT_EQ(write_with(table, ""), plain_header());
    EXPECT_EQ(write_with(table, "no final line feed"), plain_header() + "no final line feed");
    // The 14-character signature and its line feed make 15 bytes, and 255 empty definitions add
    // one line feed each: 15 + 255 = 270.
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
    // Slot 1 fills the first definition line, slots 2 to 254 are the 253 bare line feeds, and slot
    // 255 comes last before the text.
    EXPECT_EQ(file,
              "!!Compressed!!\nqu\n" + std::string(253, '\n') + "abcdefghijklmno\n\xff\x01\n");
    EXPECT_EQ(expand_capturing(file).output, "abcdefghijklmnoqu\n");
}

class ReaderCases : public ::testing::TestWithParam<decompression_case> {};

TEST_P(ReaderCases, GiveTheirDocumentedResult) {
    const decompression_case& c = GetParam();
    const expansion_outcome outcome = expand_capturing(c.file);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.message, c.failure);
    // An empty failure text in a case means that expansion must succeed.
    EXPECT_EQ(outcome.failed, !c.failure.empty());
    EXPECT_EQ(outcome.not_compressed, c.not_compressed);
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderCases, ::testing::ValuesIn(decompression_cases()),
                         [](const ::testing::TestParamInfo<decompression_case>& info) {
                             // Googletest accepts only letters, digits and underscores here, and
                             // the names must be unique.
                             return info.param.name;
                         });

}  // namespace

}  // namespace lumq
