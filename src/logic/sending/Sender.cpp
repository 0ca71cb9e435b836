#include "sending/Sender.h"

#include <QThread>
#include <algorithm>
#include <cstring>

#include "core/RateMeter.h"
#include "core/Sleep.h"
#include "midi/PortLayer.h"
#include "sending/PacketCut.h"

bool f7Pending = false;
int32_t sentTotal = 0;

namespace {

int32_t countF0(const uint8_t* data, int32_t length) {
    return static_cast<int32_t>(std::count(data, data + length, uint8_t{0xF0}));
}

// Before this much of a run, its pace says too little to go by.
constexpr DWORD kPaceKnownMs = 1000;

}  // namespace

Sender::Sender(ProgramState& state, Host& host) : s_(state), h_(host) {
    watchTimer_.setInterval(0);
    QObject::connect(&watchTimer_, &QTimer::timeout, [this] { watchFired(); });
}

void Sender::start() { startRun(s_.playBuffer.data(), &s_.playLength, &s_.playPos, true); }

void Sender::startRequest(const uint8_t* data, int32_t length) {
    if (s_.sending) return;
    requestLength_ = length;
    requestPos_ = 0;
    startRun(data, &requestLength_, &requestPos_, false);
}

void Sender::startRun(const uint8_t* data, const int32_t* length, int32_t* pos, bool meter) {
    if (s_.sending || *length == 0) return;
    data_ = data;
    length_ = length;
    pos_ = pos;
    s_.sending = true;
    face().runChanged(Run::Sending, true);
    if (s_.selectedMidiOut <= 0) {
        // The run stalls as before; the user learns why and where to choose a port.
        face().problem(Problem::NoOutputChosen);
        return;
    }
    const bool open = openedAhead_ && s_.hMidiOut != nullptr;
    openedAhead_ = false;
    if (!open && !openPort()) return;
    sentTotal = 0;
    *pos_ = 0;
    messages_ = countF0(data_, *length_);
    messagesOut_ = 0;
    startedAt_ = timeGetTime();
    // A request goes out during a recording, whose meter and rate stay.
    if (meter) {
        startMeter(s_, 0);
        face().meterStarted(Run::Sending);
    }
    sendNextPacket();
}

bool Sender::openPort() {
    s_.hMidiOut = nullptr;
    const MMRESULT r = midiOutOpen(&s_.hMidiOut, static_cast<UINT>(s_.selectedMidiOut - 1),
                                   reinterpret_cast<DWORD_PTR>(h_.notifyTarget()), 0, CALLBACK_WINDOW);
    if (r == MMSYSERR_NOERROR) return true;
    s_.hMidiOut = nullptr;
    face().problem(r == MMSYSERR_ALLOCATED ? Problem::OutputBusy : Problem::OutputNotOpened);
    return false;
}

bool Sender::openAhead() {
    if (s_.sending || s_.selectedMidiOut <= 0) return false;
    openedAhead_ = openPort();
    return openedAhead_;
}

void Sender::closeAhead() {
    if (!openedAhead_ || s_.sending) return;
    openedAhead_ = false;
    if (s_.hMidiOut != nullptr && midiOutClose(s_.hMidiOut) == MMSYSERR_NOERROR) s_.hMidiOut = nullptr;
}

void Sender::sendNextPacket() {
    f7Pending = false;
    face().sendingAt(*pos_);
    const PacketCut cut = cutPacket(data_ + *pos_, *length_ - *pos_, s_.packetSize);
    if (cut.length <= 0) {
        stop();
        return;
    }
    const int32_t n = cut.length;
    MIDIHDR& h = s_.outHeader;
    std::memset(&h, 0, sizeof h);
    h.lpData = reinterpret_cast<LPSTR>(s_.outBuffer.data());
    h.dwBufferLength = static_cast<DWORD>(n);
    std::memcpy(s_.outBuffer.data(), data_ + *pos_, static_cast<size_t>(n));
    midiOutPrepareHeader(s_.hMidiOut, &h, sizeof(MIDIHDR));
    packetOut_ = midiOutLongMsg(s_.hMidiOut, &h, sizeof(MIDIHDR)) == MMSYSERR_NOERROR;
    if (!packetOut_) {
        refused();  // no done notification follows a refused packet
        return;
    }
    if (cut.endsWithF7 && s_.f7_delay != 0) f7Pending = true;
    messagesOut_ += countF0(s_.outBuffer.data(), n);
    sentTotal += n;
    face().sent(sentTotal, *length_);
    *pos_ += n;
}

