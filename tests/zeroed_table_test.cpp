// zeroed_table: tables on one mapping start all zeros and keep to their own stretch of it.
#include <gtest/gtest.h>

#include <cstdint>

#include "zeroed_table.h"

namespace lumq {

namespace {

using wide_table = zeroed_table<uint32_t, 65536>;
using narrow_table = zeroed_table<uint8_t, 4096>;

TEST(ZeroedTable, TablesSideBySideStartZeroAndKeepTheirOwnValues) {
    zeroed_pages pages(wide_table::BYTES + narrow_table::BYTES);
    wide_table wide(pages.data());
    narrow_table narrow(pages.data() + wide_table::BYTES);
    for (const uint32_t value : wide) ASSERT_EQ(value, 0u);
    for (const uint8_t value : narrow) ASSERT_EQ(value, 0);
    // The last entry of one and the first of the next are neighbours in memory.
    wide[0] = 7;
    wide[65535] = 0xFFFFFFFF;
    narrow[0] = 3;
    narrow[4095] = 5;
    EXPECT_EQ(wide[65535], 0xFFFFFFFFu);
    EXPECT_EQ(narrow[0], 3);
    EXPECT_EQ(wide[0], 7u);
    EXPECT_EQ(narrow[4095], 5);

    zeroed_pages other_pages(wide_table::BYTES);
    wide_table other(other_pages.data());
    EXPECT_FALSE(other == wide);
    other[0] = 7;
    other[65535] = 0xFFFFFFFF;
    EXPECT_TRUE(other == wide);
    wide.fill(0);
    EXPECT_EQ(wide[65535], 0u);
    EXPECT_EQ(narrow[0], 3) << "a table's fill stays inside the table";
}

TEST(ZeroedTable, PagesMadeAndDroppedOverAndOverEachStartZero) {
    // Pages given back and taken again must come back zero, whatever was written on them.
    for (int round = 0; round < 50; ++round) {
        zeroed_pages pages(narrow_table::BYTES * 16);
        narrow_table table(pages.data() + narrow_table::BYTES * (round % 16));
        for (size_t i = 0; i < table.size(); i += 97) ASSERT_EQ(table[i], 0) << i;
        table.fill(0xFF);
    }
}

}  // namespace

}  // namespace lumq
