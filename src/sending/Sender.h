#pragma once
// Sending playBuffer to MIDI OUT in packets, one with the driver at a time,
// paced by pauses after each packet.

#include <cstdint>

#include "core/Frontend.h"
#include "core/ProgramState.h"

class Sender {
public:
    Sender(ProgramState& state, Frontend& frontend) : s_(state), f_(frontend) {}

    void start();
    bool openPort();
    void sendNextPacket();
    void onDone();
    void stop();
    void meterTick();
    void showRate();

    // The driver's answer to the latest open.
    MMRESULT openResult = MMSYSERR_NOERROR;
    // Cycles the driver missed during the latest run, known once it stopped.
    uint32_t xruns = 0;

private:
    ProgramState& s_;
    Frontend& f_;
    // Bumped by every stop: a done handler whose pumps ran a stop (and maybe a
    // new run) sees that the run it served is over and cuts nothing.
    uint32_t sendRun_ = 0;
    bool packetOut_ = false;  // outHeader handed to the driver, not yet returned
};
