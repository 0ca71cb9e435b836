/*
 * Checks the framing scan of recorded SysEx bytes. Its three flags mark an F0 while a message is
 * open, an F7 with no open message, and a message still open at the end. Real-time bytes inside a
 * message and other status bytes between messages raise none of them. Each flag is set once
 * however often its fault repeats, and only the counted bytes are read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recording/Framing.h"

namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // The three flags expected, in the order of the overview.
    bool error1, error2, error3;
};

TEST(Framing, FindsEachKindOfBrokenFraming) {
    const std::vector<Case> cases = {
        {"empty", {}, false, false, false},
        {"one message", {0xF0, 0x01, 0x02, 0xF7}, false, false, false},
        {"empty message", {0xF0, 0xF7}, false, false, false},
        {"F0 inside a message", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, true, false, false},
        {"F7 with no message", {0x01, 0xF7}, false, true, false},
        {"second F7", {0xF0, 0x01, 0xF7, 0xF7}, false, true, false},
        {"both", {0xF7, 0xF0, 0x01, 0xF0, 0x02, 0xF7}, true, true, false},
        {"many faults", {0xF0, 0xF0, 0xF0, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7}, true, true, false},
        {"open at the end", {0xF0, 0x01, 0x02}, false, false, true},
        {"all three", {0xF7, 0xF0, 0xF0, 0x01}, true, true, true},
        {"closed, then a lone F0 at the end", {0xF0, 0xF7, 0xF0}, false, false, true},
        {"real-time inside", {0xF0, 0x01, 0xF8, 0x02, 0xF7}, false, false, false},
        {"other status bytes between messages",
         {0xF0, 0xF7, 0x80, 0x90, 0xEF, 0xF1, 0xF6, 0xF0, 0xF7}, false, false, false},
    };
    for (const Case& c : cases) {
        // In "all three" the lone F7 sets the second flag, the second F0 the first, and the open
        // message the third.
        const FramingResult r = scanFraming(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(r.error1, c.error1) << c.name;
        EXPECT_EQ(r.error2, c.error2) << c.name;
        EXPECT_EQ(r.error3, c.error3) << c.name;
    }
}

TEST(Framing, ScansOnlyTheCountedBytes) {
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7, 0xF7};
    // The fourth byte, a stray F7 that would set the second flag, lies past the count of 3.
    const FramingResult r = scanFraming(bytes, 3);
    EXPECT_FALSE(r.error1 || r.error2 || r.error3);
}

}  // namespace
