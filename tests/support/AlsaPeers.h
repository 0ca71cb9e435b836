#pragma once
// Peers on the other end of the ALSA driver's ports: the raw MIDI devices of
// snd-virmidi and sequencer clients of a test's own. They need the kernel's
// sequencer (the machine of scripts/vm).

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/MidiBytes.h"

namespace alsatest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// What a peer read, as one read returned it.
struct Arrival {
    Bytes bytes;
    Clock::time_point at;
};

// Collects arrivals from a reading thread.
class Inbox {
public:
    void add(const uint8_t* data, size_t n);
    std::vector<Arrival> arrivals();
    Bytes bytes();
    size_t size();
    void clear();

private:
    std::mutex mu_;
    std::vector<Arrival> got_;
    size_t size_ = 0;
};

// One raw MIDI device of snd-virmidi, /dev/snd/midiC0D<n>: bytes written to it
// come out of its sequencer port "VirMIDI 0-<n>", events sent to that port are
// read back here.
class RawMidi {
public:
    explicit RawMidi(int device) : device_(device) {}
    RawMidi(const RawMidi&) = delete;
    RawMidi& operator=(const RawMidi&) = delete;
    ~RawMidi() { close(); }

    bool open();
    void close();
    // Writes `bytes` in pieces of `piece` bytes, waiting `pause` after each.
    bool write(const Bytes& bytes, size_t piece = SIZE_MAX,
               std::chrono::microseconds pause = std::chrono::microseconds(0));
    // The sequencer port's name as the driver shows it ("client:port").
    std::string portName() const;
    std::string address() const { return "Virtual Raw MIDI 0-" + std::to_string(device_) + ":0"; }
    Inbox inbox;

private:
    void readLoop();
    int device_;
    snd_rawmidi_t* in_ = nullptr;
    snd_rawmidi_t* out_ = nullptr;
    std::atomic<bool> quit_{false};
    std::thread reader_;
};

// A sequencer client of the test's own with one port that reads and writes.
class SeqPeer {
public:
    SeqPeer() = default;
    SeqPeer(const SeqPeer&) = delete;
    SeqPeer& operator=(const SeqPeer&) = delete;
    ~SeqPeer() { close(); }

    // `type` holds the port's type bits, e.g. SND_SEQ_PORT_TYPE_HARDWARE.
    bool open(const std::string& clientName, const std::string& portName, unsigned type);
    void close();
    // Subscribes our port to another (an address(): "client:port number"): to read
    // what it sends (`from`), or to send to it.
    bool connect(const std::string& address, bool from);
    // Sends one SysEx event, or the bytes of a short message, to the subscribers.
    bool send(const Bytes& event);
    std::string name() const { return clientName_ + ":" + portName_; }
    std::string address() const { return clientName_ + ":" + std::to_string(port_); }
    Inbox inbox;

private:
    void readLoop();
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    std::string clientName_, portName_;
    std::atomic<bool> quit_{false};
    std::thread reader_;
    std::mutex mu_;
};

bool sequencerPresent();

// Removes every connection to and from a port ("client:port number"), as a
// patchbay would; false when there was none or the sequencer refused.
bool cutConnections(const std::string& address);
// Connects two ports of others, as a patchbay would.
bool link(const std::string& from, const std::string& to);

}  // namespace alsatest
