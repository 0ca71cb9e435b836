#pragma once
// The test's own JACK client, on the other end of Parvolin's ports: it plays a
// prepared list of MIDI events at a chosen pace from its "out" port and keeps
// every event that reaches its "in" port with the time it arrived.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/MidiBytes.h"

namespace jacktest {

class JackPeer {
public:
    struct Event {
        std::vector<uint8_t> bytes;
        uint64_t frame;       // frame time of the event
        uint64_t cycleUsecs;  // estimated start of the cycle that carried it
        uint64_t seenUsecs;   // when this client's callback ran in that cycle
    };

    JackPeer() = default;
    JackPeer(const JackPeer&) = delete;
    JackPeer& operator=(const JackPeer&) = delete;
    ~JackPeer() { close(); }

    bool open(const std::string& name = "peer");
    void close();
    // Registers one more MIDI port that carries nothing (for listing tests);
    // returns its full name, empty on failure.
    std::string addPort(const std::string& shortName, bool output, bool physical);
    // Connects two ports by their full names, as a patchbay would.
    bool connect(const std::string& from, const std::string& to) {
        return jack_connect(client_, from.c_str(), to.c_str()) == 0;
    }

    std::string outName() const { return name_ + ":out"; }
    // Whether some other client's port is connected to "out" / "in".
    bool outConnected() const { return out_ && jack_port_connected(out_) > 0; }
    bool inConnected() const { return in_ && jack_port_connected(in_) > 0; }
    // Breaks every connection of both ports, as a patchbay would.
    void disconnectAll();
    std::string inName() const { return name_ + ":in"; }
    jack_nframes_t sampleRate() const { return rate_; }
    jack_nframes_t period() const { return period_; }
    // The server's frame time now.
    jack_nframes_t frameTime() const { return jack_frame_time(client_); }

    // Sends the events in order from the next cycle on, at most `bytesPerCycle`
    // bytes a cycle (at least one event per cycle).
    void play(std::vector<std::vector<uint8_t>> events, size_t bytesPerCycle);
    bool playing() const { return active_.load(std::memory_order_acquire); }
    bool waitPlayed(std::chrono::milliseconds limit) const;

    // Once the bytes received from now on end with `request`, plays `reply`
    // as play() does: an instrument answering a dump request.
    void answer(std::vector<uint8_t> request, std::vector<std::vector<uint8_t>> reply, size_t bytesPerCycle);
    // Answers every time the bytes received end with `request`: the n-th time
    // with replies[n-1], the last one again once they run out; played from
    // `from`'s "out" when given, an instrument that answers on another port.
    void answerEach(std::vector<uint8_t> request, std::vector<std::vector<std::vector<uint8_t>>> replies,
                    size_t bytesPerCycle, JackPeer* from = nullptr);
    // How many times the armed request came in.
    int answered();

    // From now on every event that reaches "in" goes out of "out" at its own
    // frame: a loopback cable. With a rate, a link that cannot keep up: an
    // event passes only while the bytes echoed stay within `bytesPerSecond`
    // over frame time, with at most `burst` bytes at once; the rest is dropped.
    // With `copies` above 1, a link that hands each event back that many times.
    void echo(size_t bytesPerSecond = 0, size_t burst = 0, int copies = 1);
    size_t echoDropped() const { return echoDropped_.load(); }

    // Cycles the server reported as missed: around one, events may be lost or
    // seen twice whatever the clients do.
    int xruns() const { return xruns_.load(); }

    std::vector<Event> received();
    size_t receivedBytes();
    void clearReceived();

private:
    static int process(jack_nframes_t frames, void* arg);
    void echoEvent(void* out, const jack_midi_event_t& ev, jack_nframes_t base);
    void collect();
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::string name_;
    jack_nframes_t rate_ = 0;
    jack_nframes_t period_ = 0;
    jack_ringbuffer_t* ring_ = nullptr;
    std::vector<std::vector<uint8_t>> events_;
    size_t bytesPerCycle_ = 0;
    std::atomic<size_t> next_{0};
    std::atomic<bool> active_{false};
    std::atomic<bool> quit_{false};
    std::atomic<int> xruns_{0};
    std::thread collector_;
    std::mutex mu_;
    std::vector<Event> got_;
    size_t gotBytes_ = 0;
    // The armed answer, and what came since it was armed (guarded by mu_).
    std::vector<uint8_t> request_;
    std::vector<std::vector<std::vector<uint8_t>>> replies_;
    bool repeat_ = false;
    int answered_ = 0;
    JackPeer* from_ = nullptr;
    size_t replyBytesPerCycle_ = 0;
    std::vector<uint8_t> sinceArmed_;
    // The echo; set before echo_ turns on, then the process callback's own.
    std::atomic<bool> echo_{false};
    size_t echoRate_ = 0;
    size_t echoBurst_ = 0;
    int echoCopies_ = 1;
    double echoTokens_ = 0;
    uint64_t echoFrame_ = 0;
    std::atomic<size_t> echoDropped_{0};
    bool echoSysex_ = false;  // the bytes echoed so far end inside a SysEx
};

// Whether the server is PipeWire 1.4, which hands a reader each SysEx event of
// a writer cut into pieces of at most six data bytes, all at the event's
// frame (the peer puts them back together), and drops data bytes that follow
// no status byte.
bool serverCutsSysex();

using testmidi::chunked;
using testmidi::sysex;

}  // namespace jacktest
