/*
 * Drives the sending of a loaded buffer to a virtual MIDI output through the main window's
 * buttons, and checks what the driver receives, what the status bar and tooltips show, and which
 * controls are locked or free. Each test sets packet size and pauses with open(), fills the play
 * buffer with load(), clicks Button3 to start a run and Button4 to stop it, and lets held packets
 * go with finishRun(). The virtual output can hold packets, refuse them or vanish. The replaced
 * sleep function records every pause, so the order of packets, pauses and done notifications can
 * be traced step by step.
 */
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "core/Sleep.h"
#include "support/WindowTest.h"
#include "ui/Widgets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture with one virtual output per window; out is null until open() sets it, so every helper
// that touches the output needs open() first.
class SenderTest : public WindowTest {
protected:
    midi::VirtualOut* out = nullptr;

    // Port 1 selects the first added output, since port 0 means no port chosen (see the stall
    // cases below); the defaults 128, 50 and 10 are the same as the stored defaults in the
    // settings tests.
    void open(int32_t packetSize = 128, int32_t packetDelay = 50, int32_t f7Delay = 10) {
        out = &addOut("Synth");
        makeWindow();
        w->state.selectedMidiOut = 1;
        w->state.packetSize = packetSize;
        w->state.packetDelay = packetDelay;
        w->state.f7_delay = f7Delay;
    }
    void load(const Bytes& data) {
        // Copies into the existing play buffer without resizing it, so the data must fit that
        // buffer; playLength alone tells the sender how many bytes are valid.
        std::copy(data.begin(), data.end(), w->state.playBuffer.begin());
        w->state.playLength = static_cast<int32_t>(data.size());
    }
    // Lets a run go on (releasing held packets) until it ends.
    void finishRun() {
        // Each round releases one held packet and lets its done notification be handled; the
        // 10000-round guard keeps a run that never ends from hanging, and the assertion after the
        // loop then fails.
        for (int guard = 0; w->state.sending && guard < 10000; ++guard) {
            out->release();
            settle();
        }
        ASSERT_FALSE(w->state.sending);
    }
    std::vector<Bytes> sentPackets() const {
        std::vector<Bytes> v;
        for (auto& p : out->packets()) v.push_back(p.bytes);
        return v;
    }
    // Clicks a button once the events already waiting have been handled.
    void clickLater(QPushButton* b) {
        // Queued, the click runs only when the event loop next dispatches, so a test can place a
        // stop inside a pump of the done handler instead of running it at once.
        QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
    }
    void expectIdle() {
        EXPECT_FALSE(w->state.sending);
        for (QPushButton* b : {w->Button1, w->Button2, w->Button3, w->Button4, w->Button5, w->Button6, w->Button7})
            EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
        EXPECT_TRUE(w->optionsEnabled());
        EXPECT_FALSE(w->Image_Logo->isHidden());
        EXPECT_FALSE(w->Timer2->isActive());
        EXPECT_EQ(w->state.hMidiOut, nullptr);
        EXPECT_FALSE(out->isOpen());
    }
    void expectSendingCommands() {
        EXPECT_TRUE(w->state.sending);
        // While sending, Button3 stays enabled, but a second click is ignored, as the test below
        // shows.
        for (QPushButton* b : {w->Button1, w->Button2, w->Button5, w->Button6, w->Button7})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        EXPECT_TRUE(w->Button3->isEnabled());
        EXPECT_TRUE(w->Button4->isEnabled());
        EXPECT_FALSE(w->optionsEnabled());
    }
};

// Values cycle through 0..0x6F, so no byte is 0xF0 or 0xF7 and the data hold no message bounds.
Bytes noF7(size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 0x70);
    return v;
}

TEST_F(SenderTest, ProgressTextOfEveryStep) {
    open(128);
    load(noF7(1000));
    std::vector<QString> texts;
    // Each pause records the status text at that moment. 1000 bytes in packets of 128 make 8
    // packets (7 full, the last of 104 bytes), so 8 pauses; the seventh comes after 896 bytes,
    // which is 89.6%.
    setSleepFunction([&](DWORD) { texts.push_back(w->statusText(0)); });
    w->Button3->click();
    finishRun();
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts.front(), QString::fromUtf8(" Wysyłanie 12.8% (128 bajtów)"));
    EXPECT_EQ(texts[6], QString::fromUtf8(" Wysyłanie 89.6% (896 bajtów)"));
    EXPECT_EQ(texts.back(), QString::fromUtf8(" Wysyłanie 100.0% (1000 bajtów)"));
    // The end of the run leaves the last texts standing.
    EXPECT_EQ(w->statusText(0), texts.back());
    EXPECT_EQ(out->allBytes(), noF7(1000));
}

