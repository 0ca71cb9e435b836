// Sending through the real JACK driver: the main window sends a loaded file and
// the peer must receive exactly its bytes, packet by packet, each packet at
// least the asked-for pause after the one before.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <thread>

#include "core/Sleep.h"
#include "midi/PortLayer.h"
#include "midi/drivers/JackDriver.h"
#include "support/JackTest.h"

using Bytes = std::vector<uint8_t>;

namespace {


Bytes concat(const std::vector<jacktest::JackPeer::Event>& events) {
    Bytes all;
    for (auto& e : events) all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    return all;
}

}  // namespace

class JackSending : public JackTest {
protected:
    void load(const Bytes& data) {
        std::memcpy(w->state.playBuffer.data(), data.data(), data.size());
        w->state.playLength = static_cast<int32_t>(data.size());
    }
    void chooseOut() {
        const int out = outputDevice(peer.inName());
        ASSERT_GE(out, 0) << "the peer's input is not among the MIDI OUT devices";
        ASSERT_EQ(midi::outputDriverName(static_cast<UINT>(out)), "JACK");
        w->state.selectedMidiOut = out + 1;
    }
    bool runToEnd() {
        w->startSending();
        return pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(60));
    }
    // Waits for `n` bytes at the peer, then a few cycles more: an event repeated
    // after the port closed would show up too.
    bool receive(size_t n) {
        const bool all = pumpUntil([&] { return peer.receivedBytes() >= n; }, std::chrono::seconds(5));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        return all;
    }
};

TEST_F(JackSending, PeerReceivesEachPacketWholeAfterItsPause) {
    makeWindow();
    chooseOut();
    Bytes data;
    // A stray F7 and stray data bytes, where the server can carry them.
    const bool strays = !jacktest::serverCutsSysex();
    for (int m = 0; m < 4; ++m) {
        const Bytes one = jacktest::sysex(m == 0 ? 300 : m == 1 ? 3 : 126 + m, static_cast<uint8_t>(m + 1));
        data.insert(data.end(), one.begin(), one.end());
        if (m == 1 && strays) data.push_back(0xF7);
    }
    if (strays) data.insert(data.end(), 200, 0x21);
    for (int i = 0; i < 150; ++i) data.push_back(static_cast<uint8_t>(i == 0 ? 0xF0 : i & 0x7F));  // no F7 at the end
    load(data);
    w->state.packetSize = 128;
    w->state.packetDelay = 15;
    w->state.f7_delay = 10;
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(boxesBesideXruns().empty());

    const auto want = testmidi::packets(data, 128);
    ASSERT_TRUE(receive(data.size()));
    const auto got = peer.received();
    ASSERT_EQ(got.size(), want.size()) << "JACK xruns: " << peer.xruns();
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].bytes, want[k]) << "packet " << k;
        if (k == 0) continue;
        // Each packet goes out at its own frame: the gap the peer sees is the
        // gap between the hand-overs, which holds the whole pause.
        const double pause = w->state.packetDelay + (want[k - 1].back() == 0xF7 ? w->state.f7_delay : 0);
        const double gapMs = static_cast<double>(got[k].frame - got[k - 1].frame) * 1000.0 / peer.sampleRate();
        EXPECT_GE(gapMs, pause) << "packet " << k;
    }
}

TEST_F(JackSending, PacketLargerThanAnEventGoesOutWholeInPieces) {
    makeWindow();
    chooseOut();
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 3) & 0x7F);
    data.front() = 0xF0;
    data.back() = 0xF7;
    load(data);
    w->state.packetSize = 50000;
    w->state.packetDelay = 1;
    w->state.f7_delay = 0;
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(receive(data.size()));
    const auto got = peer.received();
    EXPECT_GT(got.size(), 2u) << "a 50,000-byte packet fits no JACK MIDI buffer whole";
    EXPECT_EQ(concat(got), data) << "JACK xruns: " << peer.xruns();
}

