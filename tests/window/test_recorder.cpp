// The recorder driven through the real main window with virtual MIDI IN devices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <thread>

#include "midi/PortLayer.h"
#include "support/WindowTest.h"
#include "ui/Cursor.h"
#include "core/MidiEvent.h"
#include "ui/Forms.h"
#include "ui/Widgets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test adds its virtual devices before makeWindow builds the window, and then reads the
// window's state through the two helpers below.
class RecorderTest : public WindowTest {
protected:
    // Only the first recCount bytes of recBuffer are the recording. Comparing this slice means
    // bytes left past the count cannot make a test pass or fail.
    Bytes recorded() const { return Bytes(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount); }
    // True only when all seven buttons and the options menu are enabled, which is the state every
    // stop and every refused start must leave behind.
    bool idleControls() const {
        for (QPushButton* b : {w->Button1, w->Button2, w->Button3, w->Button4, w->Button5, w->Button6, w->Button7})
            if (!b->isEnabled()) return false;
        return w->optionsEnabled();
    }
};

TEST_F(RecorderTest, StartUpTitlesAndDefaults) {
    // The window adds its version to the title given here, and the same string becomes the title
    // of every message box checked below.
    setApplicationTitle("Parvolin");
    makeWindow();
    EXPECT_EQ(applicationTitle(), "Parvolin 1.2.2");
    EXPECT_EQ(w->windowTitle(), "Parvolin 1.2.2");
    EXPECT_STREQ(w->state.appTitle, "Parvolin 1.2.2");
    EXPECT_EQ(w->state.recAtom, 500);
    EXPECT_EQ(w->state.playAtom, 500);
    EXPECT_EQ(w->state.selectedMidiIn, 1);
    EXPECT_EQ(w->state.selectedMidiOut, 1);
    // Sixty-four is the number of input buffers that queuedInputBuffers reports while a recording
    // runs.
    EXPECT_EQ(w->state.numBuffers, 64);
    EXPECT_EQ(w->state.BufferSize, 256);
    EXPECT_EQ(w->state.packetSize, 128);
    EXPECT_EQ(w->state.packetDelay, 50);
    EXPECT_EQ(w->state.f7_delay, 10);
    EXPECT_EQ(w->state.tempoBpm, 120.0f);
    EXPECT_EQ(w->state.division, 192);
    EXPECT_EQ(w->state.numMidiIn, 0);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Witam w programie Parvolin."));
    // Timer1 runs only while recording: it starts with startRecording and stops with
    // stopRecording.
    EXPECT_FALSE(w->Timer1->isActive());
}

TEST_F(RecorderTest, DeviceTablesHoldThirtyTwoWhateverTheCount) {
    // Forty inputs: the count reports all 40, and entry 31, the last of thirty-two, still holds
    // its own name.
    for (int i = 0; i < 40; ++i) addIn("in " + std::to_string(i));
    makeWindow();
    EXPECT_EQ(w->state.numMidiIn, 40);
    EXPECT_STREQ(w->state.inCaps[31].szPname, "in 31");
    EXPECT_EQ(midi::inputDriverName(0), "VIRT");
}

