// Taking System Exclusive data from MIDI IN into recBuffer with time stamps.

#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "core/StatusTexts.h"
#include "midi/PortLayer.h"
#include "ui/Cursor.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

namespace {
// The open notification is posted by a successful open, so the wait ends on its
// first pass; the limit only keeps a broken driver from hanging the window.
constexpr DWORD kOpenWaitLimitMs = 5000;
}  // namespace

void TForm1::startRecording() {
    if (recording || selectedMidiIn <= 0) return;
    hMidiIn = nullptr;
    setScreenCursor(crHourGlass);
    inOpened = false;
    if (!openMidiIn()) {
        setScreenCursor(crDefault);
        return;
    }
    setOptionsEnabled(false);
    for (QPushButton* b : {Button3, Button4, Button5, Button6, Button7}) b->setEnabled(false);
    recRate = 0.0f;
    meterTicks = 0;
    meterLastCount = recCount;
    meterLastTime = timeGetTime();
    Timer1->start();
    recording = true;
    const DWORD waitStart = midi::systemMilliseconds();
    while (!inOpened && midi::systemMilliseconds() - waitStart < kOpenWaitLimitMs) pumpMessages();
    for (int32_t i = 0; i < numBuffers; ++i) {
        MIDIHDR& h = inHeaders[i];
        std::memset(&h, 0, sizeof h);
        h.dwUser = static_cast<DWORD_PTR>(i);
        h.lpData = inBuffers[i].data();
        h.dwBufferLength = static_cast<DWORD>(BufferSize);
        midiInPrepareHeader(hMidiIn, &h, sizeof(MIDIHDR));
        midiInAddBuffer(hMidiIn, &h, sizeof(MIDIHDR));
    }
    paintRecordView();
    showRecordCount();
    midiInStart(hMidiIn);
    setScreenCursor(crDefault);
}

void TForm1::onInputOpened() { inOpened = true; }

void TForm1::onInputData(MIDIHDR* hdr) {
    // Only our own headers are ever queued; anything else is not ours to read.
    if (hdr < inHeaders.data() || hdr >= inHeaders.data() + inHeaders.size()) return;
    const DWORD n = std::min<DWORD>(hdr->dwBytesRecorded, hdr->dwBufferLength);
    if (n != 0) {
        recTimes[recCount] = timeGetTime();
        const auto* bytes = reinterpret_cast<const uint8_t*>(hdr->lpData);
        const int32_t room = kMaxRecording - recCount;
        const int32_t take = static_cast<int32_t>(n) < room ? static_cast<int32_t>(n) : room;
        std::memcpy(recBuffer.data() + recCount, bytes, static_cast<size_t>(take));
        recCount += take;
    }
    midiInUnprepareHeader(hMidiIn, hdr, sizeof(MIDIHDR));
    midiInPrepareHeader(hMidiIn, hdr, sizeof(MIDIHDR));
    midiInAddBuffer(hMidiIn, hdr, sizeof(MIDIHDR));
    paintRecordView();
    showRecordCount();
}

void TForm1::stopRecording() {
    checkFraming();
    recRate = 0.0f;
    recording = false;
    Timer1->stop();
    for (QPushButton* b : {Button3, Button4, Button5, Button6, Button7}) b->setEnabled(true);
    setOptionsEnabled(true);
    Image_Logo->setVisible(true);
    if (hMidiIn == nullptr) return;
    recTimes[recCount] = timeGetTime();
    midiInReset(hMidiIn);
    midiInStop(hMidiIn);
    for (int32_t i = 0; i < numBuffers; ++i) midiInUnprepareHeader(hMidiIn, &inHeaders[i], sizeof(MIDIHDR));
    midiInClose(hMidiIn);
    hMidiIn = nullptr;
}

void TForm1::resetRecording() {
    if (recording) return;
    recTimes.fill(0);
    recBuffer.fill(0);
    recCount = 0;
    recRate = 0.0f;
    paintRecordView();
    showRecordCount();
    showRecordRate();
}

void TForm1::Timer1Timer() {
    Image_Logo->setVisible(Image_Logo->isHidden());
    if (++meterTicks < 2) return;
    meterTicks = 0;
    const int32_t bytes = recCount - meterLastCount;
    const DWORD now = timeGetTime();
    const int32_t elapsed = static_cast<int32_t>(now - meterLastTime);
    meterLastCount = recCount;
    meterLastTime = timeGetTime();
    recRate = static_cast<float>(bytes / (elapsed * 0.001));
    showRecordRate();
}

void TForm1::showRecordCount() {
    setStatusText(0, recordedCountText(recCount));
}

void TForm1::showRecordRate() {
    setStatusText(1, rateText(recRate));
}
