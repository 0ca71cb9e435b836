// Recording through the real JACK driver: a peer client plays SysEx dumps with
// short messages and real-time bytes around and inside them; what the main
// window records must be exactly the SysEx bytes, with rising stamps.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <algorithm>
#include <filesystem>
#include <thread>

#include "midi/PortLayer.h"
#include "midi/drivers/JackDriver.h"
#include "support/JackTest.h"

using jacktest::chunked;
using Bytes = std::vector<uint8_t>;

namespace {


// What the peer plays, and the SysEx bytes among it.
struct Script {
    std::vector<Bytes> events;
    Bytes sysex;

    void message(const Bytes& m, size_t chunk) {
        for (auto& e : chunked(m, chunk)) events.push_back(e);
        sysex.insert(sysex.end(), m.begin(), m.end());
    }
    void other(const Bytes& e) { events.push_back(e); }
};

Script recordingScript(bool withBigDump) {
    Script s;
    s.other({0x90, 0x3C, 0x64});
    if (withBigDump) {
        // A 100,000-byte dump in 128-byte events with clock ticks and active
        // sensing between its pieces, as an interface merges them in.
        const Bytes big = jacktest::sysex(100000, 3);
        auto pieces = chunked(big, 128);
        for (size_t i = 0; i < pieces.size(); ++i) {
            s.events.push_back(pieces[i]);
            if (i % 73 == 5) s.other({0xF8});
            if (i % 201 == 7) s.other({0xFE});
        }
        s.sysex.insert(s.sysex.end(), big.begin(), big.end());
    }
    s.other({0xB0, 0x07, 0x64});
    s.other({0xC0, 0x05});
    for (size_t len : {2u, 3u, 11u, 255u, 256u, 257u, 1000u}) {
        s.message(jacktest::sysex(len, static_cast<uint8_t>(len)), 100);
        s.other({0x80, 0x3C, 0x00});
        s.other({0xF8});
    }
    // A real-time byte inside the SysEx event itself is not part of the message.
    s.other({0xF0, 0x43, 0xF8, 0x12, 0x00, 0xFA, 0xF7});
    s.sysex.insert(s.sysex.end(), {0xF0, 0x43, 0x12, 0x00, 0xF7});
    s.other({0xE0, 0x00, 0x40});
    return s;
}

}  // namespace

class JackRecording : public JackTest {
protected:
    void recordFromPeer() {
        const int device = inputDevice(peer.outName());
        ASSERT_GE(device, 0) << "the peer's output is not among the MIDI IN devices";
        w->state.selectedMidiIn = device + 1;
        w->startRecording();
        ASSERT_TRUE(w->state.recording);
    }
    // Waits for the driver without handling a window event, so that no buffer
    // comes back meanwhile.
    static bool waitUnpumped(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool shown(const QString& text) const {
        return std::any_of(boxes.begin(), boxes.end(), [&](const ShownBox& b) { return b.text.contains(text); });
    }
};

TEST_F(JackRecording, RecordsExactlyTheSysexBytesWithRisingStamps) {
    makeWindow();
    const int device = inputDevice(peer.outName());
    ASSERT_GE(device, 0) << "the peer's output is not among the MIDI IN devices";
    EXPECT_EQ(midi::inputDriverName(static_cast<UINT>(device)), "JACK");
    w->state.selectedMidiIn = device + 1;
    w->startRecording();
    ASSERT_TRUE(w->state.recording);
    ASSERT_TRUE(boxes.empty());

    // Twice, so that a second recording appends behind the first.
    Bytes expected;
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            w->startRecording();
            ASSERT_TRUE(w->state.recording);
        }
        const Script script = recordingScript(run == 0);
        // About 24 KB/s, faster than most instruments send; the 16 KB of queued
        // buffers ride out a stall of the window of over half a second.
        peer.play(script.events, 128);
        expected.insert(expected.end(), script.sysex.begin(), script.sysex.end());
        ASSERT_TRUE(pumpUntil([&] { return !peer.playing(); }, std::chrono::seconds(60)));
        const size_t want = expected.size();
        pumpUntil([&] { return static_cast<size_t>(w->state.recCount) >= want; }, std::chrono::seconds(10));
        w->stopRecording();
        settle();
        ASSERT_FALSE(w->state.recording);
        ASSERT_EQ(static_cast<size_t>(w->state.recCount), expected.size());
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), w->state.recBuffer.begin()));
    EXPECT_TRUE(boxesBesideXruns().empty()) << "the framing check or the loss count complained";

    std::vector<uint32_t> stamps;
    for (int32_t i = 0; i <= w->state.recCount; ++i)
        if (w->state.recTimes[i] != 0) stamps.push_back(w->state.recTimes[i]);
    ASSERT_GT(stamps.size(), expected.size() / 256);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_LT(stamps.front(), stamps.back());
}

