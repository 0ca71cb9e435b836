#pragma once
// Taking System Exclusive data from MIDI IN into recBuffer with time stamps.

#include <cstdint>

#include "core/Frontend.h"
#include "core/ProgramState.h"

class Recorder {
public:
    Recorder(ProgramState& state, Frontend& frontend) : s_(state), f_(frontend) {}

    void start();
    bool openPort();
    void onOpened();
    void onData(MIDIHDR* hdr);
    void stop();
    void reset();
    void meterTick();
    void showCount();
    void showRate();
    void checkFraming();

    // The driver's answer to the latest open.
    MMRESULT openResult = MMSYSERR_NOERROR;
    // What the port lost during the latest run, as it closed.
    uint64_t lostBytes = 0;
    uint32_t xruns = 0;

private:
    ProgramState& s_;
    Frontend& f_;
};
