#pragma once
// What the recording, sending and file logic tell their face: what happened,
// never how to show it. The main window turns these into its panels, ball
// views, hourglass and Polish message boxes; the command line into its English
// lines and exit statuses. A face takes the events it shows and leaves the rest.

#include <QString>
#include <cstdint>

#include "midi/winmm.h"

enum class Run { Recording, Sending };

// Why something could not be done, or what the user must be told about it.
enum class Problem {
    NoInputChosen,
    InputBusy,
    InputNotOpened,
    InputLost,       // the device went away while recording
    RecordingFull,   // bytes came after the recording was full and were dropped
    NoOutputChosen,  // the sending stalls until stopped
    OutputBusy,
    OutputNotOpened,
    OutputRefused,   // the port refused a packet; the run has ended
    CannotSave,
    CannotLoad,
    BrokenMidiFile,  // begins as a MIDI file but does not read as one
};

// Bytes a run lost on the way: received bytes no buffer could take, cycles the
// driver missed, and a system buffer that overran (a loss of unknown size).
struct Loss {
    uint64_t bytes = 0;
    uint32_t xruns = 0;
    bool overran = false;
    bool any() const { return bytes != 0 || xruns != 0 || overran; }
};

// What a load put into playBuffer.
struct Loaded {
    int32_t length = 0;
    bool midiFile = false;
    int32_t messages = 0;  // of a MIDI file
    bool cut = false;      // past the limit, the rest left out
};

class Frontend {
public:
    // A run locks what it forbids (the other direction, the options) and
    // unlocks it again when it ends; a metered run's rate starts counting.
    virtual void runChanged(Run, bool /*running*/) {}
    // The rate of a sending counts afresh; a request's sending has no meter.
    virtual void meterStarted(Run) {}
    virtual void busy(bool) {}  // a longer step under way
    // The recording holds `count` bytes now.
    virtual void recorded(int32_t /*count*/) {}
    // About to cut the next packet: the sending's position moved.
    virtual void sendingAt(int32_t /*position*/) {}
    // `bytes` of the `total` went out (after each packet, and once more at a refusal).
    virtual void sent(int32_t /*bytes*/, int32_t /*total*/) {}
    // The meter's latest figure; 0 after a reset.
    virtual void rate(Run, double /*bytesPerSecond*/) {}
    virtual void loaded(const Loaded&) {}
    virtual void lost(Run, const Loss&) {}
    // The recording's framing check found these faults (F0 inside an open
    // message, F7 that closes nothing, a message left open at the end).
    virtual void framingFaulty(bool /*error1*/, bool /*error2*/, bool /*error3*/) {}
    virtual void problem(Problem) {}
    // A name the user did not choose would replace an existing file; false keeps it.
    virtual bool confirmReplace(const QString& /*fileName*/) { return false; }
    // A request run ended by its rule, with `answered` bytes recorded since it began.
    virtual void requestEnded(int32_t /*answered*/) {}

protected:
    ~Frontend() = default;
};

// What the logic gets from the engine that owns it: where the ports post their
// notifications, one pass of the loop that delivers them, and the face that
// shows what happens.
class Host {
public:
    virtual HWND notifyTarget() const = 0;
    virtual void pumpMessages() = 0;
    virtual Frontend& face() = 0;

protected:
    ~Host() = default;
};
