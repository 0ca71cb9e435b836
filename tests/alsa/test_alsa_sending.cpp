// Sending through the ALSA driver: the window sends a loaded file in paced
// packets and a peer reads them at the other end, from the raw device behind a
// VirMIDI port, back through Midi Through, or from a sequencer port that calls
// itself hardware and so must be paced at the speed of a DIN wire.

#include <gtest/gtest.h>

#include <cstring>

#include "support/AlsaTest.h"

using alsatest::Arrival;
using alsatest::Bytes;
using namespace std::chrono_literals;

namespace {

double ms(alsatest::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

class AlsaSending : public AlsaTest {
protected:
    void load(const Bytes& data) {
        std::memcpy(w->state.playBuffer.data(), data.data(), data.size());
        w->state.playLength = static_cast<int32_t>(data.size());
    }
    void chooseOut(const std::string& name) {
        const int out = outputDevice(name);
        ASSERT_GE(out, 0) << name << " is not among the MIDI OUT devices";
        w->state.selectedMidiOut = out + 1;
    }
    bool runToEnd() {
        w->startSending();
        return pumpUntil([&] { return !w->state.sending; }, 120s);
    }
    // Waits until `n` bytes came, then a little more: nothing may follow.
    static bool receive(alsatest::Inbox& inbox, size_t n) {
        const auto until = alsatest::Clock::now() + 10s;
        while (inbox.size() < n && alsatest::Clock::now() < until) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);
        return inbox.size() == n;
    }
};

TEST_F(AlsaSending, RawDeviceGetsEveryPacketWholeAfterItsPause) {
    alsatest::RawMidi raw(1);
    ASSERT_TRUE(raw.open());
    makeWindow();
    chooseOut(raw.portName());
    Bytes data = joined({testmidi::sysex(300, 1), testmidi::sysex(3, 2), {0xF7}, testmidi::sysex(128, 3),
                         testmidi::sysex(129, 4), testmidi::sysex(2000, 5)});
    for (int i = 0; i < 200; ++i) data.push_back(static_cast<uint8_t>(i & 0x7F));  // no F7 at the end
    load(data);
    w->state.packetSize = 128;
    w->state.packetDelay = 50;
    w->state.f7_delay = 20;
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(receive(raw.inbox, data.size())) << raw.inbox.size() << " of " << data.size() << " bytes";
    EXPECT_EQ(raw.inbox.bytes(), data);

    // A packet of up to 128 bytes reaches the device as one event, so every read
    // holds bytes of one packet only, and between packets lies the pause.
    const auto want = testmidi::packets(data, 128);
    const std::vector<Arrival> got = raw.inbox.arrivals();
    std::vector<Arrival> packets;
    size_t k = 0, filled = 0;
    for (const Arrival& a : got) {
        if (filled == 0) packets.push_back({{}, a.at});
        ASSERT_LT(k, want.size());
        ASSERT_LE(filled + a.bytes.size(), want[k].size()) << "a read ran over the end of packet " << k;
        packets.back().bytes.insert(packets.back().bytes.end(), a.bytes.begin(), a.bytes.end());
        filled += a.bytes.size();
        if (filled == want[k].size()) ++k, filled = 0;
    }
    ASSERT_EQ(packets.size(), want.size());
    double pauses = 0;
    for (size_t p = 1; p < want.size(); ++p) {
        const double pause = w->state.packetDelay + (want[p - 1].back() == 0xF7 ? w->state.f7_delay : 0);
        pauses += pause;
        // Arrival times are when our reader woke, late by a little now and then.
        EXPECT_GE(ms(packets[p].at - packets[p - 1].at), pause / 2) << "packet " << p;
    }
    const double span = ms(packets.back().at - packets.front().at);
    EXPECT_GE(span, pauses - 30);
    EXPECT_LE(span, pauses * 2 + 2000) << "a VirMIDI port is not held back to a wire's speed";
}

TEST_F(AlsaSending, MidiThroughBringsBackWhatWasSentWhileRecording) {
    makeWindow();
    const std::string through = "Midi Through:Midi Through Port-0";
    chooseOut(through);
    const int in = inputDevice(through);
    ASSERT_GE(in, 0);
    w->state.selectedMidiIn = in + 1;
    w->startRecording();
    ASSERT_TRUE(w->state.recording);

    Bytes data;
    for (uint8_t k = 0; k < 12; ++k) {
        const Bytes m = testmidi::sysex(100 + k * 211u, k);
        data.insert(data.end(), m.begin(), m.end());
    }
    load(data);
    w->state.packetSize = 256;
    w->state.packetDelay = 10;
    w->state.f7_delay = 0;
    ASSERT_TRUE(runToEnd());
    pumpUntil([&] { return static_cast<size_t>(w->state.recCount) >= data.size(); }, 10s);
    w->stopRecording();
    settle();
    ASSERT_EQ(static_cast<size_t>(w->state.recCount), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), w->state.recBuffer.begin()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AlsaSending, HardwarePortIsPacedAtWireSpeedAndSoftwarePortIsNot) {
    alsatest::SeqPeer wire;
    ASSERT_TRUE(wire.open("Interface", "DIN OUT", SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE));
    alsatest::RawMidi raw(2);
    ASSERT_TRUE(raw.open());
    makeWindow();
    // One packet of 8,000 bytes: 2.56 s on a DIN wire.
    const Bytes data = testmidi::sysex(8000, 7);
    load(data);
    w->state.packetSize = 8000;
    w->state.packetDelay = 10;
    w->state.f7_delay = 0;

    chooseOut(wire.name());
    auto start = alsatest::Clock::now();
    ASSERT_TRUE(runToEnd());
    const double wireRun = ms(alsatest::Clock::now() - start);
    ASSERT_TRUE(receive(wire.inbox, data.size()));
    EXPECT_EQ(wire.inbox.bytes(), data);
    const auto got = wire.inbox.arrivals();
    // Up to about 1 KB may wait for the wire; the rest leaves at its speed.
    EXPECT_GE(ms(got.back().at - start), (8000 - 1024) * 0.32 - 50);
    EXPECT_GE(wireRun, 8000 * 0.32 - 50) << "the packet was reported gone before the wire could carry it";

    chooseOut(raw.portName());
    start = alsatest::Clock::now();
    ASSERT_TRUE(runToEnd());
    const double softRun = ms(alsatest::Clock::now() - start);
    ASSERT_TRUE(receive(raw.inbox, data.size()));
    EXPECT_EQ(raw.inbox.bytes(), data);
    EXPECT_LT(softRun, wireRun / 2) << "VirMIDI has no wire to wait for";
}