TEST_F(RecorderTest, RecordingRoadEndToEnd) {
    auto& dev = addIn("Synth");
    makeWindow();
    w->startRecording();
    EXPECT_TRUE(w->state.recording);
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_TRUE(w->Button1->isEnabled());
    EXPECT_TRUE(w->Button2->isEnabled());
    // While recording, only Button1 and Button2 stay enabled.
    for (QPushButton* b : {w->Button3, w->Button4, w->Button5, w->Button6, w->Button7}) EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(w->optionsEnabled());
    EXPECT_EQ(screenCursor(), crDefault);
    // Opening the port queues every buffer at once.
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);

    // now is the test clock, and each block the window takes is stamped with it.
    now = 5000;
    // The F8 inside the message is a real-time byte and is left out, so this block adds the five
    // bytes F0 41 10 20 F7.
    dev.inject({0xF0, 0x41, 0x10, 0xF8, 0x20, 0xF7});  // real-time inside is not recorded
    settle();
    now = 5100;
    // Injected from another thread, as a driver would. Only the F0 42 F7 between the channel
    // messages is kept, so the total is 5 + 3 = 8 bytes.
    std::thread([&] { dev.inject({0x90, 0x40, 0x7F, 0xF0, 0x42, 0xF7, 0xB0, 0x07, 0x64}); }).join();
    settle();
    EXPECT_EQ(recorded(), (Bytes{0xF0, 0x41, 0x10, 0x20, 0xF7, 0xF0, 0x42, 0xF7}));
    // recTimes is indexed by byte offset: a block's stamp sits at its first byte and 0 fills the
    // rest. The second block starts at offset 5.
    EXPECT_EQ(w->state.recTimes[0], 5000u);
    EXPECT_EQ(w->state.recTimes[1], 0u);
    EXPECT_EQ(w->state.recTimes[5], 5100u);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Zarejestrowano: 8 bajtów."));
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);  // every buffer handed back

    now = 6000;
    // The stop stamps the clock at the offset after the last byte, which is recTimes[8] here.
    w->stopRecording();
    settle();
    EXPECT_FALSE(w->state.recording);
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->state.hMidiIn, nullptr);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(w->state.recTimes[8], 6000u);
    EXPECT_TRUE(idleControls());
    EXPECT_TRUE(boxes.empty());

    // A second recording appends; its first block overwrites the old stop stamp.
    w->startRecording();
    // The new block starts at offset 8, so its stamp 7000 replaces the stop's 6000. The second
    // stop then stamps offset 8 + 3 = 11.
    now = 7000;
    dev.inject({0xF0, 0x43, 0xF7});
    settle();
    w->stopRecording();
    settle();
    EXPECT_EQ(w->state.recCount, 11);
    EXPECT_EQ(w->state.recTimes[8], 7000u);
    EXPECT_EQ(w->state.recTimes[11], 7000u);

    // The reset zeroes the count, the stamps and the first byte, and rewrites both status texts.
    w->resetRecording();
    EXPECT_EQ(w->state.recCount, 0);
    EXPECT_EQ(w->state.recTimes[0], 0u);
    EXPECT_EQ(w->state.recTimes[8], 0u);
    EXPECT_EQ(w->state.recBuffer[0], 0);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Zarejestrowano: 0 bajtów."));
    EXPECT_EQ(w->statusText(1), QString::fromUtf8("0 bajtów/sek. (0.0 KB/s)"));
}

