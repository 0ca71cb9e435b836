// The port layer as a MIDI IN / MIDI OUT driver behaves, without a window.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"

namespace {

using midi::VirtualDriver;

// One notification as the layer posted it, recorded in order of posting.
struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class PortLayerTest : public ::testing::Test {
protected:
    // The virtual driver is the only one installed. Every notification is appended under mu,
    // because bytes can be injected, and so posted, from another thread.
    void SetUp() override {
        VirtualDriver::instance().clear();
        midi::setDrivers({&VirtualDriver::instance()});
        midi::setMessagePoster([this](HWND, UINT msg, WPARAM wp, LPARAM l) {
            std::lock_guard lock(mu);
            posted.push_back({msg, wp, l});
        });
    }
    void TearDown() override {
        // Removing the poster first keeps late notifications from reaching a fixture that is going
        // away.
        midi::setMessagePoster(nullptr);
        VirtualDriver::instance().clear();
    }
    // The fixture's own address serves as a window handle; the recording poster never uses it.
    HWND window() { return reinterpret_cast<HWND>(this); }

    // Counts devices before opening input 0, prepares and queues the buffers, then starts. With
    // buffers set to 0 nothing is queued, and all input waits.
    HMIDIIN openIn(int buffers, DWORD size) {
        midiInGetNumDevs();
        HMIDIIN h = nullptr;
        EXPECT_EQ(midiInOpen(&h, 0, reinterpret_cast<DWORD_PTR>(window()), 0, CALLBACK_WINDOW), 0u);
        addBuffers(h, 0, buffers, size);
        EXPECT_EQ(midiInStart(h), 0u);
        return h;
    }
    void addBuffers(HMIDIIN h, int first, int n, DWORD size) {
        for (int i = first; i < first + n; ++i) {
            // Zeroing the header first clears flags left by an earlier use of the same slot. The
            // slots run from 0 to 7 and hold at most 64 bytes, so first plus n must stay within 8
            // and size within 64.
            std::memset(&hdr[i], 0, sizeof(MIDIHDR));
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = size;
            EXPECT_EQ(midiInPrepareHeader(h, &hdr[i], sizeof(MIDIHDR)), 0u);
            EXPECT_EQ(midiInAddBuffer(h, &hdr[i], sizeof(MIDIHDR)), 0u);
        }
    }

    // Contents of the buffers returned so far, in order of return.
    std::vector<std::vector<uint8_t>> returned() {
        // Contents are read through the header pointer when this is called, so a header queued
        // again shows its newest bytes in every earlier entry too. Tests that reuse hdr[0]
        // therefore look only at back().
        std::lock_guard lock(mu);
        std::vector<std::vector<uint8_t>> out;
        for (auto& p : posted) {
            if (p.msg != MM_MIM_LONGDATA) continue;
            auto* h = reinterpret_cast<MIDIHDR*>(p.lParam);
            out.emplace_back(h->lpData, h->lpData + h->dwBytesRecorded);
        }
        return out;
    }

    std::mutex mu;
    std::vector<Posted> posted;
    std::array<MIDIHDR, 8> hdr{};
    std::array<std::array<char, 64>, 8> data{};
};

using Bytes = std::vector<uint8_t>;

TEST_F(PortLayerTest, InputBuffersTakeOnlySysExAndReturnAtFullOrF7) {
    struct Case {
        const char* name;
        DWORD size;
        Bytes in;
        std::vector<Bytes> out;
    };
    // In "exactly full then F7" the F7 arrives after the buffer filled, so it is returned alone in
    // the next one. In "status byte ends the message", 0x90 returns F0 01 and the 02 after it
    // falls outside any message. In "data after F7 dropped", 11 22 belong to no message.
    const std::vector<Case> cases = {
        {"one message", 16, {0xF0, 0x01, 0x02, 0xF7}, {{0xF0, 0x01, 0x02, 0xF7}}},
        {"full buffers", 4, {0xF0, 1, 2, 3, 4, 5, 0xF7}, {{0xF0, 1, 2, 3}, {4, 5, 0xF7}}},
        {"exactly full then F7", 4, {0xF0, 1, 2, 3, 0xF7}, {{0xF0, 1, 2, 3}, {0xF7}}},
        {"real-time inside", 16, {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7}, {{0xF0, 0x01, 0x02, 0xF7}}},
        {"status byte ends the message", 16, {0xF0, 0x01, 0x90, 0x40, 0x7F, 0x02}, {{0xF0, 0x01}}},
        {"short messages dropped", 16, {0x90, 0x40, 0x7F, 0xB0, 0x07, 0x64, 0xF8}, {}},
        {"F0 inside a message starts a new one", 16, {0xF0, 0x01, 0xF0, 0x02, 0xF7}, {{0xF0, 0x01}, {0xF0, 0x02, 0xF7}}},
        {"stray F7 dropped", 16, {0xF7, 0xF0, 0x05, 0xF7}, {{0xF0, 0x05, 0xF7}}},
        {"data after F7 dropped", 16, {0xF0, 0xF7, 0x11, 0x22, 0xF0, 0xF7}, {{0xF0, 0xF7}, {0xF0, 0xF7}}},
    };
    for (const Case& c : cases) {
        // The same buffers whether they were queued before the bytes came or
        // only after all of them had come and waited.
        for (bool queuedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (queuedFirst ? "" : ", buffers queued afterwards"));
            VirtualDriver::instance().clear();
            auto& dev = VirtualDriver::instance().addInput("in");
            posted.clear();
            // Opened with no buffers, every byte has to wait in the backlog until addBuffers
            // below.
            HMIDIIN h = openIn(queuedFirst ? 4 : 0, c.size);
            // Split the stream at every byte: the result must not depend on chunking.
            for (uint8_t b : c.in) dev.inject(&b, 1);
            if (!queuedFirst) addBuffers(h, 0, 4, c.size);
            EXPECT_EQ(returned(), c.out);
            // Short messages and stray bytes are dropped as not SysEx, not for lack of room, so
            // none of them counts as lost.
            EXPECT_EQ(midi::lostInputBytes(h), 0u);
            // Reset returns any buffer still queued; a close with buffers queued is refused.
            midiInReset(h);
            midiInClose(h);
        }
    }
}

