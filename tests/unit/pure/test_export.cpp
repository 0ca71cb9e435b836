// The MIDI file export against golden files, and the numbers it is made of.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files/MidiExport.h"
#include "support/HexBytes.h"

namespace {

// Everything of the file but the track length and the events.
const std::string kHead = "4D 54 68 64 00 00 00 06 00 00 00 01 00 C0 4D 54 72 6B";
// The meta events every file carries at delta 0, 15 bytes in all. With no message the track length
// is 0x14 = 20: these 15 plus the 5 of kEnd.
const std::string kMeta = "00 FF 51 03 07 A1 20 00 FF 58 04 04 02 18 08";
// The closing event: the delta 81 40, which is 192 as the WriteVarLen table shows, then FF 2F 00.
const std::string kEnd = "81 40 FF 2F 00";

// The expected file: the four big-endian track-length bytes count kMeta, the events and kEnd. For
// example, 00 00 00 1E = 30 = 20 + 10 event bytes in the one-block case.
std::string file(const std::string& trackLength, const std::string& events) {
    return kHead + " " + trackLength + " " + kMeta + " " + events + " " + kEnd;
}

// A recording as the export reads it: the bytes, and one stamp per byte plus one for the stop, all
// 0 except those given.
struct Recording {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> times;  // recCount + 1 entries

    Recording(std::vector<uint8_t> b, const std::map<int, uint32_t>& stamps) : bytes(std::move(b)) {
        // Unset entries stay 0 until the export fills them in place, which timesAfter and the
        // later tests read back.
        times.assign(bytes.size() + 1, 0);
        for (auto [i, t] : stamps) times[i] = t;
    }
    std::vector<uint8_t> exported() {
        // 192 ticks per quarter at 120.0f make a tick ms × 48 / 125, so 1000 ms is 384 ticks.
        return buildMidiFile(bytes.data(), static_cast<int32_t>(bytes.size()), times.data(), 120.0f, 192);
    }
};

struct GoldenCase {
    const char* name;
    std::string bytes;
    std::map<int, uint32_t> stamps;
    std::string golden;
    std::vector<uint32_t> timesAfter;  // checked when given
};

// 200 data bytes make the part after F0 201 bytes, 0xC9, written as the two-byte length 81 49.
const std::string kLongData = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += " 11";
    return s;
}();

