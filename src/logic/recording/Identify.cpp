/*
 * Runs the identity scan as a timer-driven state machine. start opens every MIDI IN with its
 * buffers queued, and poll then asks one output at a time through ask. onDone reports that the
 * port sent the request, after which poll closes that output and begins the quiet wait. onData
 * passes input bytes to take, which builds System Exclusive messages and credits each recognised
 * reply to asking_. When the outputs run out, stop closes every port; the result lists keep their
 * contents until the next start.
 */
#include "recording/Identify.h"

#include <algorithm>
#include <cstring>

#include "midi/PortLayer.h"

namespace {
constexpr int kPollMs = 5;
}

IdentityScan::IdentityScan(ProgramState& state, Host& host) : s_(state), h_(host) {
    timer_.setInterval(kPollMs);
    timer_.callOnTimeout([this] { poll(); });
}

IdentityScan::~IdentityScan() { stop(); }

bool IdentityScan::start(std::vector<int32_t> outputs, int32_t quietMs) {
    if (active_ || s_.recording || s_.sending) return false;
    found.clear();
    inputsNotOpened.clear();
    outputsNotOpened.clear();
    outputsRefused.clear();
    // An empty list means every MIDI OUT, up to kDeviceSlots: with three outputs it becomes 1, 2,
    // 3.
    if (outputs.empty())
        for (int32_t d = 1; d <= std::min(s_.numMidiOut, kDeviceSlots); ++d) outputs.push_back(d);
    outputs_ = std::move(outputs);
    quietMs_ = quietMs;
    listening_ = 0;
    const auto target = reinterpret_cast<DWORD_PTR>(h_.notifyTarget());
    for (int32_t d = 1; d <= std::min(s_.numMidiIn, kDeviceSlots); ++d) {
        // Slots are packed by how many inputs opened, not by device number: if input 1 fails and
        // input 2 opens, input 2 takes slot 0 and keeps its number in device.
        Listener& l = listeners_[static_cast<size_t>(listening_)];
        l.port = nullptr;
        if (midiInOpen(&l.port, static_cast<UINT>(d - 1), target, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
            l.port = nullptr;
            inputsNotOpened.push_back(d);
            continue;
        }
        l.device = d;
        l.length = -1;
        for (int i = 0; i < kHeaders; ++i) {
            MIDIHDR& h = l.headers[static_cast<size_t>(i)];
            std::memset(&h, 0, sizeof h);
            h.lpData = l.buffers[static_cast<size_t>(i)].data();
            h.dwBufferLength = kHeaderBytes;
            midiInPrepareHeader(l.port, &h, sizeof h);
            midiInAddBuffer(l.port, &h, sizeof h);
        }
        midiInStart(l.port);
        ++listening_;
    }
    // With no input open nothing could hear a reply, so the scan never begins.
    if (listening_ == 0) return false;
    active_ = true;
    next_ = 0;
    asking_ = 0;
    sent_ = false;
    timer_.start();
    // Called at once so the first request goes out without waiting for a timer tick.
    poll();
    return true;
}

bool IdentityScan::ask(int32_t output) {
    if (midiOutOpen(&out_, static_cast<UINT>(output - 1), reinterpret_cast<DWORD_PTR>(h_.notifyTarget()), 0,
                    CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        out_ = nullptr;
        outputsNotOpened.push_back(output);
        return false;
    }
    // Cleared before the send, so only this request's completion, reported to onDone, lets poll
    // move on.
    done_ = false;
    // Copied into a member buffer, because the port reads it after this call returns.
    std::copy(kIdentityRequest.begin(), kIdentityRequest.end(), request_.begin());
    std::memset(&outHeader_, 0, sizeof outHeader_);
    outHeader_.lpData = request_.data();
    outHeader_.dwBufferLength = static_cast<DWORD>(request_.size());
    midiOutPrepareHeader(out_, &outHeader_, sizeof outHeader_);
    if (midiOutLongMsg(out_, &outHeader_, sizeof outHeader_) != MMSYSERR_NOERROR) {
        outputsRefused.push_back(output);
        closeOutput();
        return false;
    }
    return true;
}

void IdentityScan::closeOutput() {
    if (out_ == nullptr) return;
    midiOutReset(out_);
    midiOutUnprepareHeader(out_, &outHeader_, sizeof outHeader_);
    midiOutClose(out_);
    out_ = nullptr;
}

void IdentityScan::poll() {
    if (!active_) return;
    const DWORD now = timeGetTime();
    // The request of the output under way went out: its replies may come from now on.
    if (asking_ != 0 && !sent_ && done_) {
        sent_ = true;
        since_ = now;
        closeOutput();
    }
    // The wait counts from since_, which each reply moves forward; the signed cast keeps the
    // difference small across a wrap of the millisecond clock. With quietMs_ 500, a request out at
    // 1000 and a reply at 1300, the next output is asked at 1800 or later.
    if (asking_ != 0 && sent_ && static_cast<int32_t>(now - since_) < quietMs_) return;
    if (asking_ != 0 && !sent_) return;
    // On to the next output that takes the request.
    asking_ = 0;
    // An output that fails to open or refuses the request is skipped at once; ask has already
    // recorded it.
    while (next_ < outputs_.size()) {
        const int32_t output = outputs_[next_++];
        if (!ask(output)) continue;
        asking_ = output;
        sent_ = false;
        return;
    }
    stop();
}

void IdentityScan::stop() {
    if (!active_) return;
    active_ = false;
    timer_.stop();
    closeOutput();
    closeInputs();
}

void IdentityScan::closeInputs() {
    for (int32_t i = 0; i < listening_; ++i) {
        Listener& l = listeners_[static_cast<size_t>(i)];
        // Forgotten first: the buffers the reset returns are not read.
        const HMIDIIN port = l.port;
        l.port = nullptr;
        midiInReset(port);
        midiInStop(port);
        for (MIDIHDR& h : l.headers) midiInUnprepareHeader(port, &h, sizeof h);
        midiInClose(port);
    }
    listening_ = 0;
}

void IdentityScan::onDone(HMIDIOUT from) {
    if (from != nullptr && from == out_) done_ = true;
}

void IdentityScan::onData(HMIDIIN from, MIDIHDR* hdr) {
    if (from == nullptr) return;
    for (int32_t i = 0; i < listening_; ++i) {
        Listener& l = listeners_[static_cast<size_t>(i)];
        // A header counts only if both its port and its address belong to this listener.
        if (l.port != from || hdr < l.headers.data() || hdr >= l.headers.data() + kHeaders) continue;
        take(l, reinterpret_cast<const uint8_t*>(hdr->lpData),
             static_cast<int32_t>(std::min<DWORD>(hdr->dwBytesRecorded, hdr->dwBufferLength)));
        midiInUnprepareHeader(l.port, hdr, sizeof(MIDIHDR));
        midiInPrepareHeader(l.port, hdr, sizeof(MIDIHDR));
        midiInAddBuffer(l.port, hdr, sizeof(MIDIHDR));
        return;
    }
}

void IdentityScan::take(Listener& l, const uint8_t* data, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        // An 0xF0 starts a new message even inside one, bytes outside a message are ignored, and
        // 0xF7 ends it, so message holds both of them.
        if (b == 0xF0) l.length = 0;
        if (l.length < 0) continue;
        if (l.length == kMessageRoom) {  // too long to be a reply
            // After 256 stored bytes with no 0xF7, the next byte drops the message until the next
            // 0xF0.
            l.length = -1;
            continue;
        }
        l.message[static_cast<size_t>(l.length++)] = b;
        if (b != 0xF7) continue;
        IdentityReply reply;
        // A reply that comes while no request is out, or too late, is no one's.
        if (asking_ != 0 && readIdentityReply(l.message.data(), l.length, reply)) {
            found.push_back({asking_, l.device, reply});
            // Each reply restarts the quiet wait, so a slow answer keeps the scan on this output.
            since_ = timeGetTime();
        }
        l.length = -1;
    }
}
