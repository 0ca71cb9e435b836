#pragma once
// Sending playBuffer to MIDI OUT in packets, one with the driver at a time,
// paced by pauses after each packet.

#include <cstdint>

#include "core/Frontend.h"
#include "core/ProgramState.h"

// Program-wide state of the sender: the packet just sent ended a message (its
// pause follows), and the bytes of the current run that went out.
extern bool f7Pending;
extern int32_t sentTotal;

class Sender {
public:
    Sender(ProgramState& state, Host& host) : s_(state), h_(host) {}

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

    // Cycles the driver missed during the latest run, known once it stopped.
    uint32_t xruns = 0;

private:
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
};