TEST_F(RecorderTest, OpenFailuresShowTheirTextAndChangeNothing) {
    struct Case {
        const char* name;
        bool device;
        // The result the virtual device gives when it is opened. The case with no device leaves it
        // unused.
        MMRESULT result;
        const char* text;
    };
    const Case cases[] = {
        {"busy", true, MMSYSERR_ALLOCATED, "Port MIDI IN zajęty !"},
        {"broken", true, MMSYSERR_NODRIVER, "Nie można otworzyć portu MIDI IN !"},
        {"no device at all", false, 0, "Nie można otworzyć portu MIDI IN !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh window over a cleared driver, so only its own box is
        // counted.
        destroyWindow();
        midi::VirtualDriver::instance().clear();
        boxes.clear();
        if (c.device) addIn("in").setOpenResult(c.result);
        makeWindow();
        w->startRecording();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
        // The box is shown with the normal cursor, not the busy one.
        EXPECT_FALSE(boxes[0].busyCursor);
        EXPECT_FALSE(w->state.recording);
        EXPECT_EQ(w->state.hMidiIn, nullptr);
        EXPECT_FALSE(w->Timer1->isActive());
        EXPECT_TRUE(idleControls());
        EXPECT_EQ(screenCursor(), crDefault);
    }
}

TEST_F(RecorderTest, NoPortChosenSaysWhereToChooseOne) {
    auto& dev = addIn("in");
    makeWindow();
    // 0 means no port is chosen; the first device is 1.
    w->state.selectedMidiIn = 0;
    w->Button1->click();
    EXPECT_FALSE(w->state.recording);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_TRUE(idleControls());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie wybrano portu MIDI IN (Opcje > Ustawienia...) !"));
    EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
}

TEST_F(RecorderTest, LimitDropsWhatCrossesIt) {
    auto& dev = addIn("in");
    makeWindow();
    // Ten bytes below the limit, a 20-byte block fits only its first ten bytes. The stamp goes at
    // offset kMaxRecording - 10, and the last byte kept is 0x11, not the block's F7.
    w->state.recCount = kMaxRecording - 10;
    w->startRecording();
    now = 200;
    Bytes block(20, 0x11);
    block.front() = 0xF0;
    block.back() = 0xF7;
    dev.inject(block);
    settle();
    // The count stops at the limit exactly, and the information box is shown once for this
    // recording.
    EXPECT_EQ(w->state.recCount, kMaxRecording);
    EXPECT_EQ(w->state.recTimes[kMaxRecording - 10], 200u);
    EXPECT_EQ(w->state.recBuffer[kMaxRecording - 1], 0x11);
    EXPECT_EQ(w->state.recBuffer[kMaxRecording], 0);  // nothing past the limit
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nagranie osiągnęło 1000000 bajtów, dalsze dane są pomijane !"));
    EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    now = 300;
    // Past the limit, new blocks add no bytes and no second box, but recTimes[kMaxRecording] still
    // takes each block's stamp.
    dev.inject({0xF0, 0xF7});
    dev.inject({0xF0, 0x01});  // dropped by the stop: the user was told already
    settle();
    EXPECT_EQ(w->state.recCount, kMaxRecording);
    EXPECT_EQ(w->state.recTimes[kMaxRecording], 300u);  // still stamped
    now = 400;
    // The stop writes its stamp at the same offset, the one after the last byte.
    w->stopRecording();
    EXPECT_EQ(w->state.recTimes[kMaxRecording], 400u);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Zarejestrowano: 1000000 bajtów."));
    // The message cut at the limit stays open: the framing check says so.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith(QString::fromUtf8("Błąd #3")));

    // The limit box belongs to each recording, so a new start at the limit shows it again.
    w->startRecording();  // a new recording that meets the limit is told again
    dev.inject({0xF0, 0x02, 0xF7});
    settle();
    EXPECT_EQ(boxes.size(), 3u);
    w->stopRecording();
}

TEST_F(RecorderTest, EmptyBufferIsHandedBackWithoutAStamp) {
    addIn("in");
    makeWindow();
    w->startRecording();
    settle();
    // The reset returns every queued buffer with nothing recorded, and the start queues none
    // again, so all 64 come back empty.
    midiInReset(w->state.hMidiIn);  // every buffer comes back empty
    midiInStart(w->state.hMidiIn);
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 0);
    // Status text "x" shows that handling the empty buffers rewrites the status to 0 bytes. No
    // stamp is taken and every buffer is queued again.
    w->setStatusText(0, "x");
    settle();
    EXPECT_EQ(w->state.recCount, 0);
    EXPECT_EQ(w->state.recTimes[0], 0u);
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Zarejestrowano: 0 bajtów."));
    w->stopRecording();
}

TEST_F(RecorderTest, BuffersReturnedByTheStopAreStillAppended) {
    auto& dev = addIn("in");
    makeWindow();
    w->startRecording();
    now = 1000;
    // With no F7 and a buffer not yet full, the driver keeps these bytes. They come back only when
    // the stop returns the buffer.
    dev.inject({0xF0, 0x01, 0x02});  // still inside its buffer
    settle();
    EXPECT_EQ(w->state.recCount, 0);
    now = 2000;
    w->stopRecording();
    // Nothing was recorded yet, so the stop stamp lands at offset 0. The late block then takes
    // that offset with the same clock.
    EXPECT_EQ(w->state.recTimes[0], 2000u);  // the stop stamp
    settle();
    EXPECT_EQ(recorded(), (Bytes{0xF0, 0x01, 0x02}));
    EXPECT_EQ(w->state.recTimes[0], 2000u);  // the late block's stamp, taken at the same clock
    EXPECT_EQ(w->state.hMidiIn, nullptr);
    EXPECT_FALSE(dev.isOpen());
}