TEST_F(SenderTest, SendWithNothingLoadedChangesNothing) {
    open();
    const QString welcome = w->statusText(0);
    // With playLength 0 the click neither opens the port nor changes the status text.
    w->Button3->click();
    settle();
    EXPECT_EQ(out->opens(), 0);
    EXPECT_EQ(w->statusText(0), welcome);
    expectIdle();
}

TEST_F(SenderTest, SecondSendDuringRunIsIgnoredAndRunAfterEndStartsOver) {
    open(4);
    const Bytes data = bytesOf({0xF0, 1, 2, 3, 4, 5, 0xF7});
    load(data);
    // Holding keeps the first 4-byte packet with the driver, so the run is caught midway and
    // playPos already counts those 4 bytes.
    out->setHold(true);
    w->Button3->click();
    ASSERT_TRUE(out->holding());
    expectSendingCommands();
    EXPECT_TRUE(w->Timer2->isActive());
    // Clicked again while sending: no second open and no second packet.
    w->Button3->click();
    settle();
    EXPECT_EQ(out->opens(), 1);
    EXPECT_EQ(out->packetCount(), 1u);
    EXPECT_EQ(w->state.playPos, 4);
    finishRun();
    EXPECT_EQ(out->allBytes(), data);
    expectIdle();

    // A run after the end starts again at position 0, so the port opens a second time and all 7
    // bytes go out again.
    w->Button3->click();
    finishRun();
    EXPECT_EQ(out->opens(), 2);
    Bytes twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_EQ(out->allBytes(), twice);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wysyłanie 100.0% (7 bajtów)"));
}

// One way a run cannot start: the port to select, what the virtual open returns, and the error
// text the box must show.
struct StallCase {
    const char* name;
    int32_t port;
    MMRESULT openResult;
    const char* message;
};

TEST_F(SenderTest, StalledRunWaitsForStop) {
    const StallCase cases[] = {
        {"no port chosen", 0, MMSYSERR_NOERROR, "Nie wybrano portu MIDI OUT (Opcje > Ustawienia...) !"},
        {"port busy", 1, MMSYSERR_ALLOCATED, "Port MIDI OUT zajęty przez inną aplikację !"},
        {"port fails", 1, MMSYSERR_ERROR, "Nie można otworzyć portu MIDI OUT !"},
    };
    open();
    load(bytesOf({0xF0, 0x01, 0xF7}));
    // Each case hides the logo first, so the check after the click shows that the failed start
    // made it visible again; the run stays in the sending state with no port and no timer until
    // Button4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        w->state.selectedMidiOut = c.port;
        out->setOpenResult(c.openResult);
        w->Image_Logo->setVisible(false);
        w->Button3->click();
        settle();
        expectSendingCommands();
        EXPECT_FALSE(w->Image_Logo->isHidden());
        EXPECT_FALSE(w->Timer2->isActive());
        EXPECT_EQ(w->state.hMidiOut, nullptr);
        EXPECT_EQ(out->packetCount(), 0u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
        w->Button3->click();  // still sending: nothing happens, nothing is shown again
        settle();
        EXPECT_EQ(boxes.size(), 1u);
        // Only the stop brings the idle state back, which also readies the fixture for the next
        // case.
        w->Button4->click();
        expectIdle();
    }
}