TEST_F(JackSending, StopTakesBackAPacketStillGoingOut) {
    makeWindow();
    chooseOut();
    Bytes data(1000000, 0x11);
    data.front() = 0xF0;
    data.back() = 0xF7;
    load(data);
    w->state.packetSize = 1000000;  // dozens of cycles on the way out
    w->state.packetDelay = 1;
    w->state.f7_delay = 0;
    w->startSending();
    ASSERT_TRUE(w->state.sending);
    ASSERT_TRUE(pumpUntil([&] { return peer.receivedBytes() > 0; }, std::chrono::seconds(10)));
    w->stopSending();
    EXPECT_FALSE(w->state.sending);
    EXPECT_EQ(w->state.hMidiOut, nullptr) << "the port must close once its packet is taken back";
    // Let what the peer already got reach its list before it is cleared.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_LE(peer.receivedBytes(), data.size());

    // The next run goes out whole on a fresh port.
    peer.clearReceived();
    Bytes small = jacktest::sysex(40, 9);
    load(small);
    w->state.packetSize = 16;
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(receive(small.size()));
    EXPECT_EQ(concat(peer.received()), small) << "JACK xruns: " << peer.xruns();
}

TEST_F(JackSending, ServerGoingAwayMidRunEndsItCountingOnlyWhatLeft) {
    makeWindow();
    chooseOut();
    Bytes data;
    for (int i = 0; i < 20; ++i) {
        const Bytes m = jacktest::sysex(16, static_cast<uint8_t>(i));
        data.insert(data.end(), m.begin(), m.end());
    }
    load(data);  // 20 packets of 16 bytes
    w->state.packetSize = 128;
    w->state.packetDelay = 5;
    w->state.f7_delay = 0;
    int pauses = 0;
    setSleepFunction([&](DWORD ms) {
        if (++pauses == 3) {  // after the third packet has gone out
            peer.close();
            server().stop();
            std::this_thread::sleep_for(std::chrono::seconds(1));  // for the driver to learn of it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    w->startSending();
    const bool ended = pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(20));
    if (!ended) w->stopSending();
    // A listing without a server lets go of the dead server's client.
    EXPECT_TRUE(midi::JackDriver::instance().outputNames().empty());
    const bool restarted = server().start();
    ASSERT_TRUE(ended) << "the run stalled";
    const auto shown = boxesBesideXruns();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !"));
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(w->state.hMidiOut, nullptr);
    EXPECT_EQ(sentTotal, 48);
    EXPECT_EQ(w->state.playPos, 48);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wysyłanie 15.0% (48 bajtów)"));
    // The next listing leaves the old server's client for the new server.
    ASSERT_TRUE(restarted) << server().error();
    ASSERT_TRUE(openPeer());
    destroyWindow();
    makeWindow();
    EXPECT_GE(outputDevice(peer.inName()), 0);
}

TEST_F(JackSending, PacketsHandedOverWithinOnePeriodGoOutInOneCycleAtTheirOwnFrames) {
    // Through the driver itself: the window hands over one packet at a time.
    auto& driver = midi::JackDriver::instance();
    const auto names = driver.outputNames();
    const auto it = std::find(names.begin(), names.end(), peer.inName());
    ASSERT_NE(it, names.end());
    struct Sink : midi::OutputSink {
        std::atomic<int> count{0};
        void sent(uint64_t) override { ++count; }
    } sink;
    std::unique_ptr<midi::OutputPort> port;
    ASSERT_EQ(driver.openOutput(static_cast<size_t>(it - names.begin()), sink, port), MMSYSERR_NOERROR);
    const jack_nframes_t period = peer.period();
    const uint8_t a[] = {0xF0, 0x0A, 0xF7}, b[] = {0xF0, 0x0B, 0xF7};
    bool tried = false;
    for (int attempt = 0; attempt < 50 && !tried; ++attempt) {
        peer.clearReceived();
        // Early in a period, then about a millisecond later.
        while (peer.frameTime() % period < 16 || peer.frameTime() % period >= 64) std::this_thread::yield();
        const jack_nframes_t first = peer.frameTime();
        const jack_time_t atA = jack_get_time();
        ASSERT_TRUE(port->send(a, sizeof a, 2 * attempt + 1));
        while (jack_get_time() - atA < 1000) std::this_thread::yield();
        const jack_time_t atB = jack_get_time();
        ASSERT_TRUE(port->send(b, sizeof b, 2 * attempt + 2));
        const jack_nframes_t last = peer.frameTime();
        ASSERT_TRUE(pumpUntil([&] { return peer.receivedBytes() >= 6; }, std::chrono::seconds(5)));
        if (first / period != last / period) continue;  // a busy machine held us past the period
        tried = true;
        const auto got = peer.received();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, Bytes(a, a + 3));
        EXPECT_EQ(got[0].cycleUsecs, got[1].cycleUsecs) << "not in the same cycle";
        const auto offsetA = static_cast<int64_t>(got[0].frame % period);
        const auto offsetB = static_cast<int64_t>(got[1].frame % period);
        EXPECT_GT(offsetA, 0);
        const double apart = static_cast<double>(atB - atA) * peer.sampleRate() / 1e6;
        EXPECT_NEAR(static_cast<double>(offsetB - offsetA), apart, peer.sampleRate() / 1000.0)
            << "handed over " << apart << " frames apart";
    }
    EXPECT_TRUE(tried) << "never two hand-overs within one period";
    port.reset();
}

TEST_F(JackSending, MissedServerCyclesAreToldWhenTheRunEnds) {
    makeWindow();
    chooseOut();
    load(jacktest::sysex(40 * 16, 6));
    w->state.packetSize = 16;
    w->state.packetDelay = 20;  // about 0.8 s
    w->state.f7_delay = 0;
    w->startSending();
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    server().pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server().resume();
    ASSERT_TRUE(pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(60)));
    ASSERT_FALSE(boxes.empty());
    const QString told = boxes.back().text;
    EXPECT_TRUE(told.startsWith(QString::fromUtf8("Przerwy w pracy serwera JACK (xrun): "))) << told.toStdString();
    EXPECT_GE(told.section(": ", 1).section(',', 0, 0).toInt(), 1) << told.toStdString();
    EXPECT_EQ(boxes.back().title, w->state.appTitle);
}

