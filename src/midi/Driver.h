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
    // The device went away while open: nothing more will come.
    virtual void vanished() {}
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // The packet handed to send() has left; `token` is the one send() got.
    virtual void sent(uint64_t token) = 0;
};

class InputPort {
public:
    virtual ~InputPort() = default;  // closing the port
    virtual void start() {}
    virtual void stop() {}
    // Cycles the system reported missed since the port opened; data may have
    // been lost in them.
    virtual uint32_t xruns() const { return 0; }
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
};

}  // namespace midi
