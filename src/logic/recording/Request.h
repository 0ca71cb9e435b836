#pragma once
// Asking an instrument for its data: MIDI IN records from the moment before a
// request leaves for MIDI OUT, with the packet settings of any sending, and
// the recording ends by a rule, a pause without data or a byte count. The
// recording is the ordinary one, with its framing check.

#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>

#include "core/Frontend.h"
#include "core/ProgramState.h"

class Recorder;
class Sender;

constexpr int32_t kRequestRoom = 65536;

// Hex text as bytes: two digits a byte, spaces between bytes optional.
struct HexRead {
    enum Fault { None, Empty, BadCharacter, HalfByte, TooLong };
    Fault fault = None;
    int32_t position = 0;  // of the faulty character, from 1
    QChar character;       // the one not a hex digit
    int32_t length = 0;    // bytes read
};
HexRead readHex(const QString& text, uint8_t* out, int32_t room);
// The bytes as "F0 41 10 …".
QString hexText(const uint8_t* data, int32_t length);

struct StopRule {
    int32_t idleMs = 2000;  // after the request is out, this long without data; 0: never
    int32_t count = 0;      // once this many bytes have come in; 0: never
};

class RequestRun {
public:
    RequestRun(ProgramState& state, Host& host, Recorder& recorder, Sender& sender);

    enum Failure { NoFailure, TooLong, InputFailed, OutputFailed };
    // Starts the recording, then the sending; false when either could not
    // start (told through the frontend), and then neither runs.
    bool start(const uint8_t* request, int32_t length, StopRule rule);
    bool active() const { return active_; }
    // The whole request went out, and the pause rule counts from then.
    bool sent() const { return sent_; }
    Failure failure() const { return failure_; }
    // The latest run ended by its rule, not by hand nor by a port.
    bool endedByRule() const { return byRule_; }
    // Ends the run when its rule holds or the recording has ended some other
    // way; runs on a timer of its own, and may be called at any time.
    void poll();
    // Ends the run now.
    void stop();

private:
    ProgramState& s_;
    Host& h_;
    Frontend& face() { return h_.face(); }
    Recorder& recorder_;
    Sender& sender_;
    QTimer timer_;
    std::array<uint8_t, kRequestRoom> request_{};
    int32_t length_ = 0;
    StopRule rule_;
    bool active_ = false;
    bool sent_ = false;  // the whole request went out
    bool byRule_ = false;
    Failure failure_ = NoFailure;
    int32_t startCount_ = 0;
    uint64_t seenBlocks_ = 0;
    DWORD lastData_ = 0;
};
