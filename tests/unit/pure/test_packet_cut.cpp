/*
 * Checks cutPacket, which takes the bytes left to send and a packet size, and returns how long the
 * next packet is and whether its last byte is F7. By the table, a packet ends at the first F7
 * within the size, or else at the size or the remainder, whichever is shorter. Size 0 gives
 * nothing, and a negative remainder gives no positive length. Random data is then cut from a
 * moving position, and the packets must rejoin into the input.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sending/PacketCut.h"

namespace {

// One table row: the input bytes, the packet size, and the expected length and endsWithF7.
struct CutCase {
    const char* name;
    std::vector<uint8_t> data;
    int32_t packetSize;
    int32_t length;
    bool endsWithF7;
};

TEST(PacketCut, CutsAtSizeOrAfterFirstF7InRange) {
    const CutCase cases[] = {
        {"message shorter than a packet", {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}, 128, 3, true},
        {"F7 first", {0xF7, 0xF0, 0x01}, 128, 1, true},
        {"F7 as last byte of a full packet", {0xF0, 0x01, 0x02, 0xF7, 0x00}, 4, 4, true},
        {"F7 just past the packet", {0xF0, 0x01, 0x02, 0x03, 0xF7}, 4, 4, false},
        {"exactly one packet, no F7", {0xF0, 0x01, 0x02, 0x03}, 4, 4, false},
        {"tail shorter than a packet", {0x01, 0x02}, 4, 2, false},
        {"nothing left", {}, 4, 0, false},
        {"packet size 1", {0xF0, 0xF7}, 1, 1, false},
        {"packet size 0 sends nothing", {0xF0, 0xF7}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketCut cut = cutPacket(c.data.data(), static_cast<int32_t>(c.data.size()), c.packetSize);
        EXPECT_EQ(cut.length, c.length);
        EXPECT_EQ(cut.endsWithF7, c.endsWithF7);
    }
}

TEST(PacketCut, NegativeRemainderEndsTheRun) {
    const uint8_t byte = 0xF7;
    // The random test's loop stops on a length of 0 or less, so a negative remainder must not
    // yield a positive length.
    EXPECT_LE(cutPacket(&byte, -5, 128).length, 0);
}

// Cutting random data packet by packet must give back every byte once, with
// every packet within its size and no F7 anywhere but at a packet's end.
TEST(PacketCut, RandomDataSplitsIntoValidPackets) {
    // The fixed seed makes every run the same. Data lengths are 0..599, about one byte in eight is
    // F7, and sizes are 1..200.
    std::mt19937 rng(1234);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> data(rng() % 600);
        for (auto& b : data) b = (rng() % 8 == 0) ? 0xF7 : static_cast<uint8_t>(rng());
        const int32_t size = 1 + static_cast<int32_t>(rng() % 200);
        std::vector<uint8_t> joined;
        int32_t pos = 0;
        for (;;) {
            const PacketCut cut = cutPacket(data.data() + pos, static_cast<int32_t>(data.size()) - pos, size);
            if (cut.length <= 0) break;
            ASSERT_LE(cut.length, size);
            for (int32_t i = 0; i + 1 < cut.length; ++i) ASSERT_NE(data[pos + i], 0xF7);
            const bool lastIsF7 = data[pos + cut.length - 1] == 0xF7;
            ASSERT_EQ(cut.endsWithF7, lastIsF7);
            // A packet shorter than the size and the remainder must end at an F7.
            if (cut.length < size && pos + cut.length < static_cast<int32_t>(data.size())) {
                ASSERT_TRUE(lastIsF7);
            }
            joined.insert(joined.end(), data.begin() + pos, data.begin() + pos + cut.length);
            pos += cut.length;
        }
        ASSERT_EQ(joined, data);
    }
}

}  // namespace