TEST_F(JackSending, LargePacketsWithShortPausesArriveWhole) {
    // More bytes than one cycle carries, handed over faster than cycles come:
    // PipeWire passes no event of a cycle that holds too much.
    struct Case {
        int packetSize;
        int delay;
        size_t messages;
        size_t messageLength;
    };
    // The 199-byte messages put an F0 at the end of a packet.
    const Case cases[] = {{8192, 1, 4, 65536}, {2048, 1, 4, 65536}, {1024, 1, 2, 65536}, {128, 1, 2, 65536},
                          {4, 1, 4, 200},      {8, 1, 3, 199}};
    makeWindow();
    chooseOut();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packetSize << "-byte packets, " << c.delay << " ms apart");
        Bytes data;
        for (size_t m = 0; m < c.messages; ++m) {
            const Bytes one = jacktest::sysex(c.messageLength, static_cast<uint8_t>(m + 1));
            data.insert(data.end(), one.begin(), one.end());
        }
        peer.clearReceived();
        load(data);
        w->state.packetSize = c.packetSize;
        w->state.packetDelay = c.delay;
        w->state.f7_delay = 0;
        ASSERT_TRUE(runToEnd());
        EXPECT_TRUE(boxesBesideXruns().empty());
        EXPECT_EQ(sentTotal, static_cast<int32_t>(data.size()));
        receive(data.size());
        const Bytes got = concat(peer.received());
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data) << "the bytes differ";
    }
}