TEST_F(PortLayerTest, BytesWaitForABufferAndOnlyAFullBacklogDrops) {
    auto& dev = VirtualDriver::instance().addInput("in");
    HMIDIIN h = openIn(1, 2);
    dev.inject({0xF0, 0x01, 0x02, 0x03, 0xF7, 0x90, 0x40, 0xF0, 0x04});  // fills the only buffer, the rest waits
    EXPECT_EQ(returned(), (std::vector<Bytes>{{0xF0, 0x01}}));
    // Each buffer queued takes the oldest bytes that wait.
    EXPECT_EQ(midiInAddBuffer(h, &hdr[0], sizeof(MIDIHDR)), 0u);
    // A returned header comes back still prepared, so it can be queued again at once.
    EXPECT_EQ(returned().back(), (Bytes{0x02, 0x03}));
    EXPECT_EQ(midiInAddBuffer(h, &hdr[0], sizeof(MIDIHDR)), 0u);
    // The F7 returns the buffer holding one byte. 90 40 then fall outside any message and are
    // dropped, leaving F0 04 waiting.
    EXPECT_EQ(returned().back(), (Bytes{0xF7}));
    // A stop leaves what still waits for the next buffers.
    EXPECT_EQ(midiInStop(h), 0u);
    EXPECT_EQ(midiInAddBuffer(h, &hdr[0], sizeof(MIDIHDR)), 0u);
    EXPECT_EQ(returned().back(), (Bytes{0xF0, 0x04}));
    EXPECT_EQ(midi::lostInputBytes(h), 0u);
    EXPECT_EQ(midiInStart(h), 0u);

    // All buffers out: one message longer than the backlog; what does not fit
    // is counted, to the byte.
    constexpr size_t kBacklog = size_t{1} << 20;
    // hdr[0] was returned full before the start, so no buffer is queued and this whole message of
    // kBacklog + 100 bytes must wait.
    Bytes big(kBacklog + 100, 0x11);
    big.front() = 0xF0;
    dev.inject(big);
    // The backlog holds kBacklog bytes, so the last 100 are lost.
    EXPECT_EQ(midi::lostInputBytes(h), 100u);
    EXPECT_EQ(midiInAddBuffer(h, &hdr[0], sizeof(MIDIHDR)), 0u);
    EXPECT_EQ(returned().back(), (Bytes{0xF0, 0x11}));
    // A reset returns the buffers; bytes still waiting are lost and counted.
    EXPECT_EQ(midiInReset(h), 0u);
    // The buffer took 2 of the kBacklog bytes waiting, so kBacklog - 2 more are lost, on top of
    // the 100.
    EXPECT_EQ(midi::lostInputBytes(h), 100u + kBacklog - 2);
    midiInClose(h);
}