// An event is a delta, F0, a length and every byte after F0 through F7, so F0 41 F7 becomes 00 F0
// 02 41 F7. In the one-block case the bytes get 100 ms each from 5000 ms. The second message
// starts at byte 3, at 5300 ms, and 300 × 48 / 125 = 115.2 truncates to 0x73. In the clamp case
// 600,000 ms gives 230,400 ticks, 8E 88 00.
const GoldenCase kGolden[] = {
    {"no message: only the meta events",
     "01 02 03", {{0, 1000}, {3, 1200}},
     "4D 54 68 64 00 00 00 06 00 00 00 01 00 C0 4D 54 72 6B 00 00 00 14 00 FF 51 03 07 A1 20 00 FF 58 04 04 02 18 "
     "08 81 40 FF 2F 00",
     {}},
    {"one block of two messages: stamps spread up to the stop",
     "F0 41 F7 F0 42 F7", {{0, 5000}, {6, 5600}},
     file("00 00 00 1E", "00 F0 02 41 F7 73 F0 02 42 F7"),
     {5000, 5100, 5200, 5300, 5400, 5500, 5600}},
    {"two blocks a second apart",
     "F0 41 10 F7 F0 42 11 F7", {{0, 5000}, {4, 6000}, {8, 6100}},
     file("00 00 00 21", "00 F0 03 41 10 F7 83 00 F0 03 42 11 F7"),
     {5000, 5250, 5500, 5750, 6000, 6025, 6050, 6075, 6100}},
    {"ticks truncate: 2 ms is 0 ticks, 10 ms is 3",
     "F0 01 F7 F0 02 F7 F0 03 F7", {{0, 1000}, {3, 1002}, {6, 1010}, {9, 1020}},
     file("00 00 00 23", "00 F0 02 01 F7 00 F0 02 02 F7 03 F0 02 03 F7"),
     {}},
    {"700,000 and 800,000 ms both sit at 600,000 ms",
     "F0 01 F7 F0 02 F7 F0 03 F7", {{0, 1000}, {3, 701000}, {6, 801000}, {9, 801100}},
     file("00 00 00 25", "00 F0 02 01 F7 8E 88 00 F0 02 02 F7 00 F0 02 03 F7"),
     {}},
    {"a stamp before the first counts as 0 ms and the next delta runs from 0",
     "F0 01 F7 F0 02 F7 F0 03 F7 F0 04 F7", {{0, 5000}, {3, 6000}, {6, 4000}, {9, 7000}, {12, 7100}},
     file("00 00 00 2A", "00 F0 02 01 F7 83 00 F0 02 02 F7 00 F0 02 03 F7 86 00 F0 02 04 F7"),
     {5000, 5333, 5666, 6000, 5334, 4667, 4000, 5000, 6000, 7000, 7033, 7066, 7100}},
    {"a second F0 restarts the message",
     "F0 01 F0 02 F7", {{0, 1000}, {5, 1000}},
     file("00 00 00 19", "00 F0 02 02 F7"), {}},
    {"a leading F7 is skipped",
     "F7 F0 01 F7", {{0, 1000}, {4, 1000}},
     file("00 00 00 19", "00 F0 02 01 F7"), {}},
    {"an F7 without its F0 writes nothing",
     "F0 01 F7 F7 F0 02 F7", {{0, 1000}, {7, 1000}},
     file("00 00 00 1E", "00 F0 02 01 F7 00 F0 02 02 F7"), {}},
    {"a message open at the end is dropped",
     "F0 01 F7 F0 02", {{0, 1000}, {5, 1000}},
     file("00 00 00 19", "00 F0 02 01 F7"), {}},
    {"F0 F7 is an event of length 1",
     "F0 F7", {{0, 1000}, {2, 1000}},
     file("00 00 00 18", "00 F0 01 F7"), {}},
    {"bytes between messages are dropped, bytes inside copied",
     "F0 01 F8 02 F7 33 34 F0 05 F7", {{0, 1000}, {10, 1000}},
     file("00 00 00 20", "00 F0 04 01 F8 02 F7 00 F0 02 05 F7"), {}},
    {"a length of two bytes",
     "F0" + kLongData + " F7", {{0, 1000}, {202, 1000}},
     file("00 00 00 E1", "00 F0 81 49" + kLongData + " F7"), {}},
};

TEST(MidiExport, GoldenFiles) {
    for (const GoldenCase& c : kGolden) {
        SCOPED_TRACE(c.name);
        Recording r(hex(c.bytes), c.stamps);
        // In the stamp-before-first case 6000 ms is 1000 ms in, 384 ticks (83 00), and 4000 ms
        // counts as 0, so it gets delta 0. 7000 ms is 768 ticks, and its delta 86 00 is the whole
        // 768 because it runs from 0.
        EXPECT_EQ(hexOf(r.exported()), hexOf(hex(c.golden)));
        // Between 6000 ms at byte 3 and 4000 ms at byte 6 the steps are −2000 / 3 truncated toward
        // zero: 5334, then 4667.
        if (!c.timesAfter.empty()) {
            EXPECT_EQ(r.times, c.timesAfter);
        }
    }
}

