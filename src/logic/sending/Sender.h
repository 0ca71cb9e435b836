#pragma once
// Sending playBuffer to MIDI OUT in packets, one with the driver at a time,
// paced by pauses after each packet.

#include <QTimer>
#include <chrono>
#include <cstdint>

#include "core/Frontend.h"
#include "core/ProgramState.h"

// Program-wide state of the sender: the packet just sent ended a message (its
// pause follows), and the bytes of the current run that went out.
extern bool f7Pending;
extern int32_t sentTotal;

// Where a sending run stands: its message (the latest whose F0 went out) of
// all it holds, and the time left at the pace so far, once it can be told.
struct SendProgress {
    int32_t message = 0;
    int32_t messages = 0;
    int32_t remainingMs = -1;  // -1: not known yet
};

class Sender {
public:
    Sender(ProgramState& state, Host& host);

    void start();
    // Sends `length` bytes at `data` (kept by the caller until the run ends)
    // instead of the loaded file, which stays as it is; no meter runs.
    void startRequest(const uint8_t* data, int32_t length);
    bool openPort();
    // Opens MIDI OUT before a run that also records (told through the frontend
    // when it fails); the next start sends through it. closeAhead() closes it
    // again when that run does not come.
    bool openAhead();
    void closeAhead();
    void sendNextPacket();
    void onDone();
    void refused();
    void stop();
    void meterTick();
    void showRate();
    SendProgress progress() const;

    // Cycles the driver missed during the latest run, known once it stopped.
    uint32_t xruns = 0;

private:
    using Moment = std::chrono::steady_clock::time_point;
    void startRun(const uint8_t* data, const int32_t* length, int32_t* pos, bool meter);

    ProgramState& s_;
    Host& h_;
    Frontend& face() { return h_.face(); }
    // What the run sends: playBuffer, playLength and playPos, or a request's own.
    const uint8_t* data_ = s_.playBuffer.data();
    const int32_t* length_ = &s_.playLength;
    int32_t* pos_ = &s_.playPos;
    int32_t requestLength_ = 0;
    int32_t requestPos_ = 0;
    // Bumped by every stop: a done handler whose pumps ran a stop (and maybe a
    // new run) sees that the run it served is over and cuts nothing.
    uint32_t sendRun_ = 0;
    bool packetOut_ = false;  // outHeader handed to the driver, not yet returned
    bool openedAhead_ = false;
    int32_t messages_ = 0;     // F0s in the run's data
    int32_t messagesOut_ = 0;  // F0s in the packets that went out
    DWORD startedAt_ = 0;

    // From a returned packet to the next: pump, pause, pump, send.
    void carryOn(bool paused, Moment from);
    // One pump of carryOn; false when the run it served is over or was carried
    // on elsewhere.
    bool pumpWatched(bool paused, Moment from);
    void watchFired();
    // A pump may run a modal loop (a box, a dialog, a menu) that returns only
    // when the user closes it. The watch fires inside such a loop and carries
    // the run on from there, so the run never waits for the user.
    struct Watch {
        bool on = false;
        bool paused = false;
        Moment from{};
        uint32_t run = 0;
        int loopLevel = 0;
    } watch_;
    uint32_t pumpStep_ = 0;  // bumped by each pump and each carrying on
    QTimer watchTimer_;
};