TEST_F(PortLayerTest, ResetReturnsEveryQueuedBufferWithWhatItHolds) {
    auto& dev = VirtualDriver::instance().addInput("in");
    // Three 16-byte buffers; the partial message F0 01 02 sits in the first with no F7 to return
    // it.
    HMIDIIN h = openIn(3, 16);
    dev.inject({0xF0, 0x01, 0x02});
    EXPECT_EQ(midiInClose(h), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInReset(h), 0u);
    // Reset returns the buffers in the order they were queued, the first with its partial bytes
    // and the other two empty.
    EXPECT_EQ(returned(), (std::vector<Bytes>{{0xF0, 0x01, 0x02}, {}, {}}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hdr[i].dwFlags & MHDR_INQUEUE, 0u);
        EXPECT_NE(hdr[i].dwFlags & MHDR_DONE, 0u);
        EXPECT_EQ(midiInUnprepareHeader(h, &hdr[i], sizeof(MIDIHDR)), 0u);
    }
    EXPECT_EQ(midiInClose(h), 0u);
    EXPECT_FALSE(dev.isOpen());
    // Notifications come in order: open first, close last.
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted.front().msg, MM_MIM_OPEN);
    EXPECT_EQ(posted.back().msg, MM_MIM_CLOSE);
}