TEST(MidiExport, MessagesAreFoundWhereverTheyLie) {
    // Data runs are passed over in words: an F0 or F7 at any place of a word,
    // and near the end, must still be met; E0 to EF and 7F look close to them.
    for (int before = 0; before < 18; ++before) {
        for (int inside = 0; inside < 18; ++inside) {
            for (int after : {0, 5, 9}) {
                SCOPED_TRACE(testing::Message() << before << " " << inside << " " << after);
                // The EF before, and the 7F and E0 filling, lie close to F0 and F7 in value but
                // must never be taken for them.
                std::vector<uint8_t> bytes(before, 0xEF);
                bytes.push_back(0xF0);
                // The one F8 in the middle must stay inside the event, as real-time bytes do in
                // the golden cases.
                for (int k = 0; k < inside; ++k) bytes.push_back(k == inside / 2 ? 0xF8 : 0x7F);
                bytes.push_back(0xF7);
                bytes.insert(bytes.end(), after, 0xE0);
                Recording r(bytes, {{0, 1000}, {static_cast<int>(bytes.size()), 1000}});
                const auto f = r.exported();
                // The expected event: every byte after F0 through F7.
                const std::vector<uint8_t> event(bytes.begin() + before + 1, bytes.begin() + before + inside + 2);
                // 37 bytes of header, track length and kMeta. Then come the delta, F0 and a
                // one-byte length (under 18 inside keeps it below 128), the event, and kEnd's 5.
                // The trailing E0 bytes must add nothing.
                ASSERT_EQ(f.size(), 37u + 3 + event.size() + 5);
                EXPECT_EQ(f[37], 0x00);
                EXPECT_EQ(f[38], 0xF0);
                EXPECT_EQ(f[39], event.size());
                EXPECT_TRUE(std::equal(event.begin(), event.end(), f.begin() + 40));
            }
        }
    }
}

// What a MIDI file of the recording leaves out is told before it is written.
TEST(MidiExport, ExportedBytesCountTheMessagesItWrites) {
    // Each count is the bytes of whole messages kept, F0 and F7 included. F0 01 F0 02 F7 keeps
    // only F0 02 F7, 3, and an unclosed message counts 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"01 02 03", 0},        {"F0 F7", 2},          {"F0 01 F0 02 F7", 3}, {"F7 F0 01 F7", 3},
        {"F0 01 F7 F0 02", 3},  {"F0 41 F7 22 F0 42 11 F7", 7}, {"F0 01 02", 0},
    };
    for (auto [bytes, kept] : cases) {
        SCOPED_TRACE(bytes);
        const std::vector<uint8_t> rec = hex(bytes);
        EXPECT_EQ(exportedBytes(rec.data(), static_cast<int32_t>(rec.size())), kept);
    }
}

TEST(MidiExport, WriteVarLen) {
    // Seven bits a byte, high first, the high bit set on all but the last byte: 384 = 3 × 128 + 0
    // gives 83 00.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00"},          {127, "7F"},          {128, "81 00"},       {192, "81 40"},
        {384, "83 00"},     {16383, "FF 7F"},     {16384, "81 80 00"},  {230400, "8E 88 00"},
        {999999, "BD 84 3F"}, {0x1FFFFF, "FF FF 7F"}, {0x200000, "81 80 80 00"}, {0x0FFFFFFF, "FF FF FF 7F"},
        // bits 28 to 31 are not written
        {0x10000000, "00"}, {0xFFFFFFFF, "FF FF FF 7F"},
    };
    for (auto [value, expected] : cases) {
        SCOPED_TRACE(value);
        // Four bytes is the most written, and out[n] must stay AA, so nothing past the count is
        // touched.
        std::vector<uint8_t> out(6, 0xAA);
        const int n = writeVarLen(out.data(), value);
        const std::vector<uint8_t> want = hex(expected);
        ASSERT_EQ(n, static_cast<int>(want.size()));
        EXPECT_EQ(hexOf({out.begin(), out.begin() + n}), hexOf(want));
        EXPECT_EQ(out[n], 0xAA);
    }
}

TEST(MidiExport, LongPauseSpreadsTheLastBlockOverIt) {
    // A 2,048-byte block, then the stop an hour later: j × d passes 32 bits.
    Recording r(std::vector<uint8_t>(2048, 0x11), {{0, 100000}, {2048, 3700000}});
    r.exported();
    // 3,600,000 ms over 2048 bytes is 1757.8125 ms a byte. times[1] is 100,000 + 1757. times[2047]
    // is 100,000 + 3,598,242, from 2047 × 1757.8125 truncated.
    EXPECT_EQ(r.times[1], 101757u);
    EXPECT_EQ(r.times[2047], 3698242u);
    EXPECT_EQ(r.times[2048], 3700000u);
    // Steps only of 1757 or 1758 show that no product wrapped at 32 bits.
    for (int i = 1; i < 2048; ++i) {
        const uint32_t step = r.times[i] - r.times[i - 1];
        ASSERT_TRUE(step == 1757 || step == 1758) << i;
    }
}