TEST_F(RecorderTest, RateMeterEverySecondTick) {
    auto& dev = addIn("in");
    makeWindow();
    now = 10000;
    w->startRecording();
    // A 3200-byte block recorded at 10000 ms feeds the rate meter.
    Bytes block(3200, 0x22);
    block.front() = 0xF0;
    block.back() = 0xF7;
    dev.inject(block);
    settle();
    ASSERT_EQ(w->state.recCount, 3200);
    const bool logo = !w->Image_Logo->isHidden();
    w->setStatusText(1, "");
    now = 10450;
    // The first tick, at 450 ms, only toggles the logo and leaves the rate text alone.
    w->Timer1Timer();
    EXPECT_EQ(!w->Image_Logo->isHidden(), !logo);
    EXPECT_EQ(w->statusText(1), "");
    now = 10900;
    // The second tick, 900 ms after the start, computes 3200 / 0.9 = 3555.6 bytes/s. It is shown
    // rounded as 3556, and 3555.6 / 1024 = 3.47 is shown as 3.5 KB/s.
    w->Timer1Timer();
    EXPECT_EQ(!w->Image_Logo->isHidden(), logo);
    EXPECT_NEAR(w->state.recRate, 3555.6f, 0.1f);
    EXPECT_EQ(w->statusText(1), QString::fromUtf8("3556 bajtów/sek. (3.5 KB/s)"));
    w->stopRecording();
    // The stop zeroes the rate but keeps its last text, and leaves the logo shown.
    EXPECT_EQ(w->state.recRate, 0.0f);
    EXPECT_EQ(w->statusText(1), QString::fromUtf8("3556 bajtów/sek. (3.5 KB/s)"));
    EXPECT_TRUE(!w->Image_Logo->isHidden());
}

TEST_F(RecorderTest, StopChecksTheWholeRecordingOnceThePortIsClosedAndAgainWhenIdle) {
    auto& dev = addIn("in");
    makeWindow();
    w->startRecording();
    // F0 01 F7 is whole. F0 02 is left open, so the F0 that follows breaks it (error #1), and F0
    // 03 is never closed (error #3).
    dev.inject({0xF0, 0x01, 0xF7, 0xF0, 0x02});
    settle();
    dev.inject({0xF0, 0x03});  // an F0 inside a message, left open: still in its buffer at the stop
    bool recordingWhenShown = true;
    // The hook records whether the port was still open or the recording still running when the box
    // appeared. Both must be over by then.
    TForm1::messageBoxHook = [&](const QString& text, const QString&, unsigned type) {
        recordingWhenShown = w->state.recording || w->state.hMidiIn != nullptr;
        boxes.push_back({text, "", type, false});
        return IDOK;
    };
    w->stopRecording();
    // The bytes the stop got back are already in the recording when stopRecording returns, with no
    // settle before this check.
    EXPECT_EQ(recorded(), (Bytes{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF0, 0x03}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(recordingWhenShown);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Błąd #1\r\nWykryto niespójność komunikatów F0-?" "? , F0-F7 !\r\n\r\n"
                                               "Błąd #3\r\nWykryto niezakończony komunikat F0-?" "? !\r\n\r\n"));
    // A stop while idle runs the check again on the held recording and shows a second box.
    w->stopRecording();  // idle: the check runs again on the held recording
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(RecorderTest, RecordingRestartedRightAfterAStopTakesEveryByteOnce) {
    auto& dev = addIn("in");
    makeWindow();
    w->startRecording();
    dev.inject({0xF0, 0x11, 0x22});  // cut by the stop
    w->stopRecording();
    // The stop's late notifications are still waiting when the new recording opens and queues all
    // 64 buffers. Bytes must be neither lost nor taken twice.
    w->startRecording();  // the stop's notifications are still waiting
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);
    Bytes expected{0xF0, 0x11, 0x22};
    // 200 three-byte messages pass through the 64 buffers about three times, with events handled
    // after every eighth message.
    for (int i = 0; i < 200; ++i) {  // three rounds through every buffer
        const Bytes m{0xF0, static_cast<uint8_t>(i & 0x7F), 0xF7};
        dev.inject(m);
        expected.insert(expected.end(), m.begin(), m.end());
        if (i % 8 == 7) settle();
    }
    settle();
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);
    w->stopRecording();
    settle();
    EXPECT_EQ(recorded(), expected);
}

