/*
 * Records System Exclusive data from the selected MIDI IN into recBuffer through window
 * notifications. start opens the port, waits for the open notification, queues numBuffers prepared
 * headers and starts input. Each filled header reaches onData, which stamps the time, copies the
 * bytes and queues the header again. stop checks framing, resets and closes the port, and reads
 * its loss counters; reset clears the data only while no run is active.
 */
#include "recording/Recorder.h"

#include <algorithm>
#include <cstring>

#include "core/RateMeter.h"
#include "core/StatusTexts.h"
#include "midi/PortLayer.h"
#include "recording/Framing.h"

namespace {
// The open notification is posted by a successful open, so the wait ends on its
// first pass; the limit only keeps a broken driver from hanging the window.
constexpr DWORD kOpenWaitLimitMs = 5000;
const char* const kNoMidiIn = "Nie wybrano portu MIDI IN (Opcje > Ustawienia...) !";
}  // namespace

void Recorder::start() {
    if (s_.recording) return;
    // Ports are numbered from 1 here, with 0 meaning none; openPort passes selectedMidiIn - 1 as
    // the device index.
    if (s_.selectedMidiIn <= 0) {
        f_.messageBox(QString::fromUtf8(kNoMidiIn), MB_OK | MB_ICONERROR);
        return;
    }
    s_.hMidiIn = nullptr;
    f_.setBusy(true);
    // Cleared before the open, so the wait below ends only on this open's notification.
    s_.inOpened = false;
    if (!openPort()) {
        f_.setBusy(false);
        return;
    }
    f_.runStarted(Run::Recording);
    s_.recRate = 0.0f;
    startMeter(s_, s_.recCount);
    f_.meterStarted(Run::Recording);
    s_.recording = true;
    // The notification arrives as a window message, so the wait pumps messages. The unsigned
    // subtraction keeps the limit working across a wrap of the millisecond counter.
    const DWORD waitStart = midi::systemMilliseconds();
    while (!s_.inOpened && midi::systemMilliseconds() - waitStart < kOpenWaitLimitMs) f_.pumpMessages();
    for (int32_t i = 0; i < s_.numBuffers; ++i) {
        MIDIHDR& h = s_.inHeaders[i];
        std::memset(&h, 0, sizeof h);
        h.dwUser = static_cast<DWORD_PTR>(i);
        h.lpData = s_.inBuffers[i].data();
        h.dwBufferLength = static_cast<DWORD>(s_.BufferSize);
        midiInPrepareHeader(s_.hMidiIn, &h, sizeof(MIDIHDR));
        midiInAddBuffer(s_.hMidiIn, &h, sizeof(MIDIHDR));
    }
    f_.paintRecordView();
    showCount();
    // Input starts only after every buffer is queued.
    midiInStart(s_.hMidiIn);
    f_.setBusy(false);
}

bool Recorder::openPort() {
    s_.hMidiIn = nullptr;
    openResult = midiInOpen(&s_.hMidiIn, static_cast<UINT>(s_.selectedMidiIn - 1),
                            reinterpret_cast<DWORD_PTR>(f_.notifyTarget()), 0, CALLBACK_WINDOW);
    if (openResult == MMSYSERR_NOERROR) return true;
    s_.hMidiIn = nullptr;
    f_.messageBox(openResult == MMSYSERR_ALLOCATED ? QString::fromUtf8("Port MIDI IN zajęty !")
                                                   : QString::fromUtf8("Nie można otworzyć portu MIDI IN !"),
                  MB_OK | MB_ICONERROR);
    return false;
}

void Recorder::onOpened() { s_.inOpened = true; }

void Recorder::onData(MIDIHDR* hdr) {
    // Only our own headers are ever queued; anything else is not ours to read.
    if (hdr < s_.inHeaders.data() || hdr >= s_.inHeaders.data() + s_.inHeaders.size()) return;
    // The recorded count is capped at the buffer length before it is used as a copy size.
    const DWORD n = std::min<DWORD>(hdr->dwBytesRecorded, hdr->dwBufferLength);
    if (n != 0) {
        // The stamp is stored at the index of the first new byte.
        s_.recTimes[s_.recCount] = timeGetTime();
        const auto* bytes = reinterpret_cast<const uint8_t*>(hdr->lpData);
        const int32_t room = kMaxRecording - s_.recCount;
        // Bytes past kMaxRecording are dropped. For example, 100 bytes with room 40 keep 40, and
        // recCount stops at kMaxRecording.
        const int32_t take = static_cast<int32_t>(n) < room ? static_cast<int32_t>(n) : room;
        std::memcpy(s_.recBuffer.data() + s_.recCount, bytes, static_cast<size_t>(take));
        s_.recCount += take;
    }
    // The header is unprepared, prepared and requeued, so the driver keeps numBuffers buffers for
    // the whole run.
    midiInUnprepareHeader(s_.hMidiIn, hdr, sizeof(MIDIHDR));
    midiInPrepareHeader(s_.hMidiIn, hdr, sizeof(MIDIHDR));
    midiInAddBuffer(s_.hMidiIn, hdr, sizeof(MIDIHDR));
    f_.paintRecordView();
    showCount();
}

void Recorder::stop() {
    // Framing is checked even when no port is open.
    checkFraming();
    s_.recRate = 0.0f;
    s_.recording = false;
    f_.runEnded(Run::Recording);
    if (s_.hMidiIn == nullptr) return;
    // A closing stamp at the final count marks when the run ended.
    s_.recTimes[s_.recCount] = timeGetTime();
    // Reset returns every queued header before the headers are unprepared and the port is closed.
    midiInReset(s_.hMidiIn);
    midiInStop(s_.hMidiIn);
    for (int32_t i = 0; i < s_.numBuffers; ++i) midiInUnprepareHeader(s_.hMidiIn, &s_.inHeaders[i], sizeof(MIDIHDR));
    // The loss counters are read while the handle is still open.
    lostBytes = midi::lostInputBytes(s_.hMidiIn);
    xruns = midi::inputXruns(s_.hMidiIn);
    midiInClose(s_.hMidiIn);
    s_.hMidiIn = nullptr;
}

void Recorder::reset() {
    // A running recording is never cleared.
    if (s_.recording) return;
    s_.recTimes.fill(0);
    s_.recBuffer.fill(0);
    s_.recCount = 0;
    s_.recRate = 0.0f;
    f_.paintRecordView();
    showCount();
    showRate();
}

void Recorder::meterTick() {
    // The rate text changes only when tickMeter returns true.
    if (tickMeter(s_, s_.recCount, s_.recRate)) showRate();
}

void Recorder::showCount() {
    f_.setStatusText(0, recordedCountText(s_.recCount));
}

void Recorder::showRate() { f_.setStatusText(1, rateText(s_.recRate)); }

void Recorder::checkFraming() {
    if (s_.recCount == 0) return;
    const FramingResult r = scanFraming(s_.recBuffer.data(), s_.recCount);
    // A message appears only when scanFraming flags either of its errors.
    if (r.error1 || r.error2) f_.messageBox(QString::fromStdString(framingText(r)), MB_OK | MB_ICONINFORMATION);
}