TEST_F(SenderTest, Timer2MeasuresRateEverySecondTickAndBlinksLogo) {
    open(128);
    load(noF7(1000));
    out->setHold(true);
    w->setStatusText(1, "old rate");
    w->Button3->click();
    // Starting a run clears the old rate text.
    EXPECT_EQ(w->statusText(1), QString());
    now += 450;
    // Timer2Timer is called directly with the clock moved by hand, so the test controls every
    // tick; the first tick only hides the logo.
    w->Timer2Timer();
    EXPECT_TRUE(w->Image_Logo->isHidden());
    EXPECT_EQ(w->statusText(1), QString());
    now += 450;
    w->Timer2Timer();
    EXPECT_FALSE(w->Image_Logo->isHidden());
    // 128 bytes handed over in 900 ms
    EXPECT_EQ(w->statusText(1), QString::fromUtf8("142 bajtów/sek. (0.1 KB/s)"));
    // No packet comes back while held. Of the next two ticks only the second measures: 0 bytes in
    // those 900 ms give 0.
    now += 900;
    w->Timer2Timer();
    w->Timer2Timer();
    EXPECT_EQ(w->statusText(1), QString::fromUtf8("0 bajtów/sek. (0.0 KB/s)"));
    // This fifth tick hides the logo again, so the logo toggles on every tick.
    w->Timer2Timer();
    EXPECT_TRUE(w->Image_Logo->isHidden());
    w->Button4->click();
    expectIdle();
    // Stopping leaves the last rate text in place.
    EXPECT_EQ(w->statusText(1), QString::fromUtf8("0 bajtów/sek. (0.0 KB/s)"));
}

// A stop while the driver still holds a packet must take it back and close the
// port; the notification that the reset brings must not move any run on.
TEST_F(SenderTest, StopWhilePacketIsOutClosesPort) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "stop and start again before the late notification" : "stop");
        open(4);
        const Bytes data = bytesOf({0xF0, 1, 2, 3, 4, 5, 6, 0xF7});
        load(data);
        out->setHold(true);
        w->Button3->click();
        ASSERT_TRUE(out->holding());
        const QString progress = w->statusText(0);
        w->Button4->click();
        EXPECT_FALSE(out->isOpen());
        EXPECT_EQ(w->state.hMidiOut, nullptr);
        EXPECT_EQ(out->resets(), 1);
        // After the stop the header is neither prepared nor queued, so the driver no longer holds
        // the buffer.
        EXPECT_EQ(w->state.outHeader.dwFlags & (MHDR_PREPARED | MHDR_INQUEUE), 0u);
        if (restart) {
            w->Button3->click();
            ASSERT_TRUE(out->holding());
        }
        settle();  // the late done notification of the packet taken back
        // No pause is recorded, so the late notification is not taken as the end of a packet of
        // any run.
        EXPECT_TRUE(sleeps.empty());
        if (!restart) {
            EXPECT_EQ(out->packetCount(), 1u);
            EXPECT_EQ(w->state.playPos, 4);
            EXPECT_EQ(w->statusText(0), progress);
            expectIdle();
        } else {
            // The first run's packet plus the new run's first one, which is still queued.
            EXPECT_EQ(out->packetCount(), 2u);
            EXPECT_TRUE(out->holding());
            EXPECT_TRUE(w->state.outHeader.dwFlags & MHDR_INQUEUE);
            finishRun();
            Bytes expected(data.begin(), data.begin() + 4);
            expected.insert(expected.end(), data.begin(), data.end());
            EXPECT_EQ(out->allBytes(), expected);
            // Pauses of the new run alone: 50 after its first packet, then 50 and the 10 of
            // f7_delay after the second, which ends in 0xF7.
            EXPECT_EQ(sleeps, (std::vector<DWORD>{50, 50, 10}));
            expectIdle();
        }
        // Window, driver devices and recorded pauses are torn down so that the next pass starts
        // fresh.
        destroyWindow();
        midi::VirtualDriver::instance().clear();
        sleeps.clear();
    }
}

// Where in the done handler the stop is handled, and whether a new run follows it at once.
struct PumpStopCase {
    const char* name;
    bool inSecondPump;  // else the first, before the pause
    bool restart;
};

