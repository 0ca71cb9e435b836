// Sending playBuffer to MIDI OUT in packets, one with the driver at a time,
// paced by pauses after each packet.

#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "core/Sleep.h"
#include "core/StatusTexts.h"
#include "sending/PacketCut.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

void TForm1::startSending() {
    if (sending || playLength == 0) return;
    sending = true;
    setOptionsEnabled(false);
    for (QPushButton* b : {Button1, Button2, Button5, Button6, Button7}) b->setEnabled(false);
    Image_Logo->setVisible(true);
    if (selectedMidiOut <= 0) return;
    if (!openMidiOut()) return;
    setStatusText(1, QString());
    sentTotal = 0;
    playPos = 0;
    meterTicks = 0;
    meterLastCount = 0;
    meterLastTime = timeGetTime();
    Timer2->start();
    sendNextPacket();
}

void TForm1::sendNextPacket() {
    f7Pending = false;
    paintPlayView();
    const PacketCut cut = cutPacket(playBuffer.data() + playPos, playLength - playPos, packetSize);
    if (cut.length <= 0) {
        stopSending();
        return;
    }
    const int32_t n = cut.length;
    if (cut.endsWithF7 && f7_delay != 0) f7Pending = true;
    sentTotal += n;
    setStatusText(0, sendingProgressText(sentTotal, playLength));
    std::memset(&outHeader, 0, sizeof outHeader);
    outHeader.lpData = reinterpret_cast<LPSTR>(outBuffer.data());
    outHeader.dwBufferLength = static_cast<DWORD>(n);
    std::memcpy(outBuffer.data(), playBuffer.data() + playPos, static_cast<size_t>(n));
    midiOutPrepareHeader(hMidiOut, &outHeader, sizeof(MIDIHDR));
    // A refused packet brings no done notification: the run stalls until stopped.
    packetOut = midiOutLongMsg(hMidiOut, &outHeader, sizeof(MIDIHDR)) == MMSYSERR_NOERROR;
    playPos += n;
}

void TForm1::onOutputDone() {
    // The late notification of a packet a stop took back, while the header is
    // idle or already carries the next run's packet, is not ours.
    if (!packetOut || (outHeader.dwFlags & MHDR_INQUEUE)) return;
    packetOut = false;
    midiOutUnprepareHeader(hMidiOut, &outHeader, sizeof(MIDIHDR));
    const uint32_t run = sendRun;
    pumpMessages();
    if (run != sendRun) return;
    Sleep(static_cast<DWORD>(packetDelay));
    if (f7Pending) Sleep(static_cast<DWORD>(f7_delay));
    pumpMessages();
    if (run != sendRun) return;
    sendNextPacket();
}

void TForm1::stopSending() {
    Timer2->stop();
    sending = false;
    ++sendRun;
    setOptionsEnabled(true);
    for (QPushButton* b : {Button1, Button2, Button5, Button6, Button7}) b->setEnabled(true);
    Image_Logo->setVisible(true);
    if (hMidiOut == nullptr) return;
    // The port cannot close while it holds a packet: take the packet back first.
    if (packetOut) midiOutReset(hMidiOut);
    packetOut = false;
    midiOutUnprepareHeader(hMidiOut, &outHeader, sizeof(MIDIHDR));
    if (midiOutClose(hMidiOut) == MMSYSERR_NOERROR) hMidiOut = nullptr;
}

void TForm1::Timer2Timer() {
    Image_Logo->setVisible(Image_Logo->isHidden());  // own flag, whether the window is shown or not
    if (++meterTicks < 2) return;
    meterTicks = 0;
    const DWORD now = timeGetTime();
    const int32_t elapsed = static_cast<int32_t>(now - meterLastTime);
    const int32_t bytes = playPos - meterLastCount;
    meterLastCount = playPos;
    meterLastTime = timeGetTime();
    playRate = static_cast<float>(bytes / (elapsed * 0.001));
    showPlayRate();
}

void TForm1::showPlayRate() {
    setStatusText(1, rateText(playRate));
}