TEST(MidiExport, InterpolationMatchesItsDefinitionAtTheExtremes) {
    struct Span {
        uint32_t from, to;
        int n;
    };
    const Span spans[] = {
        {1, 0x80000001u, 3000},           // d = INT32_MIN: a step back of 2^31
        {1, 0x80000000u, 3000},           // d = INT32_MAX
        {0xFFFFFF00u, 0x00000100u, 777},  // the clock wrapped: +512
        {50000, 10000, 7},                // backwards, truncated toward zero
        {10, 11, 1000},                   // less than one ms per byte
        {1000, 1001, 1},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(s.n);
        std::vector<uint32_t> times(s.n + 1, 0);
        times[0] = s.from;
        times[s.n] = s.to;
        interpolateStamps(times.data(), s.n);
        // The definition: times[j] = from + j × d / n in 64 bits, with d the signed 32-bit
        // difference. So FFFFFF00 to 00000100 moves forward by 512, and 50,000 to 10,000 over 7
        // truncates toward zero.
        const int32_t d = static_cast<int32_t>(s.to - s.from);
        for (int j = 0; j < s.n; ++j)
            ASSERT_EQ(times[j], s.from + static_cast<uint32_t>(static_cast<int64_t>(j) * d / s.n)) << j;
        // The stop stamp is left as given.
        EXPECT_EQ(times[s.n], s.to);
    }
}

TEST(MidiExport, SecondExportGivesTheSameFile) {
    Recording r(hex("F0 41 10 F7 22 F0 42 11 F7 F0 43"), {{0, 5000}, {5, 6000}, {9, 6500}, {11, 9000}});
    const auto first = r.exported();
    const auto timesAfterFirst = r.times;
    // A second export reads the times the first filled in, and must give the same file and leave
    // them unchanged.
    EXPECT_EQ(r.exported(), first);
    EXPECT_EQ(r.times, timesAfterFirst);
}

TEST(MidiExport, DensestRecordingFitsItsRoom) {
    // 500,000 messages F0 F7, the most events a full recording can hold.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 500000; ++i) bytes.insert(bytes.end(), {0xF0, 0xF7});
    std::vector<uint32_t> times(bytes.size() + 1, 0);
    // 500,000 ms over 1,000,000 bytes is half a ms a byte, one ms a message.
    times[0] = 1000;
    times[bytes.size()] = 1000 + 500000;
    // The room buildMidiFile may use for this many recorded bytes. The 16 AA bytes past it must
    // stay untouched.
    const size_t room = midiFileCapacity(static_cast<int32_t>(bytes.size()));
    std::vector<uint8_t> out(room + 16, 0xAA);
    const size_t size = buildMidiFile(out.data(), bytes.data(), static_cast<int32_t>(bytes.size()), times.data(),
                                      120.0f, 192);
    // 1 ms per message: 0.384 ticks, so every delta is 0 or 1, one byte each.
    EXPECT_EQ(size, 42u + 500000u * 4);
    EXPECT_LE(size, room);
    for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA);
    // The big-endian track length after MTrk, bytes 18 to 21, counts everything after those first
    // 22 bytes.
    const uint32_t trackLength = out[18] << 24 | out[19] << 16 | out[20] << 8 | out[21];
    EXPECT_EQ(trackLength, size - 22);
}

}  // namespace

// The float rounding of the tick formula must not lose a tick anywhere in range.
TEST(MidiExport, TicksAtTheFixedTimingForEveryOffset) {
    // 192 ticks per 500 ms is 48/125 of a tick per ms. 600,000 × 48 fits in 32 bits, so the
    // integer formula is exact up to the 600,000 ms clamp.
    for (int32_t ms = 0; ms <= 600000; ++ms) ASSERT_EQ(ticksOf(ms, 192, 120.0f), ms * 48 / 125) << ms;
}