// The done handler dispatches events before and after its pause; a stop (and
// maybe a new run) handled there ends the run it served.
TEST_F(SenderTest, StopInsideDonePumpsSendsNoExtraPacket) {
    const PumpStopCase cases[] = {
        {"stop in first pump", false, false},
        {"stop in second pump", true, false},
        {"stop and restart in first pump", false, true},
        {"stop and restart in second pump", true, true},
    };
    const Bytes data = bytesOf({0xF0, 1, 2, 0xF7, 4, 5, 6});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(4);
        load(data);
        out->setHold(true);
        // Queued clicks run in whichever pump of the done handler dispatches next.
        auto stopLater = [&] {
            clickLater(w->Button4);
            if (c.restart) clickLater(w->Button3);
        };
        // When armed, the first pause queues the stop, so it lands in the second pump; otherwise
        // the stop is queued before settle() and lands in the first pump.
        bool armed = c.inSecondPump;
        setSleepFunction([&](DWORD ms) {
            sleeps.push_back(ms);
            if (armed) stopLater();
            armed = false;
        });
        w->Button3->click();
        const QString progress = w->statusText(0);
        out->release();  // posts the done notification of the first packet
        if (!c.inSecondPump) stopLater();
        settle();
        // A stop in the first pump ends the run before its pause, so nothing is recorded; by the
        // second pump the pauses 50 and 10 of the first packet, which ends in 0xF7, have already
        // run.
        EXPECT_EQ(sleeps, c.inSecondPump ? (std::vector<DWORD>{50, 10}) : std::vector<DWORD>{});
        if (!c.restart) {
            EXPECT_EQ(out->packetCount(), 1u);
            EXPECT_EQ(w->state.playPos, 4);
            EXPECT_EQ(sentTotal, 4);
            EXPECT_EQ(w->statusText(0), progress);
            expectIdle();
        } else {
            // The new run's first packet is with the driver, untouched.
            EXPECT_EQ(out->packetCount(), 2u);
            EXPECT_TRUE(out->holding());
            EXPECT_TRUE(w->state.outHeader.dwFlags & MHDR_INQUEUE);
            EXPECT_EQ(w->state.playPos, 4);
            finishRun();
            Bytes expected(data.begin(), data.begin() + 4);
            expected.insert(expected.end(), data.begin(), data.end());
            EXPECT_EQ(out->allBytes(), expected);
            expectIdle();
        }
        // Plain recording again, so that no later pause calls a lambda holding references to this
        // pass's locals.
        setSleepFunction([this](DWORD ms) { sleeps.push_back(ms); });
        destroyWindow();
        midi::VirtualDriver::instance().clear();
        sleeps.clear();
    }
}

// A device that vanishes mid-run refuses the next packet: the run counts it,
// stalls with its meter running, and the stop ends it cleanly.
TEST_F(SenderTest, RefusedPacketEndsTheRunCountingOnlyWhatLeft) {
    open(4);
    load(bytesOf({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7}));
    w->Button3->click();  // the first packet goes out and comes back at once
    // With no hold the first packet is already done; the device goes before settle(), so the next
    // packet reaches a device that is gone.
    out->vanish();
    settle();
    EXPECT_EQ(out->packetCount(), 1u);
    EXPECT_EQ(w->state.playPos, 4);
    EXPECT_EQ(sentTotal, 4);
    // 4 of the 11 bytes, 36.4%: the refused packet is not counted.
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wysyłanie 36.4% (4 bajtów)"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !"));
    EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
    expectIdle();
}

// A device that goes away during a packet hands it back unfinished: it counts
// as refused, the last packet of a run too, so that the run is no success.
TEST_F(SenderTest, PacketCutShortByAVanishingDeviceCountsAsRefused) {
    // A packet size of 16 takes all 8 bytes in one packet, so the cut packet is also the last one.
    open(16);
    load(bytesOf({0xF0, 1, 2, 3, 4, 5, 6, 0xF7}));
    out->setHold(true);
    w->Button3->click();
    settle();
    ASSERT_TRUE(out->holding());
    out->vanish();
    settle();
    // Nothing counts as sent: playPos and the 0.0% text stay at the start.
    EXPECT_EQ(sentTotal, 0);
    EXPECT_EQ(w->state.playPos, 0);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wysyłanie 0.0% (0 bajtów)"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !"));
    expectIdle();
}