TEST_F(JackRecording, ServerGoingAwayEndsTheRunWithoutHarm) {
    makeWindow();
    const int in = inputDevice(peer.outName());
    const int out = outputDevice(peer.inName());
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    w->state.selectedMidiIn = in + 1;
    w->startRecording();
    ASSERT_TRUE(w->state.recording);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, static_cast<UINT>(out), reinterpret_cast<DWORD_PTR>(w->Handle()), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    peer.play({{0xF0, 0x01, 0x02, 0xF7}}, 0);
    ASSERT_TRUE(pumpUntil([&] { return w->state.recCount == 4; }, std::chrono::seconds(10)));

    peer.close();
    server().stop();
    settle();
    // Like a device that vanished: a packet is refused at once, nothing more comes in.
    MIDIHDR hdr{};
    char bytes[] = {char(0xF0), 0x01, char(0xF7)};
    hdr.lpData = bytes;
    hdr.dwBufferLength = sizeof bytes;
    midiOutPrepareHeader(h, &hdr, sizeof hdr);
    EXPECT_NE(midiOutLongMsg(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    w->stopRecording();
    settle();
    EXPECT_EQ(w->state.recCount, 4);
    EXPECT_TRUE(midi::JackDriver::instance().inputNames().empty());

    // A server that comes back is found by the next listing.
    ASSERT_TRUE(server().start()) << server().error();
    ASSERT_TRUE(openPeer());
    destroyWindow();
    makeWindow();
    EXPECT_GE(inputDevice(peer.outName()), 0);
}

TEST_F(JackRecording, RecordingRestartedRightAfterAStopTakesEveryByteOnce) {
    ASSERT_NO_FATAL_FAILURE(startRecordingFromPeer());
    peer.play({{0xF0, 0x11, 0x22}}, 0);  // a message the stop cuts
    ASSERT_TRUE(peer.waitPlayed(std::chrono::seconds(5)));
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    w->stopRecording();
    w->startRecording();  // the stop's notifications are still waiting
    ASSERT_TRUE(w->state.recording);
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);

    Bytes expected{0xF0, 0x11, 0x22};
    std::vector<Bytes> events;
    for (int i = 0; i < 300; ++i) {  // several rounds through every buffer
        events.push_back(jacktest::sysex(20, static_cast<uint8_t>(i)));
        expected.insert(expected.end(), events.back().begin(), events.back().end());
    }
    peer.play(events, 64);
    // A shortfall says whether the driver knew of missed cycles or dropped bytes.
    ASSERT_TRUE(pumpUntil([&] { return w->state.recCount >= static_cast<int32_t>(expected.size()); },
                          std::chrono::seconds(20)))
        << "recorded " << w->state.recCount << " of " << expected.size() << "; cycles missed: "
        << midi::inputXruns(w->state.hMidiIn) << ", bytes counted lost: " << midi::lostInputBytes(w->state.hMidiIn)
        << ", peer's cycles missed: " << peer.xruns();
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);
    w->stopRecording();
    settle();
    EXPECT_EQ(Bytes(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount), expected)
        << "JACK xruns: " << peer.xruns();
}

TEST_F(JackRecording, BytesWaitWhileEveryBufferIsOutSoABurstLosesNothing) {
    makeWindow();
    recordFromPeer();  // the default 64 buffers of 256 bytes
    // One 64 KB message as fast as the server carries it, while the window
    // hands no buffer back: all are out after the first 16 KB.
    const Bytes big = jacktest::sysex(65536, 9);
    peer.play(chunked(big, 32000), 32000);
    ASSERT_TRUE(peer.waitPlayed(std::chrono::seconds(10)));
    const HMIDIIN h = w->state.hMidiIn;
    EXPECT_TRUE(waitUnpumped([&] { return midi::queuedInputBuffers(h) == 0; }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the rest reaches the port layer
    EXPECT_EQ(midi::lostInputBytes(h), 0u);

    EXPECT_TRUE(pumpUntil([&] { return static_cast<size_t>(w->state.recCount) >= big.size(); }, std::chrono::seconds(30)));
    w->stopRecording();
    settle();
    ASSERT_EQ(static_cast<size_t>(w->state.recCount), big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), w->state.recBuffer.begin()));
    EXPECT_TRUE(boxesBesideXruns().empty());
}

