#include "recording/Recorder.h"

#include <algorithm>
#include <cstring>

#include "core/RateMeter.h"
#include "midi/PortLayer.h"
#include "recording/Framing.h"

namespace {
// The open notification is posted by a successful open, so the wait ends on its
// first pass; the limit only keeps a broken driver from hanging the window.
constexpr DWORD kOpenWaitLimitMs = 5000;
}  // namespace

void Recorder::start() {
    if (s_.recording) return;
    if (s_.selectedMidiIn <= 0) {
        face().problem(Problem::NoInputChosen);
        return;
    }
    s_.hMidiIn = nullptr;
    face().busy(true);
    s_.inOpened = false;
    if (!openPort()) {
        face().busy(false);
        return;
    }
    face().runChanged(Run::Recording, true);
    limitDropped_ = 0;
    blocks_ = 0;
    limitTold_ = false;
    lostTold_ = false;
    s_.recRate = 0.0f;
    startMeter(s_, s_.recCount);
    face().meterStarted(Run::Recording);
    s_.recording = true;
    const DWORD waitStart = midi::systemMilliseconds();
    while (!s_.inOpened && midi::systemMilliseconds() - waitStart < kOpenWaitLimitMs) h_.pumpMessages();
    for (int32_t i = 0; i < s_.numBuffers; ++i) {
        MIDIHDR& h = s_.inHeaders[i];
        std::memset(&h, 0, sizeof h);
        h.dwUser = static_cast<DWORD_PTR>(i);
        h.lpData = s_.inBuffers[i].data();
        h.dwBufferLength = static_cast<DWORD>(s_.BufferSize);
        midiInPrepareHeader(s_.hMidiIn, &h, sizeof(MIDIHDR));
        queue(h);
    }
    showCount();
    midiInStart(s_.hMidiIn);
    face().busy(false);
}

bool Recorder::openPort() {
    s_.hMidiIn = nullptr;
    const MMRESULT r = midiInOpen(&s_.hMidiIn, static_cast<UINT>(s_.selectedMidiIn - 1),
                                  reinterpret_cast<DWORD_PTR>(h_.notifyTarget()), 0, CALLBACK_WINDOW);
    if (r == MMSYSERR_NOERROR) return true;
    s_.hMidiIn = nullptr;
    face().problem(r == MMSYSERR_ALLOCATED ? Problem::InputBusy : Problem::InputNotOpened);
    return false;
}

void Recorder::onOpened() { s_.inOpened = true; }

void Recorder::queue(MIDIHDR& hdr) {
    const auto i = static_cast<size_t>(&hdr - s_.inHeaders.data());
    queuedAt_[i] = midiInAddBuffer(s_.hMidiIn, &hdr, sizeof(MIDIHDR)) == MMSYSERR_NOERROR ? ++queued_ : 0;
}

void Recorder::take(const MIDIHDR& hdr) {
    const DWORD n = std::min<DWORD>(hdr.dwBytesRecorded, hdr.dwBufferLength);
    if (n == 0) return;
    lastBlockAt_ = timeGetTime();
    ++blocks_;
    s_.recTimes[s_.recCount] = lastBlockAt_;
    const int32_t room = kMaxRecording - s_.recCount;
    const int32_t take = static_cast<int32_t>(n) < room ? static_cast<int32_t>(n) : room;
    std::memcpy(s_.recBuffer.data() + s_.recCount, hdr.lpData, static_cast<size_t>(take));
    s_.recCount += take;
    limitDropped_ += n - static_cast<DWORD>(take);
}

void Recorder::onData(HMIDIIN from, MIDIHDR* hdr) {
    // Only our own headers are ever queued; anything else is not ours to read.
    if (hdr < s_.inHeaders.data() || hdr >= s_.inHeaders.data() + s_.inHeaders.size()) return;
    // A buffer of a port closed since was taken by its stop, and the header may
    // already serve the next port: neither read nor handed on.
    if (from == nullptr || from != s_.hMidiIn) return;
    queuedAt_[static_cast<size_t>(hdr - s_.inHeaders.data())] = 0;
    take(*hdr);
    midiInUnprepareHeader(s_.hMidiIn, hdr, sizeof(MIDIHDR));
    midiInPrepareHeader(s_.hMidiIn, hdr, sizeof(MIDIHDR));
    queue(*hdr);
    showCount();
    tellLimitOnce();
}