TEST_F(JackSending, BytesOutsideAWholeMessageAreRefusedWherePipeWireDropsThem) {
    // After a 100-byte SysEx (whose packets end at its F7) and a note: what
    // PipeWire 1.4's conversion cannot carry, and a note it can.
    const struct {
        const char* what;
        Bytes after;
        bool carried;
    } cases[] = {{"stray data bytes", Bytes(40, 0x21), false},
                 {"a stray F7", {0xF7, 0x90, 0x3C, 0x40}, false},
                 {"running status", {0x90, 0x3C, 0x40, 0x3C, 0x00}, false},
                 {"a real-time byte and a note", {0xF8, 0x90, 0x3C, 0x40}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        chooseOut();
        boxes.clear();
        peer.clearReceived();
        Bytes data = jacktest::sysex(100, 1);
        data.insert(data.end(), {0x90, 0x3C, 0x40});
        data.insert(data.end(), c.after.begin(), c.after.end());
        load(data);
        w->state.packetSize = 64;
        w->state.packetDelay = 10;
        w->state.f7_delay = 0;
        ASSERT_TRUE(runToEnd());
        if (c.carried || !jacktest::serverCutsSysex()) {
            EXPECT_TRUE(boxesBesideXruns().empty());
            EXPECT_TRUE(receive(data.size()));
            EXPECT_EQ(concat(peer.received()), data);
            continue;
        }
        // The packet that holds them is refused: the send stops, told, after the message.
        const auto shown = boxesBesideXruns();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].text, QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !"))
            << shown.back().text.toStdString();
        EXPECT_EQ(shown.size(), 1u) << shown.back().text.toStdString();
        EXPECT_EQ(sentTotal, 100);
        receive(100);
        EXPECT_EQ(concat(peer.received()), Bytes(data.begin(), data.begin() + 100));
    }
}

TEST_F(JackSending, APeerThatGoesAwayEndsTheSendAtTheNextPacket) {
    // The other client quits, or someone breaks the connection: our writes
    // would still succeed, into nothing.
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "the peer quits" : "the connection is broken");
        makeWindow();
        chooseOut();
        load(jacktest::sysex(40 * 16, 6));
        w->state.packetSize = 16;
        w->state.packetDelay = 20;
        w->state.f7_delay = 0;
        w->startSending();
        ASSERT_TRUE(pumpUntil([&] { return peer.receivedBytes() >= 48; }, std::chrono::seconds(10)));
        if (quits)
            peer.close();
        else
            peer.disconnectAll();
        ASSERT_TRUE(pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(10))) << "the send went on";
        const auto shown = boxesBesideXruns();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !"));
        EXPECT_EQ(w->state.hMidiOut, nullptr);
        EXPECT_LT(sentTotal, 40 * 16);
        EXPECT_EQ(w->state.playPos, sentTotal);
        destroyWindow();
        boxes.clear();
        if (quits) {
            ASSERT_TRUE(openPeer());
        }
    }
}

TEST_F(JackSending, AStalledServerEndsTheSendWithAPacketInFlight) {
    makeWindow();
    chooseOut();
    load(jacktest::sysex(200000, 7));
    w->state.packetSize = 8192;  // reported sent only once written
    w->state.packetDelay = 1;
    w->state.f7_delay = 0;
    w->startSending();
    ASSERT_TRUE(pumpUntil([&] { return peer.receivedBytes() > 0; }, std::chrono::seconds(10)));
    server().pause();
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        server().resume();
    });
    release.detach();
    const auto before = std::chrono::steady_clock::now();
    const bool ended = pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(10));
    const auto took = std::chrono::steady_clock::now() - before;
    server().resume();
    ASSERT_TRUE(ended) << "the send waited for the server";
    EXPECT_LT(took, std::chrono::seconds(10));
    const auto shown = boxesBesideXruns();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !"));
    EXPECT_EQ(w->state.hMidiOut, nullptr);
    EXPECT_LT(sentTotal, 200000);
    EXPECT_EQ(sentTotal % 8192, 0) << "a packet given back is not counted";
    // The server goes on: a new listing finds it again.
    ASSERT_TRUE(pumpUntil([] { return !midi::JackDriver::instance().outputNames().empty(); }, std::chrono::seconds(20)));
}

#else
TEST(JackSending, NeedsJack) { FAIL() << "built without JACK: install libjack-jackd2-dev (scripts/setup)"; }
#endif
