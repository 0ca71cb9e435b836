// Recording through the ALSA driver from a VirMIDI port while a peer writes raw
// bytes into its /dev/snd/midiC0D0: the kernel cuts SysEx into 256-byte events
// and real-time bytes into events of their own, and the driver has to join them
// back. What the window records must be exactly the SysEx bytes, in order, with
// rising stamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "midi/drivers/AlsaDriver.h"
#include "support/AlsaTest.h"

using alsatest::Bytes;

namespace {

// The bytes a peer writes, and the SysEx bytes among them.
struct Script {
    Bytes wire;
    Bytes sysex;

    // A message with a real-time byte every `every` bytes inside it.
    void message(const Bytes& m, size_t every, uint8_t realTime = 0xF8) {
        for (size_t i = 0; i < m.size(); ++i) {
            wire.push_back(m[i]);
            if (every && i % every == every - 1 && i + 1 < m.size()) wire.push_back(realTime);
        }
        sysex.insert(sysex.end(), m.begin(), m.end());
    }
    void other(const Bytes& e) { wire.insert(wire.end(), e.begin(), e.end()); }
};

Script edgeLengths() {
    Script s;
    s.other({0x90, 0x3C, 0x64});
    // Around the kernel's 256-byte event, and the largest message a user sends.
    for (size_t len : {3u, 4u, 255u, 256u, 257u, 258u, 511u, 512u, 513u, 4096u, 65536u}) {
        s.message(testmidi::sysex(len, static_cast<uint8_t>(len)), len > 1000 ? 700 : 0);
        s.other({0x80, 0x3C, 0x00});
        s.other({0xFE});
    }
    s.message({0xF0, 0x43, 0x12, 0x00, 0xF7}, 1, 0xFA);  // a real-time byte after every data byte
    s.other({0xE0, 0x00, 0x40});
    return s;
}

// A synthesizer dump of about 60 KB: messages of 200 to 3000 bytes, clock ticks
// and active sensing inside and between them, controller changes between.
Script realisticDump() {
    Script s;
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> length(200, 3000);
    size_t total = 0;
    for (uint8_t k = 0; total < 60000; ++k) {
        const size_t n = length(random);
        s.message(testmidi::sysex(n, k), 97 + k % 50, k % 3 ? 0xF8 : 0xFE);
        s.other({0xB0, static_cast<uint8_t>(k & 0x7F), 0x40});
        if (k % 4 == 0) s.other({0xF8});
        total += n;
    }
    return s;
}

}  // namespace

class AlsaRecording : public AlsaTest {
protected:
    void SetUp() override {
        AlsaTest::SetUp();
        ASSERT_TRUE(raw.open()) << "cannot open the raw MIDI device hw:0,0";
        makeWindow();
        const int in = inputDevice(raw.portName());
        ASSERT_GE(in, 0) << raw.portName() << " is not among the MIDI IN devices";
        w->state.selectedMidiIn = in + 1;
    }
    // Records what the peer writes; false when the expected count never came.
    // The peer writes `piece` bytes at a time with `pause` after each, and never
    // more than `ahead` bytes beyond what the window has recorded.
    bool record(const Bytes& wire, size_t expected, size_t piece, std::chrono::microseconds pause,
                size_t ahead = SIZE_MAX) {
        w->startRecording();
        if (!w->state.recording) return false;
        const int32_t start = w->state.recCount;
        const size_t want = static_cast<size_t>(start) + expected;
        std::atomic<bool> written{false};
        std::atomic<bool> quit{false};
        std::atomic<size_t> got{0};
        std::thread writer([&] {
            for (size_t at = 0; at < wire.size() && !quit;) {
                const size_t n = std::min(piece, wire.size() - at);
                if (ahead != SIZE_MAX && at + n > got + ahead) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                if (!raw.write(Bytes(wire.begin() + at, wire.begin() + at + n), n, pause)) break;
                at += n;
            }
            written = true;
        });
        // Done when all came in, or nothing more came for 3 s after the last write.
        int32_t last = -1;
        auto still = alsatest::Clock::now();
        pumpUntil(
            [&] {
                got = static_cast<size_t>(w->state.recCount - start);
                if (static_cast<size_t>(w->state.recCount) >= want) return true;
                if (w->state.recCount != last || !written) {
                    last = w->state.recCount;
                    still = alsatest::Clock::now();
                }
                return alsatest::Clock::now() - still > std::chrono::seconds(3);
            },
            std::chrono::seconds(120));
        quit = true;
        writer.join();
        const bool all = static_cast<size_t>(w->state.recCount) >= want;
        pumpUntil([] { return false; }, std::chrono::milliseconds(100));  // nothing more may follow
        w->stopRecording();
        settle();
        return all;
    }
    // Whether the recording told of bytes the kernel dropped: a shortfall with it
    // is the reader falling behind, one without it is bytes lost silently.
    std::string overrunTold() const {
        for (auto& b : boxes)
            if (b.text.contains(QString::fromUtf8("Utracone bajty: nieznana liczba"))) return "an overrun was told";
        return "no loss was told";
    }
    Bytes recorded() const { return Bytes(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount); }

