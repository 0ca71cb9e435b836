#pragma once
// A backup proven whole: the same request made several times, each answer
// recorded by the same rule and compared with the first, and the last one's
// messages checked by their makers' checksum rules. Each take is a fresh
// recording, as a request run's is, so the recording ends with the last.

#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/ProgramState.h"
#include "recording/DumpCheck.h"
#include "recording/Request.h"

class Recorder;

struct Verdict {
    int32_t takes = 0;      // asked for
    int32_t made = 0;       // takes that ran to their rule
    int32_t differing = 0;  // the first take that differs from the first one; 0: none
    TakeDifference difference;
    SumScan sums;       // of the last take
    int32_t bytes = 0;  // of the last take
    // Nothing recorded proves nothing.
    bool verified() const { return made == takes && differing == 0 && sums.ok() && bytes > 0; }
};

class VerifiedRequest {
public:
    VerifiedRequest(ProgramState& state, Recorder& recorder, RequestRun& run);

    // Runs the first take; false when it could not start (told as a request
    // run tells it). `ended` is called once the verdict is in.
    bool start(const uint8_t* request, int32_t length, StopRule rule, int32_t takes, std::function<void()> ended);
    bool active() const { return active_; }
    // Ends the take under way, and the run with it: not every take is made.
    void stop();
    const Verdict& verdict() const { return verdict_; }

private:
    void poll();
    void finish();

    ProgramState& s_;
    Recorder& recorder_;
    RequestRun& run_;
    QTimer timer_;
    std::vector<uint8_t> request_, first_;
    StopRule rule_;
    std::function<void()> ended_;
    Verdict verdict_;
    bool active_ = false;
    bool stopped_ = false;
};