// The run ends here, and the progress counts only what went out.
void Sender::refused() {
    face().sent(sentTotal, *length_);
    stop();
    face().problem(Problem::OutputRefused);
}

void Sender::onDone() {
    // The late notification of a packet a stop took back, while the header is
    // idle or already carries the next run's packet, is not ours.
    if (!packetOut_ || (s_.outHeader.dwFlags & MHDR_INQUEUE)) return;
    packetOut_ = false;
    if (midi::outputCutShort(s_.hMidiOut)) {
        // The device went away during the packet: it counts as refused.
        const auto n = static_cast<int32_t>(s_.outHeader.dwBufferLength);
        sentTotal -= n;
        *pos_ -= n;
        messagesOut_ -= countF0(s_.outBuffer.data(), n);
        refused();
        return;
    }
    midiOutUnprepareHeader(s_.hMidiOut, &s_.outHeader, sizeof(MIDIHDR));
    // The pauses count from when the driver returned the packet, so that the
    // time this notification waited in the queue does not lengthen them.
    carryOn(false, midi::outputDoneAt(s_.hMidiOut));
}

void Sender::carryOn(bool paused, Moment from) {
    if (!paused) {
        if (!pumpWatched(false, from)) return;
        from = sleepFrom(from, static_cast<DWORD>(s_.packetDelay));
        if (f7Pending) sleepFrom(from, static_cast<DWORD>(s_.f7_delay));
    }
    if (!pumpWatched(true, from)) return;
    sendNextPacket();
}

bool Sender::pumpWatched(bool paused, Moment from) {
    const uint32_t run = sendRun_;
    const uint32_t step = ++pumpStep_;
    watch_ = {true, paused, from, run, QThread::currentThread()->loopLevel()};
    watchTimer_.start();
    h_.pumpMessages();
    if (step != pumpStep_) return false;  // carried on inside a modal loop
    watch_.on = false;
    watchTimer_.stop();
    return run == sendRun_;
}

void Sender::watchFired() {
    // Still inside the pump itself: nothing holds the run.
    if (!watch_.on || QThread::currentThread()->loopLevel() <= watch_.loopLevel) return;
    watch_.on = false;
    watchTimer_.stop();
    ++pumpStep_;  // the pump below the modal loop gives its run up
    if (watch_.run != sendRun_) return;
    carryOn(watch_.paused, watch_.from);
}

void Sender::stop() {
    s_.sending = false;
    ++sendRun_;
    watch_.on = false;
    watchTimer_.stop();
    face().runChanged(Run::Sending, false);
    xruns = 0;
    if (s_.hMidiOut == nullptr) return;
    // The port cannot close while it holds a packet: take the packet back first.
    if (packetOut_) midiOutReset(s_.hMidiOut);
    packetOut_ = false;
    midiOutUnprepareHeader(s_.hMidiOut, &s_.outHeader, sizeof(MIDIHDR));
    xruns = midi::outputXruns(s_.hMidiOut);
    if (midiOutClose(s_.hMidiOut) == MMSYSERR_NOERROR) s_.hMidiOut = nullptr;
    if (xruns > 0) face().lost(Run::Sending, Loss{0, xruns, false});
}

void Sender::meterTick() {
    if (tickMeter(s_, *pos_, s_.playRate)) showRate();
}

SendProgress Sender::progress() const {
    SendProgress p{messagesOut_, messages_, -1};
    const DWORD elapsed = timeGetTime() - startedAt_;
    if (sentTotal > 0 && elapsed >= kPaceKnownMs)
        p.remainingMs = static_cast<int32_t>(int64_t{*length_ - sentTotal} * elapsed / sentTotal);
    return p;
}

void Sender::showRate() { face().rate(Run::Sending, s_.playRate); }
