// System Exclusive messages read out of Standard MIDI Files: what is taken,
// in which order, and which files are refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/MidiImport.h"
#include "support/HexBytes.h"

namespace {

// Appends n as four big-endian bytes, the width of a chunk length field; bits above 32 are
// dropped. For example, n = 30 gives 00 00 00 1E.
void put32(std::vector<uint8_t>& f, size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(n >> shift));
}

// Builds a chunk from exactly the first four characters of type, the body's byte count as a 32-bit
// big-endian length, and then the body bytes read from the hex text.
std::vector<uint8_t> chunk(const char* type, const std::string& body) {
    std::vector<uint8_t> f(type, type + 4);
    const std::vector<uint8_t> b = hex(body);
    put32(f, b.size());
    f.insert(f.end(), b.begin(), b.end());
    return f;
}

// A file of the given format and division 96 with one MTrk chunk per body.
std::vector<uint8_t> smf(int format, const std::vector<std::string>& tracks) {
    // Writes the "MThd" tag, a header length of 6 and the format's high byte. The pushes below add
    // the format's low byte, the track count (high byte 0), and division 0x0060 = 96. Only the low
    // byte of the count is written, so more than 255 tracks would wrap. Later tests poke f[9]
    // (format low byte), f[11] (count low byte) and f[21], the low byte of the first track's
    // length: the header is 14 bytes, then "MTrk", then the length at 18..21.
    std::vector<uint8_t> f = hex("4D 54 68 64 00 00 00 06 00");
    f.push_back(static_cast<uint8_t>(format));
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(tracks.size()));
    f.push_back(0);
    f.push_back(96);
    for (const std::string& t : tracks) {
        const std::vector<uint8_t> c = chunk("MTrk", t);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

// Holds one MidiReadWork, and the same object is passed to every readMidiSysEx call this reader
// makes.
struct Reader {
    std::unique_ptr<MidiReadWork> work = std::make_unique<MidiReadWork>();
    // The bytes read, or "refused"; out starts filled with AA to show what is untouched.
    std::string read(const std::vector<uint8_t>& file, size_t cap = 1000) {
        // Four guard bytes past cap, all AA. readMidiSysEx is told only cap, so a changed out[cap]
        // means it wrote beyond; only that first guard byte is checked for this.
        std::vector<uint8_t> out(cap + 4, 0xAA);
        const int64_t n = readMidiSysEx(file.data(), file.size(), out.data(), cap, *work);
        // A negative count is a refusal. A refusal that changed any byte, guards included, is
        // reported apart, so tests can require a refused file to leave the buffer untouched.
        if (n < 0) {
            for (uint8_t b : out)
                if (b != 0xAA) return "refused, but wrote";
            return "refused";
        }
        if (out[cap] != 0xAA) return "wrote past cap";
        // Trims to the n bytes reported, so the hex text holds exactly what was produced.
        out.resize(static_cast<size_t>(n));
        return hexOf(out);
    }
};

// Each row gives a file and the hex text of the SysEx bytes expected out. A null expected marks
// the long-number row, whose text is built in the loop below.
TEST(MidiImport, TakesTheSysExMessagesInTimeOrder) {
    struct Row {
        const char* what;
        std::vector<uint8_t> file;
        const char* expected;
    };
    const Row rows[] = {
        {"format 0 as the export writes it",
         hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 C0 4D 54 72 6B 00 00 00 1E 00 FF 51 03 07 A1 20 00 FF 58 04 04 "
             "02 18 08 00 F0 02 41 F7 73 F0 02 42 F7 81 40 FF 2F 00"),
         "F0 41 F7 F0 42 F7"},
        {"notes with running status, meta events and program changes between",
         smf(0, {"00 90 3C 40 10 3E 40 00 C0 05 00 F0 03 43 10 F7 00 D0 20 05 B0 07 64 00 FF 01 02 68 69 "
                 "00 F0 01 F7 00 FF 2F 00"}),
         "F0 43 10 F7 F0 F7"},
        {"an F0 event continued by F7 events, other events between",
         smf(0, {"00 F0 03 43 12 00 81 48 90 3C 40 00 F7 02 43 12 10 F7 02 00 F7 00 FF 2F 00"}),
         "F0 43 12 00 43 12 00 F7"},
        {"F7 escapes that continue nothing are left out",
         smf(0, {"00 F7 01 F8 00 F0 02 41 F7 00 F7 02 F0 F7 00 FF 2F 00"}), "F0 41 F7"},
        {"two tracks merged by time; equal times keep the track order",
         smf(1, {"00 FF 51 03 07 A1 20 10 F0 02 01 F7 20 F0 02 03 F7 00 FF 2F 00",
                 "10 F0 02 02 F7 10 F0 02 04 F7 00 FF 2F 00"}),
         "F0 01 F7 F0 02 F7 F0 04 F7 F0 03 F7"},
        {"format 2, and messages of one track at one time keep their order",
         smf(2, {"05 F0 02 0B F7 00 F0 02 0C F7", "00 F0 02 0A F7 05 F0 02 0D F7"}),
         "F0 0A F7 F0 0B F7 F0 0C F7 F0 0D F7"},
        {"a message left open by a new F0 or by the end of its track is kept as it goes",
         smf(0, {"00 F0 02 41 42 00 F0 02 43 F7 00 F0 01 44"}), "F0 41 42 F0 43 F7 F0 44"},
        {"chunks of other types are passed over, and events after End of Track",
         [] {
             // smf(0, {}) counts zero tracks. Setting the count to 1 makes the MTrk chunk after
             // the XFIH chunk the only track, so XFIH must be skipped by its length.
             std::vector<uint8_t> f = smf(0, {});
             f[11] = 1;
             const auto alien = chunk("XFIH", "F0 01 F7");
             const auto track = chunk("MTrk", "00 F0 02 41 F7 00 FF 2F 00 00 F0 02 42 F7");
             f.insert(f.end(), alien.begin(), alien.end());
             f.insert(f.end(), track.begin(), track.end());
             return f;
         }(),
         "F0 41 F7"},
        {"a longer header and bytes after the last track are passed over",
         [] {
             // Header length 8 instead of 6, so the two bytes 12 34 after the division must be
             // skipped by the stated length. The 0x99 after the only track must be ignored too.
             std::vector<uint8_t> f = hex("4D 54 68 64 00 00 00 08 00 00 00 01 00 60 12 34");
             const auto track = chunk("MTrk", "00 F0 02 41 F7");
             f.insert(f.end(), track.begin(), track.end());
             f.push_back(0x99);
             return f;
         }(),
         "F0 41 F7"},
        {"no tracks", smf(1, {}), ""},
        {"lengths and deltas of several bytes", smf(0, {"83 00 F0 81 00 " + [] {
                                                           // 127 bytes of 11 then F7, 128 bytes in all. With
                                                           // it, the delta 83 00 (3·128 = 384) and the length
                                                           // 81 00 (128) both need the continuation bit.
                                                           std::string s;
                                                           for (int i = 0; i < 127; ++i) s += "11 ";
                                                           return s + "F7";
                                                       }()}),
         nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Reader reader;
        // The null case is checked against F0, 127 bytes of 11 and F7. The F0 comes from the
        // event's status, and the rest is the event's body.
        if (r.expected) {
            EXPECT_EQ(reader.read(r.file), r.expected);
        } else {
            std::string expect = "F0";
            for (int i = 0; i < 127; ++i) expect += " 11";
            EXPECT_EQ(reader.read(r.file), expect + " F7");
        }
    }
}

// Every row must come back as "refused" with the buffer untouched. A fresh Reader per row keeps
// any work state from carrying over.
TEST(MidiImport, RefusesFilesThatDoNotParseAndWritesNothing) {
    const std::string good = "00 F0 02 41 F7 00 FF 2F 00";
    struct Row {
        const char* what;
        std::vector<uint8_t> file;
    };
    const Row rows[] = {
        {"header cut short", hex("4D 54 68 64 00 00 00 06 00 00")},
        {"header length below 6", hex("4D 54 68 64 00 00 00 04 00 00 00 01 00 60")},
        {"header length past the end", hex("4D 54 68 64 00 00 00 FF 00 00 00 01 00 60")},
        {"format 3", [&] {
             auto f = smf(0, {good});
             // Byte 9 is the format's low byte; 3 is outside 0..2.
             f[9] = 3;
             return f;
         }()},
        {"fewer tracks than the header counts", [&] {
             auto f = smf(1, {good});
             // Byte 11 is the track count's low byte; it now claims two tracks where one chunk
             // exists.
             f[11] = 2;
             return f;
         }()},
        {"track length past the end", [&] {
             auto f = smf(0, {good});
             // Byte 21 is the low byte of the first track's length; one more than the body holds
             // reaches past the file's end.
             f[21] += 1;
             return f;
         }()},
        {"running status with no status before", smf(0, {"00 3C 40"})},
        {"running status after a SysEx event", smf(0, {"00 90 3C 40 00 F0 01 F7 00 3E 40"})},
        {"a number of five bytes", smf(0, {"81 81 81 81 00 F0 01 F7"})},
        {"a SysEx longer than its track", smf(0, {"00 F0 05 41 F7"})},
        {"a meta event longer than its track", smf(0, {"00 FF 01 05 41"})},
        {"a note cut by the track's end", smf(0, {"00 90 3C"})},
        {"a status byte where a data byte belongs", smf(0, {"00 90 3C 90"})},
        {"a real-time byte as an event", smf(0, {"00 F8"})},
        {"a delta with no event", smf(0, {"00 F0 02 41 F7 00"})},
        {"a broken second track after a good one", smf(1, {good, "00 F1"})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Reader().read(r.file), "refused");
    }
}

// A message that does not fit whole is left out with all after it: half a
// message would go out as if it were whole.
TEST(MidiImport, CutsALongContentBetweenMessages) {
    // Produces three messages. F0 01 02 F7 takes 4 bytes. F0 03 plus the later F7 continuation 04
    // F7 gives F0 03 04 F7, 4 more. F0 F7 adds 2. Whole messages therefore end at 4, 8 and 10
    // bytes.
    const auto file = smf(0, {"00 F0 03 01 02 F7 00 F0 01 03 00 F7 02 04 F7 00 F0 01 F7"});
    struct Case {
        size_t cap;
        const char* expected;
        int32_t messages;
        bool cut;
    };
    // A cap between those ends rounds down to the last whole message. Cap 9 still gives 8 bytes
    // and sets cut. Cut is false only once all 10 bytes fit.
    const Case cases[] = {{0, "", 0, true},
                          {1, "", 0, true},
                          {4, "F0 01 02 F7", 1, true},
                          {6, "F0 01 02 F7", 1, true},  // the second's F0 event fits, its continuation not
                          {8, "F0 01 02 F7 F0 03 04 F7", 2, true},
                          {9, "F0 01 02 F7 F0 03 04 F7", 2, true},
                          {10, "F0 01 02 F7 F0 03 04 F7 F0 F7", 3, false},
                          {100, "F0 01 02 F7 F0 03 04 F7 F0 F7", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        Reader reader;
        MidiSysExCount count;
        std::vector<uint8_t> out(c.cap + 1);
        // The count reports the whole messages written and whether any were left out.
        const int64_t n = readMidiSysEx(file.data(), file.size(), out.data(), c.cap, *reader.work, &count);
        ASSERT_GE(n, 0);
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(hexOf(out), c.expected);
        EXPECT_EQ(count.messages, c.messages);
        EXPECT_EQ(count.cut, c.cut);
    }
}

// Only the exact, case-sensitive tag "MThd" at offset 0, with at least four bytes given, is
// accepted; a short buffer, another case or a leading byte fail.
TEST(MidiImport, OnlyFilesBeginningWithTheHeaderTypeAreMidiFiles) {
    EXPECT_TRUE(startsAsMidiFile(reinterpret_cast<const uint8_t*>("MThd"), 4));
    EXPECT_FALSE(startsAsMidiFile(reinterpret_cast<const uint8_t*>("MTh"), 3));
    EXPECT_FALSE(startsAsMidiFile(reinterpret_cast<const uint8_t*>("MThD"), 4));
    EXPECT_FALSE(startsAsMidiFile(reinterpret_cast<const uint8_t*>("\xF0MThd"), 5));
}

}  // namespace
