// The link check's own parts: the pattern it sends, what a MIDI IN keeps of
// any data, and how a difference is found.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sending/LinkCheck.h"
#include "support/HexBytes.h"

namespace {

TEST(LinkCheck, ThePatternCarriesEveryDataValueInMessagesOfSeveralLengths) {
    std::vector<uint8_t> p(100000);
    // linkPattern returns how many bytes it wrote, and the vector is cut to that.
    p.resize(static_cast<size_t>(linkPattern(p.data(), static_cast<int32_t>(p.size()))));
    std::set<uint8_t> values;
    std::set<size_t> lengths;
    size_t start = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0xF0) {
            start = i;
            // at() throws rather than reading past the end should an F0 come last.
            EXPECT_EQ(p.at(i + 1), 0x7D) << "at " << i;
        } else if (p[i] == 0xF7) {
            // A length counts F0 through F7, so at least 10 different message sizes must appear.
            lengths.insert(i - start + 1);
        } else {
            ASSERT_LT(p[i], 0x80) << "a status byte inside a message at " << i;
            values.insert(p[i]);
        }
    }
    EXPECT_EQ(values.size(), 128u);
    EXPECT_GE(lengths.size(), 10u);
    EXPECT_EQ(p.front(), 0xF0);
    EXPECT_EQ(p.back(), 0xF7);
    // It is kept whole by a MIDI IN.
    std::vector<uint8_t> kept(p.size());
    // Returning the input length means a MIDI IN would keep every byte of the pattern.
    EXPECT_EQ(sysexBytesOf(p.data(), static_cast<int32_t>(p.size()), kept.data()), static_cast<int32_t>(p.size()));
    // A room too small for the whole takes whole messages only.
    std::vector<uint8_t> small(300);
    const int32_t n = linkPattern(small.data(), 300);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 300);
    // With only 300 bytes of room, the pattern must still end on the F7 of a whole message.
    EXPECT_EQ(small[static_cast<size_t>(n - 1)], 0xF7);
}

TEST(LinkCheck, WhatAMidiInKeeps) {
    // SysEx bytes are kept and real-time bytes dropped anywhere. Short messages and stray bytes
    // outside are dropped too. A status byte other than F0 or real-time ends the open message: F0
    // 01 90 02 F7 keeps just F0 01, and the 02 F7 after it is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"F0 01 02 F7", "F0 01 02 F7"},
        {"F0 01 F8 02 F7", "F0 01 02 F7"},        // real-time bytes anywhere
        {"90 3C 40 F0 01 F7 80 3C", "F0 01 F7"},  // short messages around
        {"F0 01 90 02 F7 F0 03 F7", "F0 01 F0 03 F7"},  // a status byte ends a message
        {"F7 01 F0 02 F7", "F0 02 F7"},           // stray bytes outside
        {"F0 01 F0 02 F7", "F0 01 F0 02 F7"},
    };
    for (auto [in, kept] : cases) {
        SCOPED_TRACE(in);
        const std::vector<uint8_t> bytes = hex(in);
        std::vector<uint8_t> out(bytes.size());
        out.resize(static_cast<size_t>(sysexBytesOf(bytes.data(), static_cast<int32_t>(bytes.size()), out.data())));
        EXPECT_EQ(hexOf(out), kept);
    }
}

TEST(LinkCheck, TheFirstDifferenceAndTheBytesLost) {
    struct Case {
        const char *sent, *back;
        int32_t at;
        int expected, got;
        int32_t lost, extra;
    };
    // Where one side ends, its byte reads −1. In every case here, lost and extra are how many
    // bytes shorter or longer the reply is than what was sent.
    const Case cases[] = {
        {"F0 01 02 F7", "F0 01 02 F7", -1, -1, -1, 0, 0},
        {"F0 01 02 F7", "F0 01 03 F7", 2, 0x02, 0x03, 0, 0},
        {"F0 01 02 F7 F0 05 F7", "F0 01 02 F7", 4, 0xF0, -1, 3, 0},
        {"F0 01 02 F7 F0 05 F7", "F0 01 F7 F0 05 F7", 2, 0x02, 0xF7, 1, 0},
        {"F0 01 F7", "F0 01 F7 F7", 3, -1, 0xF7, 0, 1},
        {"F0 01 F7", "", 0, 0xF0, -1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sent) + " / " + c.back);
        const std::vector<uint8_t> a = hex(c.sent), b = hex(c.back);
        const LinkComparison r =
            compareLink(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
        EXPECT_EQ(r.firstDifference, c.at);
        EXPECT_EQ(r.passed(), c.at < 0);
        EXPECT_EQ(r.expected, c.expected);
        EXPECT_EQ(r.got, c.got);
        EXPECT_EQ(r.lost, c.lost);
        EXPECT_EQ(r.extra, c.extra);
    }
}

TEST(LinkCheck, StepsGoFromFastToSlow) {
    for (size_t i = 1; i < kLinkSteps.size(); ++i) {
        // Bytes per unit of delay, packet size over delay: each step must be strictly below the
        // one before.
        const double before = double(kLinkSteps[i - 1].packetSize) / kLinkSteps[i - 1].delay;
        const double now = double(kLinkSteps[i].packetSize) / kLinkSteps[i].delay;
        EXPECT_LT(now, before) << "step " << i;
    }
}

}  // namespace