TEST_F(JackRecording, AFullBacklogDropsAndTheRecordingSaysHowManyBytesItLost) {
    makeWindow();
    w->state.numBuffers = 2;
    w->state.BufferSize = 256;
    recordFromPeer();
    // More than the two buffers and the 1 MB backlog hold, at about 1.5 MB/s,
    // while the window hands no buffer back.
    const Bytes big = jacktest::sysex(1100000, 5);
    peer.play(chunked(big, 8000), 8000);
    ASSERT_TRUE(peer.waitPlayed(std::chrono::seconds(60)));
    const HMIDIIN h = w->state.hMidiIn;
    const uint64_t overflow = big.size() - 2 * 256 - (size_t{1} << 20);
    EXPECT_TRUE(waitUnpumped([&] { return midi::lostInputBytes(h) >= overflow; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(midi::lostInputBytes(h), overflow);

    // What waited comes in as buffers return; the stop then tells the loss.
    EXPECT_TRUE(pumpUntil([&] { return midi::queuedInputBuffers(h) == 2; }, std::chrono::seconds(60)));
    w->stopRecording();
    settle();
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + w->state.recCount, w->state.recBuffer.begin()));
    EXPECT_TRUE(shown(QString("Utracone bajty: %1 ").arg(overflow)));
    EXPECT_EQ(boxes.back().title, w->state.appTitle);
}

TEST_F(JackRecording, MissedServerCyclesAreToldWhenTheRecordingStops) {
    makeWindow();
    recordFromPeer();
    const Bytes message = jacktest::sysex(20000, 4);
    peer.play(chunked(message, 64), 64);  // about 0.8 s
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    // A server held still for a moment misses its cycles while data flows.
    server().pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server().resume();
    ASSERT_TRUE(pumpUntil([&] { return !peer.playing(); }, std::chrono::seconds(30)));
    pumpUntil([&] { return static_cast<size_t>(w->state.recCount) >= message.size(); }, std::chrono::seconds(10));
    w->stopRecording();
    settle();
    ASSERT_FALSE(boxes.empty());
    const QString told = boxes.back().text;
    EXPECT_TRUE(told.startsWith(QString::fromUtf8("Przerwy w pracy serwera JACK (xrun): "))) << told.toStdString();
    EXPECT_GE(told.section(": ", 1).section(',', 0, 0).toInt(), 1) << told.toStdString();
    EXPECT_TRUE(told.endsWith(QString::fromUtf8(" !\r\n\r\n")));
}

TEST_F(JackRecording, AServerThatComesBackIsFoundByTheNextOpenWithoutANewList) {
    makeWindow();
    recordFromPeer();
    peer.play({{0xF0, 0x01, 0x02, 0xF7}}, 0);
    ASSERT_TRUE(pumpUntil([&] { return w->state.recCount == 4; }, std::chrono::seconds(10)));
    peer.close();
    server().stop();
    settle();
    w->stopRecording();
    settle();

    boxes.clear();  // the port that went away was told
    ASSERT_TRUE(server().start()) << server().error();
    ASSERT_TRUE(openPeer());
    // The window listed its devices before; the open finds the peer by name.
    w->startRecording();
    ASSERT_TRUE(w->state.recording) << (boxes.empty() ? std::string() : boxes.back().text.toStdString()) << w->state.selectedMidiIn;
    peer.play({{0xF0, 0x03, 0xF7}}, 0);
    EXPECT_TRUE(pumpUntil([&] { return w->state.recCount == 7; }, std::chrono::seconds(10)));
    w->stopRecording();
    EXPECT_TRUE(boxesBesideXruns().empty());
}

TEST_F(JackRecording, AStalledServerEndsTheRunAsAVanishedDeviceAndNeverHoldsTheWindow) {
    makeWindow();
    const int out = outputDevice(peer.inName());
    ASSERT_GE(out, 0);
    recordFromPeer();
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, static_cast<UINT>(out), reinterpret_cast<DWORD_PTR>(w->Handle()), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    peer.play({{0xF0, 0x01, 0x02, 0xF7}}, 0);
    ASSERT_TRUE(pumpUntil([&] { return w->state.recCount == 4; }, std::chrono::seconds(10)));

    server().pause();
    // Whatever happens below, the server goes on in the end: a failing test
    // must not hang.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        server().resume();
    });
    release.detach();
    pumpUntil([] { return false; }, std::chrono::seconds(3));  // past the driver's two seconds without a cycle
    MIDIHDR hdr{};
    char bytes[] = {char(0xF0), 0x01, char(0xF7)};
    hdr.lpData = bytes;
    hdr.dwBufferLength = sizeof bytes;
    midiOutPrepareHeader(h, &hdr, sizeof hdr);
    EXPECT_NE(midiOutLongMsg(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);  // refused at once, as by a vanished port
    const auto before = std::chrono::steady_clock::now();
    w->stopRecording();
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // The fault was a window held for as long as the server stood still.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(w->state.recCount, 4);

    // Once the server goes on, a new listing finds it and a recording works.
    server().resume();
    ASSERT_TRUE(pumpUntil([] { return !midi::JackDriver::instance().inputNames().empty(); }, std::chrono::seconds(20)));
    destroyWindow();
    makeWindow();
    recordFromPeer();
    peer.play({{0xF0, 0x05, 0xF7}}, 0);
    EXPECT_TRUE(pumpUntil([&] { return w->state.recCount == 3; }, std::chrono::seconds(10)));
    w->stopRecording();
}

