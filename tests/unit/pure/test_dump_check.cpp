// A dump proven whole: two takes compared, and every message's checksum by its maker's rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/DumpCheck.h"
#include "support/HexBytes.h"

TEST(DumpCheck, TakesCompareToTheFirstDifference) {
    struct Case {
        const char* first;
        const char* other;
        int32_t offset;
        int firstByte, otherByte;
    };
    const Case table[] = {
        {"F0 41 10 F7", "F0 41 10 F7", -1, -1, -1},
        {"", "", -1, -1, -1},
        {"F0 41 10 F7", "F0 41 11 F7", 2, 0x10, 0x11},
        {"F0 41 10 F7", "F0 41 10 F7 F0", 4, -1, 0xF0},  // the other take is longer
        {"F0 41 10 F7", "F0 41", 2, 0x10, -1},
        {"F0", "", 0, 0xF0, -1},
    };
    for (const Case& c : table) {
        const auto a = hex(c.first), b = hex(c.other);
        const TakeDifference d = compareTakes(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
        EXPECT_EQ(d.offset, c.offset) << c.first << " | " << c.other;
        EXPECT_EQ(d.first, c.firstByte) << c.first << " | " << c.other;
        EXPECT_EQ(d.other, c.otherByte) << c.first << " | " << c.other;
        EXPECT_EQ(d.equal(), c.offset < 0);
    }
}

TEST(DumpCheck, EveryMessageWithAKnownRuleIsSummed) {
    // Roland, Yamaha plain and addressed, a message of a maker with no rule,
    // stray bytes and one cut short by the next F0.
    const std::string good = "F0 41 10 42 12 40 00 7F 00 41 F7 "
                             "F0 43 00 09 00 03 01 02 03 7A F7 "
                             "F0 43 00 4C 00 01 00 00 7E 00 01 F7 "
                             "F0 42 30 00 01 44 10 F7 "
                             "12 34 "
                             "F0 41 10 42 12 40 00 7F ";
    const auto ok = hex(good + "F0 7E 7F 06 01 F7");
    const SumScan all = checkSums(ok.data(), int32_t(ok.size()));
    EXPECT_EQ(all.checked, 3);
    EXPECT_TRUE(all.ok());
    EXPECT_EQ(all.offset, -1);

    // The second and fourth of the sums are wrong: the first of them is told.
    const auto bad = hex("F0 41 10 42 12 40 00 7F 00 41 F7 "
                         "F0 43 00 09 00 03 01 02 03 7B F7 "
                         "F0 42 30 00 01 44 10 F7 "
                         "F0 41 10 42 12 40 00 7F 00 40 F7");
    const SumScan found = checkSums(bad.data(), int32_t(bad.size()));
    EXPECT_EQ(found.checked, 3);
    EXPECT_EQ(found.faulty, 2);
    EXPECT_EQ(found.message, 2);
    EXPECT_EQ(found.offset, 11);
    EXPECT_EQ(found.got, 0x7B);
    EXPECT_EQ(found.expected, 0x7A);
}
