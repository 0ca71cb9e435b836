#include "recording/Request.h"

#include <cstring>

#include "recording/Recorder.h"
#include "sending/Sender.h"

namespace {
// Often enough that a count ends the run at once, for the eye.
constexpr int kPollMs = 20;

int digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}
}  // namespace

HexRead readHex(const QString& text, uint8_t* out, int32_t room) {
    HexRead r;
    int high = -1;  // the first digit of a byte under way
    int32_t highAt = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            if (high >= 0) break;  // a byte cut in half by a space
            continue;
        }
        const int d = digit(c);
        if (d < 0) {
            r.fault = HexRead::BadCharacter;
            r.position = static_cast<int32_t>(i) + 1;
            r.character = c;
            return r;
        }
        if (high < 0) {
            high = d;
            highAt = static_cast<int32_t>(i) + 1;
            continue;
        }
        if (r.length == room) {
            r.fault = HexRead::TooLong;
            return r;
        }
        out[r.length++] = static_cast<uint8_t>(high * 16 + d);
        high = -1;
    }
    if (high >= 0) {
        r.fault = HexRead::HalfByte;
        r.position = highAt;
    } else if (r.length == 0) {
        r.fault = HexRead::Empty;
    }
    return r;
}

QString hexText(const uint8_t* data, int32_t length) {
    QString s;
    s.reserve(length * 3);
    for (int32_t i = 0; i < length; ++i) {
        if (i) s += ' ';
        s += QString::asprintf("%02X", data[i]);
    }
    return s;
}

RequestRun::RequestRun(ProgramState& state, Host& host, Recorder& recorder, Sender& sender)
    : s_(state), h_(host), recorder_(recorder), sender_(sender) {
    timer_.setInterval(kPollMs);
    timer_.callOnTimeout([this] { poll(); });
}

bool RequestRun::start(const uint8_t* request, int32_t length, StopRule rule) {
    failure_ = NoFailure;
    if (active_ || s_.recording || s_.sending || length <= 0) return false;
    if (length > kRequestRoom) {
        failure_ = TooLong;
        return false;
    }
    // Checked before the recording starts: without a port the sending would
    // stall, and the recording would wait for an answer to nothing.
    if (s_.selectedMidiOut <= 0) {
        face().problem(Problem::NoOutputChosen);
        failure_ = OutputFailed;
        return false;
    }
    std::memcpy(request_.data(), request, static_cast<size_t>(length));
    length_ = length;
    rule_ = rule;
    // MIDI OUT is connected before MIDI IN: an instrument that answers us then
    // runs after us in a JACK graph and reads each packet in the cycle that
    // wrote it. Connected the other way round, it runs first, and in a cycle
    // we miss it reads our previous cycle's events again.
    if (!sender_.openAhead()) {
        failure_ = OutputFailed;
        return false;
    }
    // The answer is a take of its own, never mixed into an earlier one.
    recorder_.reset();
    recorder_.start();
    if (!s_.recording) {
        sender_.closeAhead();
        failure_ = InputFailed;
        return false;
    }
    active_ = true;
    sent_ = false;
    byRule_ = false;
    startCount_ = s_.recCount;
    seenBlocks_ = 0;
    lastData_ = timeGetTime();
    sender_.startRequest(request_.data(), length_);
    if (s_.hMidiOut == nullptr) {
        // Told by the sender's problem; the recording waits for nothing then.
        failure_ = OutputFailed;
        stop();
        return false;
    }
    timer_.start();
    poll();
    return active_;
}

void RequestRun::poll() {
    if (!active_) return;
    if (!s_.recording) {  // stopped by hand, or its port went away
        stop();
        return;
    }
    const DWORD now = timeGetTime();
    if (!sent_ && !s_.sending) {
        if (sentTotal < length_) {  // the port refused a packet: told by the sender
            failure_ = OutputFailed;
            stop();
            return;
        }
        sent_ = true;
        lastData_ = now;
    }
    if (recorder_.blocks() != seenBlocks_) {
        // From when the latest block came rather than from when this looked;
        // blocks past a full recording count too.
        seenBlocks_ = recorder_.blocks();
        if (const DWORD at = recorder_.lastBlockAt(); static_cast<int32_t>(at - lastData_) > 0) lastData_ = at;
    }
    const auto quiet = static_cast<int32_t>(now - lastData_);
    const bool counted = rule_.count > 0 && s_.recCount - startCount_ >= rule_.count;
    const bool idle = sent_ && rule_.idleMs > 0 && quiet >= rule_.idleMs;
    const bool full = s_.recCount >= kMaxRecording && quiet >= static_cast<int32_t>(kFullQuietMs);
    if (!(counted || idle || full)) return;
    byRule_ = true;
    stop();
}

void RequestRun::stop() {
    if (!active_) return;
    active_ = false;
    timer_.stop();
    if (s_.sending) sender_.stop();
    if (s_.recording) recorder_.stop();
    if (failure_ == NoFailure) face().requestEnded(s_.recCount - startCount_);
}