// A box or dialog that a pump of the run opened waits for the user; the run
// goes on under it and ends while it is still open.
TEST_F(SenderTest, RunGoesOnUnderAModalBoxOpenedInsideItsPumps) {
    struct Case {
        const char* name;
        bool inSecondPump;
        bool closeBox;  // the window's own box, else a dialog of the toolkit
    };
    const Case cases[] = {
        {"close box in the first pump", false, true},
        {"dialog in the second pump", true, false},
    };
    const Bytes data = noF7(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(4);
        load(data);
        // Cleared here, so that the box close() opens while sending is a real dialog, which the
        // second callback of withModal then handles.
        TForm1::messageBoxHook = nullptr;
        w->show();
        QDialog dialog;
        // Queued so that it runs in a pump of the run: the close is refused with a box while
        // sending, or a plain dialog opens in the other case.
        auto openBox = [&] {
            QMetaObject::invokeMethod(
                w,
                [&] {
                    if (c.closeBox)
                        w->close();
                    else
                        dialog.exec();
                },
                Qt::QueuedConnection);
        };
        bool armed = true;
        setSleepFunction([&](DWORD ms) {
            sleeps.push_back(ms);
            if (armed && c.inSecondPump) openBox();
            armed = false;
        });
        bool ranOutUnderTheBox = false;
        QString boxText;
        withModal(
            [&] {
                w->Button3->click();
                if (!c.inSecondPump) openBox();
                settle();
            },
            [&](QDialog* d) {
                if (auto* box = qobject_cast<QMessageBox*>(d)) boxText = box->text();
                // Inside the dialog's own event loop the run must reach its end within 10 seconds;
                // only then is the dialog rejected.
                ranOutUnderTheBox = pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(10));
                d->reject();
            });
        EXPECT_TRUE(ranOutUnderTheBox);
        EXPECT_EQ(out->allBytes(), data);
        EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wysyłanie 100.0% (40 bajtów)"));
        if (c.closeBox) {
            EXPECT_EQ(boxText, QString::fromUtf8("Trwa wysyłanie, najpierw naciśnij Zatrzymaj !"));
        }
        settle();
        expectIdle();
        setSleepFunction([this](DWORD ms) { sleeps.push_back(ms); });
        destroyWindow();
        midi::VirtualDriver::instance().clear();
        sleeps.clear();
    }
}

// The tooltips say where the data go and come from, and how far a run is:
// its message of all and the time left at its pace so far.
TEST_F(SenderTest, TooltipsNameThePortsTheFileAndTheRunsProgress) {
    open(8);
    QTemporaryDir tmp;
    const QString file = tmp.filePath("bank.syx");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three 8-byte messages, 24 bytes in all, so each packet of 8 carries one whole message.
    f.write(QByteArray::fromHex("F0010203040506F7" "F0010203040506F7" "F0010203040506F7"));
    f.close();
    w->openFile(file);
    const QString outPort = QString::fromUtf8("MIDI OUT: ") + QString::fromStdString(w->state.outFullNames[0]);
    EXPECT_TRUE(outPort.contains("Synth"));
    const QString in = QString::fromUtf8("MIDI IN: nie wybrano portu");
    EXPECT_EQ(w->Panel7->toolTip(), in);
    EXPECT_EQ(w->Panel8->toolTip(), outPort + "\n" + QString::fromUtf8("Wczytany plik: bank.syx"));
    EXPECT_EQ(w->PaintBox2->toolTip(), QString::fromUtf8("Wczytany plik: bank.syx"));
    EXPECT_EQ(w->StatusBar1->panelToolTip(1), in + "\n" + outPort);

    out->setHold(true);
    w->Button3->click();
    // The first packet is held, and the tooltip counts message 1 of 3.
    EXPECT_EQ(w->StatusBar1->panelToolTip(0), QString::fromUtf8("Komunikat 1 z 3"));
    now += 1000;
    out->release();
    settle();
    // Two packets, 16 of 24 bytes, make 66.7%.
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wysyłanie 66.7% (16 bajtów)"));  // the text as it was
    EXPECT_EQ(w->StatusBar1->panelToolTip(0), QString::fromUtf8("Komunikat 2 z 3, pozostało około 0:01"));
    finishRun();
    // After the end the tooltip shows the loaded file's name again.
    EXPECT_EQ(w->StatusBar1->panelToolTip(0), QString::fromUtf8("Wczytany plik: bank.syx"));
}

}  // namespace
