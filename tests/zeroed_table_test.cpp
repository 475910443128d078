// zeroed_table: starts all zeros, keeps what is written, copies and compares by value.
#include <gtest/gtest.h>

#include <cstdint>

#include "zeroed_table.h"

namespace lumq {

namespace {

TEST(ZeroedTable, StartsZeroAndHoldsItsValuesAsAnArrayDoes) {
    zeroed_table<uint32_t, 65536> table;
    for (const uint32_t value : table) ASSERT_EQ(value, 0u);
    table[0] = 7;
    table[40000] = 9;
    table[65535] = 11;
    zeroed_table<uint32_t, 65536> copy(table);
    EXPECT_EQ(copy, table);
    EXPECT_EQ(copy[40000], 9u);
    copy[65535] = 12;
    EXPECT_EQ(table[65535], 11u) << "a copy shares nothing with its original";
    EXPECT_FALSE(copy == table);
    copy = table;
    EXPECT_EQ(copy, table);
    table.fill(0);
    const zeroed_table<uint32_t, 65536> fresh;
    EXPECT_EQ(table, fresh);
    EXPECT_EQ(copy[0], 7u);
}

TEST(ZeroedTable, ManyTablesMadeAndDroppedEachStartZero) {
    // Pages given back and taken again must come back zero, whatever was written on them.
    for (int round = 0; round < 50; ++round) {
        zeroed_table<uint8_t, 65536> table;
        for (size_t i = 0; i < table.size(); i += 97) ASSERT_EQ(table[i], 0) << i;
        table.fill(0xFF);
    }
}

}  // namespace

}  // namespace lumq