TEST_F(JackRecording, APeerThatGoesAwayIsToldOnceAndTheRecordingStaysSavable) {
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "the peer quits" : "the connection is broken");
        makeWindow();
        recordFromPeer();
        peer.play({{0xF0, 0x01, 0x02, 0xF7}}, 0);
        ASSERT_TRUE(pumpUntil([&] { return w->state.recCount == 4; }, std::chrono::seconds(10)));
        if (quits)
            peer.close();
        else
            peer.disconnectAll();
        ASSERT_TRUE(pumpUntil([&] { return !w->state.recording; }, std::chrono::seconds(10))) << "nothing was told";
        settle();
        const auto shown = boxesBesideXruns();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QString::fromUtf8("Port MIDI IN został odłączony, nagrywanie zatrzymano !"));
        EXPECT_EQ(w->state.recCount, 4);
        EXPECT_EQ(w->state.hMidiIn, nullptr);
        destroyWindow();
        boxes.clear();
        if (quits) {
            ASSERT_TRUE(openPeer());
        }
    }
}

// A window that lives through server restarts: the client of each server that
// died must give back its threads and descriptors (PipeWire's libjack kept 2
// threads and 12 descriptors per restart).
TEST_F(JackRecording, ThreadsAndDescriptorsStayFlatOverTenServerRestarts) {
    const auto count = [](const char* dir) {
        const std::filesystem::directory_iterator all(dir);
        return std::distance(begin(all), end(all));
    };
    makeWindow();
    std::vector<std::pair<long, long>> held;  // threads and descriptors after each round
    for (int round = 0; round <= 10; ++round) {
        SCOPED_TRACE("after " + std::to_string(round) + " restarts");
        if (round > 0) {
            ASSERT_TRUE(server().start()) << server().error();
            ASSERT_TRUE(openPeer());
        }
        recordFromPeer();
        peer.play({{0xF0, 0x01, 0x02, 0xF7}}, 0);
        ASSERT_TRUE(pumpUntil([&] { return w->state.recCount == 4 * (round + 1); }, std::chrono::seconds(10)));
        held.emplace_back(count("/proc/self/task"), count("/proc/self/fd"));
        peer.close();
        server().stop();
        ASSERT_TRUE(pumpUntil([&] { return !w->state.recording; }, std::chrono::seconds(10))) << "the server's end was not told";
        boxes.clear();
    }
    ASSERT_TRUE(server().start()) << server().error();
    // The first round sets up what stays for the whole run (libraries, the window's own threads).
    for (size_t round = 2; round < held.size(); ++round) {
        // PipeWire 1.4's libjack ends a thread of the first server only later.
        EXPECT_LE(held[round].first, held[1].first) << "threads after " << round << " restarts";
        EXPECT_EQ(held[round].second, held[1].second) << "descriptors after " << round << " restarts";
    }
}

#else
TEST(JackRecording, NeedsJack) { FAIL() << "built without JACK: install libjack-jackd2-dev (scripts/setup)"; }
#endif