void Recorder::onClosed(HMIDIIN from) {
    // The close of our own stop comes after the handle is forgotten; one that
    // comes while the port is ours means the device has gone.
    if (from == nullptr || from != s_.hMidiIn || !s_.recording || lostTold_) return;
    lostTold_ = true;
    face().problem(Problem::InputLost);
    if (s_.recording && s_.hMidiIn == from) stop();
}

void Recorder::tellLimitOnce() {
    if (!limitDropped_ || limitTold_) return;
    limitTold_ = true;
    face().problem(Problem::RecordingFull);
}

void Recorder::takeReturned() {
    // After a reset every queued buffer is back, in the order it was queued;
    // those whose notification is still on its way are taken here, once.
    std::array<int16_t, kInSlots> order{};
    size_t n = 0;
    for (size_t i = 0; i < queuedAt_.size(); ++i)
        if (queuedAt_[i] != 0) order[n++] = static_cast<int16_t>(i);
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
              [&](int16_t a, int16_t b) { return queuedAt_[a] < queuedAt_[b]; });
    for (size_t k = 0; k < n; ++k) {
        MIDIHDR& h = s_.inHeaders[order[k]];
        queuedAt_[order[k]] = 0;
        if (h.dwFlags & MHDR_INQUEUE) continue;  // still the driver's: never read
        take(h);
    }
}

void Recorder::stop() {
    s_.recRate = 0.0f;
    s_.recording = false;
    face().runChanged(Run::Recording, false);
    lostBytes = 0;
    lostBeforeStop = 0;
    xruns = 0;
    overran = false;
    goneReason.clear();
    if (s_.hMidiIn != nullptr) {
        // Forgotten first: a notification of this port handled from now on,
        // in the face's handling of an event below or after the stop, is no longer ours.
        const HMIDIIN port = s_.hMidiIn;
        s_.hMidiIn = nullptr;
        lostBeforeStop = midi::lostInputBytes(port);
        midiInReset(port);
        midiInStop(port);
        takeReturned();
        s_.recTimes[s_.recCount] = timeGetTime();
        for (int32_t i = 0; i < s_.numBuffers; ++i) midiInUnprepareHeader(port, &s_.inHeaders[i], sizeof(MIDIHDR));
        lostBytes = midi::lostInputBytes(port);
        xruns = midi::inputXruns(port);
        overran = midi::inputOverran(port);
        if (lostTold_) goneReason = midi::inputGoneReason(port);
        midiInClose(port);
        showCount();
    }
    // On the whole recording, the bytes the stop brought back included.
    checkFraming();
    tellLimitOnce();
    if (const Loss loss{lostBytes, xruns, overran}; loss.any()) face().lost(Run::Recording, loss);
}

void Recorder::reset() {
    if (s_.recording) return;
    s_.recTimes.fill(0);
    s_.recBuffer.fill(0);
    s_.recCount = 0;
    ++s_.recGeneration;
    s_.recRate = 0.0f;
    showCount();
    showRate();
}

void Recorder::truncate(int32_t count) {
    if (s_.recording || count < 0 || count >= s_.recCount) return;
    std::fill(s_.recBuffer.begin() + count, s_.recBuffer.begin() + s_.recCount, 0);
    s_.recCount = count;
    ++s_.recGeneration;
    showCount();
}

void Recorder::meterTick() {
    if (tickMeter(s_, s_.recCount, s_.recRate)) showRate();
}

void Recorder::showCount() {
    face().recorded(s_.recCount);
}

void Recorder::showRate() { face().rate(Run::Recording, s_.recRate); }

void Recorder::checkFraming() {
    if (s_.recCount == 0) return;
    const FramingResult r = scanFraming(s_.recBuffer.data(), s_.recCount);
    if (r.error1 || r.error2 || r.error3)
        face().framingFaulty(r.error1, r.error2, r.error3);
}
