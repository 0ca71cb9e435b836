// Ports that go away while the window uses them: the sequencer client at the
// other end closes, or someone removes the connection, during a recording or a
// sending run. The run ends at once as the window ends it for a vanished
// device: a recording tells it once and keeps what came; a send refuses the
// next packet, closes its port and says so. Nothing crashes or hangs, and the
// next run on another port works.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/AlsaTest.h"

using alsatest::Bytes;
using namespace std::chrono_literals;

namespace {

const char* const kInputLost = "Port MIDI IN został odłączony, nagrywanie zatrzymano !";
const char* const kCannotSend = "Nie można wysłać danych do portu MIDI OUT !";

// How a peer goes away: its program ends, or a patchbay cuts its connections.
struct Departure {
    const char* what;
    std::function<bool(alsatest::SeqPeer&)> leave;
};

const Departure kDepartures[] = {
    {"the peer's client exits",
     [](alsatest::SeqPeer& p) {
         p.close();
         return true;
     }},
    {"the connection is removed", [](alsatest::SeqPeer& p) { return alsatest::cutConnections(p.address()); }},
};

}  // namespace

class AlsaVanishing : public AlsaTest {
protected:
    int boxesSaying(const char* text) const {
        int n = 0;
        for (auto& b : boxes) n += b.text == QString::fromUtf8(text);
        return n;
    }
    // Records `message` written into VirMIDI 0-0 and checks it arrives whole.
    void recordsAgain(const Bytes& message) {
        alsatest::RawMidi raw(0);
        ASSERT_TRUE(raw.open());
        const int in = inputDevice(raw.portName());
        ASSERT_GE(in, 0);
        w->state.selectedMidiIn = in + 1;
        const int32_t before = w->state.recCount;
        w->startRecording();
        ASSERT_TRUE(w->state.recording);
        ASSERT_TRUE(raw.write(message));
        ASSERT_TRUE(pumpUntil([&] { return w->state.recCount >= before + static_cast<int32_t>(message.size()); }, 30s));
        w->stopRecording();
        settle();
        ASSERT_EQ(w->state.recCount, before + static_cast<int32_t>(message.size()));
        EXPECT_TRUE(std::equal(message.begin(), message.end(), w->state.recBuffer.begin() + before));
    }
};

TEST_F(AlsaVanishing, RecordingEndsOnceItsSourceGoesAwayAndKeepsWhatCame) {
    alsatest::SeqPeer sources[std::size(kDepartures)];
    for (size_t k = 0; k < std::size(kDepartures); ++k)
        ASSERT_TRUE(sources[k].open("Keyboard" + std::to_string(k), "OUT",
                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    makeWindow();
    for (size_t k = 0; k < std::size(kDepartures); ++k) {
        SCOPED_TRACE(kDepartures[k].what);
        alsatest::SeqPeer& source = sources[k];
        const int in = inputDevice(source.name());
        ASSERT_GE(in, 0);
        w->state.selectedMidiIn = in + 1;
        w->resetRecording();
        boxes.clear();
        w->startRecording();
        ASSERT_TRUE(w->state.recording);

        const Bytes whole = testmidi::sysex(1000, static_cast<uint8_t>(k));
        for (const Bytes& piece : testmidi::chunked(whole, 256)) ASSERT_TRUE(source.send(piece));
        // The source goes away in the middle of its next message.
        Bytes cut = testmidi::sysex(301, 2);
        cut.resize(101);
        ASSERT_TRUE(source.send(cut));
        // The open message waits in a buffer that its F7 would return.
        ASSERT_TRUE(pumpUntil([&] { return w->state.recCount >= 1000; }, 30s));
        pumpUntil([] { return false; }, 200ms);
        ASSERT_TRUE(kDepartures[k].leave(source));

        EXPECT_TRUE(pumpUntil([&] { return !w->state.recording; }, 10s)) << "the recording went on without its source";
        pumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(boxesSaying(kInputLost), 1);
        EXPECT_FALSE(w->state.recording);
        EXPECT_EQ(w->state.hMidiIn, nullptr);
        Bytes expected = whole;
        expected.insert(expected.end(), cut.begin(), cut.end());
        ASSERT_EQ(w->state.recCount, static_cast<int32_t>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), w->state.recBuffer.begin()));
    }
    recordsAgain(testmidi::sysex(700, 3));
}

TEST_F(AlsaVanishing, SendingRefusesTheNextPacketOnceItsDestinationGoesAway) {
    alsatest::SeqPeer dests[std::size(kDepartures)];
    for (size_t k = 0; k < std::size(kDepartures); ++k)
        ASSERT_TRUE(dests[k].open("Expander" + std::to_string(k), "IN",
                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    makeWindow();
    Bytes data;
    for (uint8_t k = 0; k < 40; ++k) {
        const Bytes m = testmidi::sysex(500, k);
        data.insert(data.end(), m.begin(), m.end());
    }
    for (size_t k = 0; k < std::size(kDepartures); ++k) {
        SCOPED_TRACE(kDepartures[k].what);
        alsatest::SeqPeer& dest = dests[k];
        const int out = outputDevice(dest.name());
        ASSERT_GE(out, 0);
        w->state.selectedMidiOut = out + 1;
        std::memcpy(w->state.playBuffer.data(), data.data(), data.size());
        w->state.playLength = static_cast<int32_t>(data.size());
        w->state.packetSize = 256;
        w->state.packetDelay = 10;
        w->state.f7_delay = 0;
        boxes.clear();
        w->startSending();
        ASSERT_TRUE(w->state.sending);
        ASSERT_TRUE(pumpUntil([&] { return dest.inbox.size() >= 2000; }, 30s));
        ASSERT_TRUE(kDepartures[k].leave(dest));

        // No stop from the user: the run ends by itself, with the port closed.
        EXPECT_TRUE(pumpUntil([&] { return !w->state.sending; }, 10s)) << "the run went on to a port that is gone";
        settle();
        EXPECT_EQ(boxesSaying(kCannotSend), 1);
        EXPECT_EQ(w->state.hMidiOut, nullptr) << "the port must close";
        EXPECT_LT(sentTotal, w->state.playLength);
        const Bytes got = dest.inbox.bytes();
        EXPECT_LE(got.size(), static_cast<size_t>(sentTotal)) << "bytes reached the port that were not counted";
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "the destination got bytes out of order";
    }

    // The next run, to a port that is there, goes out whole.
    alsatest::RawMidi raw(1);
    ASSERT_TRUE(raw.open());
    const int other = outputDevice(raw.portName());
    ASSERT_GE(other, 0);
    w->state.selectedMidiOut = other + 1;
    const Bytes small = testmidi::sysex(600, 9);
    std::memcpy(w->state.playBuffer.data(), small.data(), small.size());
    w->state.playLength = static_cast<int32_t>(small.size());
    boxes.clear();
    w->startSending();
    ASSERT_TRUE(pumpUntil([&] { return !w->state.sending; }, 30s));
    ASSERT_TRUE(pumpUntil([&] { return raw.inbox.size() >= small.size(); }, 10s))
        << raw.inbox.size() << " of " << small.size() << " bytes, " << boxes.size() << " message boxes";
    EXPECT_EQ(raw.inbox.bytes(), small);
    EXPECT_TRUE(boxes.empty());

    recordsAgain(testmidi::sysex(300, 4));
}
