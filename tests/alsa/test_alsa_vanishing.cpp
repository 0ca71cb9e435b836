// Ports that go away while the window uses them: the sequencer client at the
// other end closes during a recording or a sending run. Nothing may crash or
// hang, what was recorded stays, and the next run on another port works.

#include <gtest/gtest.h>

#include <cstring>

#include "support/AlsaTest.h"

using alsatest::Bytes;
using namespace std::chrono_literals;

class AlsaVanishing : public AlsaTest {
protected:
    // Records `message` written into VirMIDI 0-0 and checks it arrives whole.
    void recordsAgain(const Bytes& message) {
        alsatest::RawMidi raw(0);
        ASSERT_TRUE(raw.open());
        const int in = inputDevice(raw.portName());
        ASSERT_GE(in, 0);
        w->selectedMidiIn = in + 1;
        const int32_t before = w->recCount;
        w->startRecording();
        ASSERT_TRUE(w->recording);
        ASSERT_TRUE(raw.write(message));
        ASSERT_TRUE(pumpUntil([&] { return w->recCount >= before + static_cast<int32_t>(message.size()); }, 30s));
        w->stopRecording();
        settle();
        ASSERT_EQ(w->recCount, before + static_cast<int32_t>(message.size()));
        EXPECT_TRUE(std::equal(message.begin(), message.end(), w->recBuffer.begin() + before));
    }
};

TEST_F(AlsaVanishing, RecordingKeepsWhatCameBeforeItsSourceClosed) {
    alsatest::SeqPeer source;
    ASSERT_TRUE(source.open("Keyboard", "OUT", SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    makeWindow();
    const int in = inputDevice(source.name());
    ASSERT_GE(in, 0);
    w->selectedMidiIn = in + 1;
    w->startRecording();
    ASSERT_TRUE(w->recording);

    const Bytes whole = testmidi::sysex(1000, 1);
    for (const Bytes& piece : testmidi::chunked(whole, 256)) ASSERT_TRUE(source.send(piece));
    // The source goes away in the middle of its next message.
    Bytes cut = testmidi::sysex(301, 2);
    cut.resize(101);
    ASSERT_TRUE(source.send(cut));
    ASSERT_TRUE(pumpUntil([&] { return w->recCount >= 1000; }, 30s));
    pumpUntil([] { return false; }, 200ms);
    source.close();
    pumpUntil([] { return false; }, 300ms);
    ASSERT_TRUE(w->recording);

    const auto stop = alsatest::Clock::now();
    w->stopRecording();
    settle();
    EXPECT_LT(alsatest::Clock::now() - stop, 3s);
    EXPECT_FALSE(w->recording);
    Bytes expected = whole;
    expected.insert(expected.end(), cut.begin(), cut.end());
    ASSERT_EQ(w->recCount, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), w->recBuffer.begin()));

    recordsAgain(testmidi::sysex(700, 3));
}

TEST_F(AlsaVanishing, SendingStopsCleanlyAfterItsDestinationClosed) {
    alsatest::SeqPeer dest;
    ASSERT_TRUE(dest.open("Expander", "IN", SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    makeWindow();
    const int out = outputDevice(dest.name());
    ASSERT_GE(out, 0);
    w->selectedMidiOut = out + 1;
    Bytes data;
    for (uint8_t k = 0; k < 40; ++k) {
        const Bytes m = testmidi::sysex(500, k);
        data.insert(data.end(), m.begin(), m.end());
    }
    std::memcpy(w->playBuffer.data(), data.data(), data.size());
    w->playLength = static_cast<int32_t>(data.size());
    w->packetSize = 256;
    w->packetDelay = 10;
    w->f7_delay = 0;
    w->startSending();
    ASSERT_TRUE(w->sending);
    ASSERT_TRUE(pumpUntil([&] { return dest.inbox.size() >= 2000; }, 30s));
    dest.close();
    // With its port gone the run gets no further; the user stops it.
    pumpUntil([&] { return !w->sending; }, 1s);
    const Bytes got = dest.inbox.bytes();
    EXPECT_LT(got.size(), data.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "the destination got bytes out of order";

    const auto stop = alsatest::Clock::now();
    w->stopSending();
    settle();
    EXPECT_LT(alsatest::Clock::now() - stop, 3s);
    EXPECT_FALSE(w->sending);
    EXPECT_EQ(w->hMidiOut, nullptr) << "the port must close";

    // The next run, to a port that is there, goes out whole.
    alsatest::RawMidi raw(1);
    ASSERT_TRUE(raw.open());
    const int other = outputDevice(raw.portName());
    ASSERT_GE(other, 0);
    w->selectedMidiOut = other + 1;
    const Bytes small = testmidi::sysex(600, 9);
    std::memcpy(w->playBuffer.data(), small.data(), small.size());
    w->playLength = static_cast<int32_t>(small.size());
    w->startSending();
    ASSERT_TRUE(pumpUntil([&] { return !w->sending; }, 30s));
    ASSERT_TRUE(pumpUntil([&] { return raw.inbox.size() >= small.size(); }, 10s))
        << raw.inbox.size() << " of " << small.size() << " bytes, " << boxes.size() << " message boxes";
    EXPECT_EQ(raw.inbox.bytes(), small);

    recordsAgain(testmidi::sysex(300, 4));
}
