// Hex typed by a user for a request: what reads, and where what does not fails.

#include <gtest/gtest.h>

#include <vector>

#include "recording/Request.h"

namespace {

// Each row gives the typed text, the fault expected, the position reported with it and the bytes
// written before reading stopped. Positions count characters from one: in "0xF0" the 'x' is the
// second character, so 2, and in "F0 ż" the 'ż' is 4 although it takes two UTF-8 bytes.
TEST(HexRead, BytesAndFaults) {
    struct Case {
        const char* text;
        HexRead::Fault fault;
        int32_t position;
        std::vector<uint8_t> bytes;
    };
    const Case table[] = {
        {"F0 7E 7F 06 01 F7", HexRead::None, 0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"f07e7f0601f7", HexRead::None, 0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"  F0\t4110\n F7 ", HexRead::None, 0, {0xF0, 0x41, 0x10, 0xF7}},
        {"", HexRead::Empty, 0, {}},
        {" \t ", HexRead::Empty, 0, {}},
        {"F0 4G", HexRead::BadCharacter, 5, {0xF0}},
        {"0xF0", HexRead::BadCharacter, 2, {}},
        {"F0,41", HexRead::BadCharacter, 3, {0xF0}},
        {"F0 ż", HexRead::BadCharacter, 4, {0xF0}},
        {"F0 4 1", HexRead::HalfByte, 4, {0xF0}},
        {"F0 41 1", HexRead::HalfByte, 7, {0xF0, 0x41}},
        {"F04", HexRead::HalfByte, 3, {0xF0}},
        {"F0 41 10 42 11 40 00 00 7F", HexRead::TooLong, 0, {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.text);
        // Eight bytes of room, so the ninth byte of the last row is what gives TooLong, with the
        // first eight already written.
        uint8_t out[8] = {};
        const HexRead r = readHex(QString::fromUtf8(c.text), out, 8);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(std::vector<uint8_t>(out, out + r.length), c.bytes);
    }
    const uint8_t bytes[] = {0xF0, 0x0A, 0xF7};
    EXPECT_EQ(hexText(bytes, 3), "F0 0A F7");
}

}  // namespace