    alsatest::RawMidi raw{0};
};

TEST_F(AlsaRecording, RecordsExactlyTheSysexBytesWithRisingStamps) {
    Bytes expected;
    for (const Script& s : {edgeLengths(), realisticDump()}) {
        // About 24 KB/s, faster than a DIN wire by eight times, in pieces of the
        // sizes an interface's driver hands the kernel.
        ASSERT_TRUE(record(s.wire, s.sysex.size(), 512, std::chrono::microseconds(20000)))
            << "recorded " << w->state.recCount - static_cast<int32_t>(expected.size()) << " of " << s.sysex.size()
            << "; " << overrunTold();
        expected.insert(expected.end(), s.sysex.begin(), s.sysex.end());
        ASSERT_EQ(static_cast<size_t>(w->state.recCount), expected.size());
    }
    const Bytes got = recorded();
    const auto diff = std::mismatch(expected.begin(), expected.end(), got.begin());
    EXPECT_EQ(diff.first, expected.end()) << "first difference at byte " << diff.first - expected.begin();
    EXPECT_TRUE(boxes.empty()) << "the framing check complained";

    std::vector<uint32_t> stamps;
    for (int32_t i = 0; i <= w->state.recCount; ++i)
        if (w->state.recTimes[i] != 0) stamps.push_back(w->state.recTimes[i]);
    ASSERT_GT(stamps.size(), expected.size() / 256);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_LT(stamps.front(), stamps.back());
}

TEST_F(AlsaRecording, SixtyFourKilobytesAsFastAsTheyAreTakenLoseNothingAtTheDefaultBuffers) {
    ASSERT_EQ(w->state.numBuffers, 64);
    ASSERT_EQ(w->state.BufferSize, 256);
    // Four times what the queued buffers hold, written as fast as the window
    // takes it. Up to 24 KB wait beyond the queued buffers' 16 KB, so every
    // buffer is out at times; 24 KB stay well inside the sequencer's input
    // pool, so on a machine of any speed no byte may go missing (an unbounded
    // burst overruns the pool whenever the reader is slower, which is told as
    // a loss by the test below).
    const Bytes dump = testmidi::sysex(65536, 5);
    EXPECT_TRUE(record(dump, dump.size(), 1024, std::chrono::microseconds(0), 24 * 1024))
        << "recorded " << w->state.recCount << " of " << dump.size() << "; " << overrunTold();
    ASSERT_EQ(static_cast<size_t>(w->state.recCount), dump.size());
    EXPECT_EQ(recorded(), dump);
    EXPECT_TRUE(boxes.empty());
}

// The kernel keeps a client's events in an input pool of its own; a reader that
// falls behind a flood finds the pool overrun and everything it held dropped,
// uncounted. The recording says so at its end, and goes on afterwards.
TEST_F(AlsaRecording, AnOverrunIsToldAtTheEndAsALossOfUnknownSize) {
    w->startRecording();
    ASSERT_TRUE(w->state.recording);
    midi::AlsaDriver::instance().holdReading(true);
    // Far more events than the 2000 cells of the pool hold.
    const Bytes flood = testmidi::sysex(400000, 6);
    const bool flooded = raw.write(flood);
    midi::AlsaDriver::instance().holdReading(false);
    ASSERT_TRUE(flooded);
    int32_t last = -1;
    auto still = alsatest::Clock::now();
    pumpUntil(
        [&] {
            if (w->state.recCount != last) {
                last = w->state.recCount;
                still = alsatest::Clock::now();
            }
            return alsatest::Clock::now() - still > std::chrono::seconds(1);
        },
        std::chrono::seconds(60));
    const int32_t afterFlood = w->state.recCount;
    const Bytes after = testmidi::sysex(300, 7);
    ASSERT_TRUE(raw.write(after));
    ASSERT_TRUE(pumpUntil([&] { return w->state.recCount >= afterFlood + 300; }, std::chrono::seconds(30)));
    w->stopRecording();
    settle();
    EXPECT_LT(afterFlood, static_cast<int32_t>(flood.size()));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), w->state.recBuffer.begin() + afterFlood));
    int told = 0;
    for (auto& b : boxes) told += b.text.contains(QString::fromUtf8("Utracone bajty: nieznana liczba"));
    EXPECT_EQ(told, 1);
}