TEST_F(PortLayerTest, HeaderRulesAndHandleChecks) {
    VirtualDriver::instance().addInput("in");
    HMIDIIN h = openIn(0, 16);
    MIDIHDR x{};
    char buf[8];
    x.lpData = buf;
    x.dwBufferLength = sizeof buf;
    // Queueing needs a prepared header. A header already queued can be neither queued again nor
    // unprepared until reset returns it.
    EXPECT_EQ(midiInAddBuffer(h, &x, sizeof x), MIDIERR_UNPREPARED);
    EXPECT_EQ(midiInPrepareHeader(h, &x, sizeof x), 0u);
    EXPECT_EQ(midiInAddBuffer(h, &x, sizeof x), 0u);
    EXPECT_EQ(midiInAddBuffer(h, &x, sizeof x), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInUnprepareHeader(h, &x, sizeof x), MIDIERR_STILLPLAYING);
    midiInReset(h);
    // After this close, h is stale, and the loop below expects it to be refused like null.
    EXPECT_EQ(midiInClose(h), 0u);
    // A closed or null handle is refused as invalid, whatever the operation.
    for (HMIDIIN bad : {h, static_cast<HMIDIIN>(nullptr)}) {
        EXPECT_EQ(midiInPrepareHeader(bad, &x, sizeof x), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(midiInUnprepareHeader(bad, &x, sizeof x), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(midiInAddBuffer(bad, &x, sizeof x), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(midiInStart(bad), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(midiInStop(bad), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(midiInReset(bad), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(midiInClose(bad), MMSYSERR_INVALHANDLE);
    }
    EXPECT_EQ(midiOutClose(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutLongMsg(nullptr, &x, sizeof x), MMSYSERR_INVALHANDLE);
}

TEST_F(PortLayerTest, AHeaderIsNeverQueuedTwiceEvenWithItsFlagsCleared) {
    auto& dev = VirtualDriver::instance().addInput("in");
    HMIDIIN h = openIn(2, 3);
    // Zeroing clears MHDR_INQUEUE with the other flags, yet the layer still refuses the header, so
    // it tracks what is queued apart from the flags.
    std::memset(&hdr[0], 0, sizeof(MIDIHDR));  // its owner refills it while it is queued
    hdr[0].lpData = data[0].data();
    hdr[0].dwBufferLength = 3;
    EXPECT_EQ(midiInPrepareHeader(h, &hdr[0], sizeof(MIDIHDR)), 0u);
    EXPECT_EQ(midiInAddBuffer(h, &hdr[0], sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi::queuedInputBuffers(h), 2);
    // Three three-byte messages for two queued buffers: the first two fill them, and the third
    // waits unreturned.
    dev.inject({0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7, 0xF0, 0x03, 0xF7});
    EXPECT_EQ(returned(), (std::vector<Bytes>{{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}));
    midiInReset(h);
    EXPECT_EQ(midiInClose(h), 0u);
}

TEST_F(PortLayerTest, AVanishedInputIsToldOnceAsAnUnaskedClose) {
    // The vanish happens with a buffer queued. The handle still needs the usual reset and close
    // afterwards, and the close succeeds.
    auto& dev = VirtualDriver::instance().addInput("in");
    HMIDIIN h = openIn(1, 16);
    posted.clear();
    dev.vanish();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, MM_MIM_CLOSE);
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(h));
    midiInReset(h);
    EXPECT_EQ(midiInClose(h), 0u);
}

TEST_F(PortLayerTest, OpenResults) {
    auto& busy = VirtualDriver::instance().addInput("busy");
    auto& broken = VirtualDriver::instance().addInput("broken");
    VirtualDriver::instance().addInput("fine");
    busy.setOpenResult(MMSYSERR_ALLOCATED);
    broken.setOpenResult(MMSYSERR_NODRIVER);
    // Device numbers follow the order of addInput: 0 busy, 1 broken, 2 fine, so 3 is out of range.
    ASSERT_EQ(midiInGetNumDevs(), 3u);
    HMIDIIN h = nullptr;
    EXPECT_EQ(midiInOpen(&h, 0, 0, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInOpen(&h, 1, 0, 0, CALLBACK_WINDOW), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiInOpen(&h, 3, 0, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    ASSERT_EQ(midiInOpen(&h, 2, 0, 0, CALLBACK_WINDOW), 0u);
    HMIDIIN second = nullptr;
    // A device already open is reported as allocated to a second opener.
    EXPECT_EQ(midiInOpen(&second, 2, 0, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInClose(h), 0u);
}

TEST_F(PortLayerTest, OneLongMessageInFlightAndResetReturnsIt) {
    auto& out = VirtualDriver::instance().addOutput("out");
    // Hold keeps the packet at the driver, so it stays in flight until release.
    out.setHold(true);
    ASSERT_EQ(midiOutGetNumDevs(), 1u);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, reinterpret_cast<DWORD_PTR>(window()), 0, CALLBACK_WINDOW), 0u);
    char bytes[] = {'\xF0', '\x01', '\xF7'};
    MIDIHDR a{}, b{};
    a.lpData = b.lpData = bytes;
    a.dwBufferLength = b.dwBufferLength = 3;
    EXPECT_EQ(midiOutLongMsg(h, &a, sizeof a), MIDIERR_UNPREPARED);
    midiOutPrepareHeader(h, &a, sizeof a);
    midiOutPrepareHeader(h, &b, sizeof b);
    EXPECT_EQ(midiOutLongMsg(h, &a, sizeof a), 0u);
    // Only one long message may be in flight per handle; the second header is refused as not
    // ready.
    EXPECT_EQ(midiOutLongMsg(h, &b, sizeof b), MIDIERR_NOTREADY);
    EXPECT_EQ(midiOutUnprepareHeader(h, &a, sizeof a), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutClose(h), MIDIERR_STILLPLAYING);
    // Reset returns a with one MM_MOM_DONE even though the driver still holds it.
    EXPECT_EQ(midiOutReset(h), 0u);
    out.release();  // the driver's late report must not produce a second notification
    int done = 0;
    for (auto& p : posted) done += p.msg == MM_MOM_DONE;
    EXPECT_EQ(done, 1);
    EXPECT_EQ(midiOutUnprepareHeader(h, &a, sizeof a), 0u);
    EXPECT_EQ(midiOutClose(h), 0u);
    EXPECT_FALSE(out.isOpen());
    // The packet still reached the driver once, whole.
    ASSERT_EQ(out.packets().size(), 1u);
    EXPECT_EQ(out.packets()[0].bytes, (Bytes{0xF0, 0x01, 0xF7}));
}

TEST_F(PortLayerTest, VanishedOutputRefusesThePacket) {
    auto& out = VirtualDriver::instance().addOutput("out");
    midiOutGetNumDevs();
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_WINDOW), 0u);
    // Vanished before the send: the send fails, the header is not left queued, and the close still
    // succeeds.
    out.vanish();
    char bytes[] = {'\xF0', '\xF7'};
    MIDIHDR a{};
    a.lpData = bytes;
    a.dwBufferLength = 2;
    midiOutPrepareHeader(h, &a, sizeof a);
    EXPECT_NE(midiOutLongMsg(h, &a, sizeof a), 0u);
    EXPECT_EQ(a.dwFlags & MHDR_INQUEUE, 0u);
    EXPECT_EQ(midiOutClose(h), 0u);
}

TEST_F(PortLayerTest, OutputThatVanishesMidPacketReturnsItCutShortWithTheReason) {
    auto& out = VirtualDriver::instance().addOutput("out");
    out.setHold(true);
    midiOutGetNumDevs();
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, reinterpret_cast<DWORD_PTR>(window()), 0, CALLBACK_WINDOW), 0u);
    char bytes[] = {'\xF0', '\x01', '\xF7'};
    MIDIHDR a{};
    a.lpData = bytes;
    a.dwBufferLength = 3;
    midiOutPrepareHeader(h, &a, sizeof a);
    ASSERT_EQ(midiOutLongMsg(h, &a, sizeof a), 0u);
    EXPECT_FALSE(midi::outputCutShort(h));
    // Vanishing while a is in flight returns it with one MM_MOM_DONE, marks the packet cut short
    // and records why.
    out.vanish();
    int done = 0;
    for (auto& p : posted) done += p.msg == MM_MOM_DONE;
    EXPECT_EQ(done, 1);
    EXPECT_EQ(a.dwFlags & MHDR_INQUEUE, 0u);
    EXPECT_TRUE(midi::outputCutShort(h));
    EXPECT_EQ(midi::failureReason(), "unplugged");
    EXPECT_NE(midiOutLongMsg(h, &a, sizeof a), 0u);
    EXPECT_EQ(midi::failureReason(), "unplugged");
    // outputCutShort describes the latest packet, and the refused one never left, while the reason
    // stays as it was.
    EXPECT_FALSE(midi::outputCutShort(h)) << "the refused packet never left";
    EXPECT_EQ(midiOutUnprepareHeader(h, &a, sizeof a), 0u);
    EXPECT_EQ(midiOutClose(h), 0u);
}

TEST_F(PortLayerTest, InputFromAnotherThreadArrivesWhole) {
    auto& dev = VirtualDriver::instance().addInput("in");
    HMIDIIN h = openIn(8, 64);
    // Four injections from another thread. Each F7 returns its buffer, so the four messages come
    // back in order, one per buffer.
    std::thread t([&] {
        for (int i = 0; i < 4; ++i) dev.inject({0xF0, i, 0xF7});
    });
    t.join();
    EXPECT_EQ(returned(), (std::vector<Bytes>{{0xF0, 0, 0xF7}, {0xF0, 1, 0xF7}, {0xF0, 2, 0xF7}, {0xF0, 3, 0xF7}}));
    midiInReset(h);
    midiInClose(h);
}

TEST(Names, CutWithoutBreakingACharacter) {
    // Six bytes of name fit beside the terminator. ó would need the sixth and seventh, so it is
    // left out whole and "abcde" remains, while eight bytes take it.
    char field[7];
    midi::copyName(field, sizeof field, "abcdeóf");  // ó is two bytes at offsets 5-6
    EXPECT_STREQ(field, "abcde");
    char wide[8];
    midi::copyName(wide, sizeof wide, "abcdeóf");
    EXPECT_STREQ(wide, "abcdeó");
    midi::copyName(field, sizeof field, "abc");
    EXPECT_STREQ(field, "abc");
}

}  // namespace
