#pragma once
// The seam between the port layer and the ways of reaching MIDI on this platform.
// A driver lists its ports and opens them; the layer keeps the WinMM semantics
// (headers, queues, notifications) on top.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/winmm.h"

namespace midi {

// Implemented by the layer; a driver calls it from any thread.
class InputSink {
public:
    virtual ~InputSink() = default;
    // Raw MIDI bytes in wire order, SysEx already reassembled into one stream.
    virtual void receive(const uint8_t* data, size_t n) = 0;
    // The driver itself had to drop `n` received bytes.
    virtual void dropped(size_t /*n*/) {}
    // The device went away while open: nothing more will come. `reason` says what happened.
    virtual void vanished(const std::string& /*reason*/) {}
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // The packet handed to send() has left; `token` is the one send() got.
    virtual void sent(uint64_t token) = 0;
    // The device went away while open: a packet in flight did not all go out and
    // gets no sent(), and send() refuses from now on. `reason` says what happened.
    virtual void vanished(const std::string& /*reason*/) {}
};

class InputPort {
public:
    virtual ~InputPort() = default;  // closing the port
    virtual void start() {}
    virtual void stop() {}
    // Cycles the system reported missed since the port opened; data may have
    // been lost in them.
    virtual uint32_t xruns() const { return 0; }
    // The system dropped received data of unknown size since the port opened.
    virtual bool overran() const { return false; }
};

class OutputPort {
public:
    virtual ~OutputPort() = default;  // closing the port
    // Sends the bytes unchanged; the driver calls OutputSink::sent(token) once they
    // are gone. Returns false when the port can no longer send (device vanished).
    virtual bool send(const uint8_t* data, size_t n, uint64_t token) = 0;
    // Abandons a packet still in flight; its sent() must not follow afterwards.
    virtual void reset() {}
    virtual uint32_t xruns() const { return 0; }
    // Someone else writes to the device too: their messages may land inside ours.
    virtual bool othersWriting() { return false; }
};

class Driver {
public:
    virtual ~Driver() = default;
    // Shown before the device name in the port lists ("ALSA", "JACK").
    virtual const char* name() const = 0;
    virtual std::vector<std::string> inputNames() = 0;
    virtual std::vector<std::string> outputNames() = 0;
    // Results are WinMM codes: 0, MMSYSERR_ALLOCATED when someone else holds the
    // port, another code when it cannot be opened.
    virtual MMRESULT openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) = 0;
    virtual MMRESULT openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) = 0;
    // Names output `index` of the latest list alike in every process of this
    // machine, so that two of ours never send to it at once; empty when no other
    // process can reach it.
    virtual std::string outputIdentity(size_t /*index*/) { return {}; }
};

// Why the failing call of this thread failed, in the words of the system
// ("Device or resource busy"); a driver sets it on the caller's thread before
// it returns the failure. The port layer clears it when a call starts.
void setFailureReason(std::string reason);

}  // namespace midi
