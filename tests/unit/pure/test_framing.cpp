#include <gtest/gtest.h>

#include <vector>

#include "recording/Framing.h"

namespace {

const std::string kError1 = "Błąd #1\r\nWykryto niespójność komunikatów F0-?" "? , F0-F7 !\r\n\r\n";
const std::string kError2 = "Błąd #2\r\nWykryto niespójność komunikatów F0-F7 , ?" "?-F7 !\r\n\r\n";
const std::string kError3 = "Błąd #3\r\nWykryto niezakończony komunikat F0-?" "? !\r\n\r\n";

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
};

TEST(Framing, ReportsEachKindOfBrokenFramingOnce) {
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"one message", {0xF0, 0x01, 0x02, 0xF7}, ""},
        {"empty message", {0xF0, 0xF7}, ""},
        {"F0 inside a message", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, kError1},
        {"F7 with no message", {0x01, 0xF7}, kError2},
        {"second F7", {0xF0, 0x01, 0xF7, 0xF7}, kError2},
        {"both, error1 first", {0xF7, 0xF0, 0x01, 0xF0, 0x02, 0xF7}, kError1 + kError2},
        {"many faults, each text once", {0xF0, 0xF0, 0xF0, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7}, kError1 + kError2},
        {"open at the end", {0xF0, 0x01, 0x02}, kError3},
        {"all three in their order", {0xF7, 0xF0, 0xF0, 0x01}, kError1 + kError2 + kError3},
        {"closed, then a lone F0 at the end", {0xF0, 0xF7, 0xF0}, kError3},
        {"real-time inside", {0xF0, 0x01, 0xF8, 0x02, 0xF7}, ""},
        {"other status bytes between messages",
         {0xF0, 0xF7, 0x80, 0x90, 0xEF, 0xF1, 0xF6, 0xF0, 0xF7}, ""},
    };
    for (const Case& c : cases) {
        FramingResult r = scanFraming(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(framingText(r), c.text) << c.name;
    }
}

TEST(Framing, ScansOnlyTheCountedBytes) {
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7, 0xF7};
    EXPECT_EQ(framingText(scanFraming(bytes, 3)), "");
}

}  // namespace