TEST_F(RecorderTest, DeviceVanishingDuringARecordingIsToldOnceAndTheDataKept) {
    auto& dev = addIn("in");
    makeWindow();
    w->startRecording();
    dev.inject({0xF0, 0x01, 0xF7});
    settle();
    // After the device vanishes, the injected block never reaches the recording. Only one box is
    // shown, and the window goes idle with the earlier data kept.
    dev.vanish();
    dev.inject({0xF0, 0x02, 0xF7});
    settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Port MIDI IN został odłączony, nagrywanie zatrzymano !"));
    EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(w->state.recording);
    EXPECT_EQ(w->state.hMidiIn, nullptr);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_TRUE(idleControls());  // saving included
    EXPECT_EQ(recorded(), (Bytes{0xF0, 0x01, 0xF7}));
    // Stopping after the window has already stopped by itself shows no second box and changes no
    // data.
    w->Button2->click();
    settle();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(recorded(), (Bytes{0xF0, 0x01, 0xF7}));
}

TEST_F(RecorderTest, NotificationsForADestroyedWindowAreDropped) {
    auto& dev = addIn("in");
    makeWindow();
    w->startRecording();
    // The block's notification is posted to the window and waits in the queue.
    dev.inject({0xF0, 0x01, 0xF7});  // posted, not yet handled
    destroyWindow();
    // The destroyed window's notification is dropped, and the port is closed with the window. A
    // later injection must reach nothing.
    settle();
    EXPECT_FALSE(dev.isOpen());
    dev.inject({0xF0, 0x02, 0xF7});
    settle();
}

}  // namespace

namespace {

TEST_F(RecorderTest, OtherDriverMessagesChangeNothing) {
    addIn("in");
    makeWindow();
    w->startRecording();
    settle();
    // A header with bytes in it: had any of these been taken for returned data,
    // the bytes would be recorded.
    MIDIHDR& h = w->state.inHeaders[100];
    // The header is filled as if a buffer had come back with three bytes, so wrongly taking it as
    // data would show in the count.
    h.lpData = w->state.inBuffers[100].data();
    h.dwBufferLength = 3;
    h.dwBytesRecorded = 3;
    std::memcpy(h.lpData, "\xF0\x01\xF7", 3);
    const int32_t count = w->state.recCount;
    const QString text = w->statusText(0);
    // Neither other input messages nor output messages are taken as returned data.
    for (UINT msg : {MM_MIM_DATA, MM_MIM_LONGERROR, MM_MIM_ERROR, MM_MIM_CLOSE, MM_MOM_OPEN, MM_MOM_CLOSE})
        QCoreApplication::postEvent(w, new MidiEvent(msg, 0, reinterpret_cast<LPARAM>(&h)));
    settle();
    EXPECT_EQ(w->state.recCount, count);
    EXPECT_EQ(w->statusText(0), text);
    EXPECT_EQ(midi::queuedInputBuffers(w->state.hMidiIn), 64);
    EXPECT_TRUE(w->state.recording);
    // MM_MIM_LONGDATA with WPARAM 0 names no open port, so it is ignored.
    QCoreApplication::postEvent(w, new MidiEvent(MM_MIM_LONGDATA, 0, reinterpret_cast<LPARAM>(&h)));
    settle();
    EXPECT_EQ(w->state.recCount, count);  // returned data, but from no port of ours
    QCoreApplication::postEvent(
        w, new MidiEvent(MM_MIM_LONGDATA, reinterpret_cast<WPARAM>(w->state.hMidiIn), reinterpret_cast<LPARAM>(&h)));
    settle();
    EXPECT_EQ(w->state.recCount, count + 3);  // the same header as returned data of the open port is taken
    w->stopRecording();
}

}  // namespace
