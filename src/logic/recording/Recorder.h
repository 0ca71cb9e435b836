#pragma once
// Taking System Exclusive data from MIDI IN into recBuffer with time stamps.

#include <array>
#include <cstdint>
#include <string>

#include "core/Frontend.h"
#include "core/ProgramState.h"

// A run that ends itself once the recording is full (the command line's, a
// request's) waits until no block came for this long, so that the bytes
// dropped after the limit are counted however the driver cut them into blocks.
constexpr DWORD kFullQuietMs = 1000;

class Recorder {
public:
    Recorder(ProgramState& state, Host& host) : s_(state), h_(host) {}

    void start();
    bool openPort();
    void onOpened();
    // `from` is the port that returned the buffer or closed.
    void onData(HMIDIIN from, MIDIHDR* hdr);
    void onClosed(HMIDIIN from);
    void stop();
    void reset();
    // Drops what came after the first `count` bytes, between runs.
    void truncate(int32_t count);
    void meterTick();
    void showCount();  // and the view with it
    void showRate();
    void checkFraming();

    // What the port lost during the latest run, as it closed.
    uint64_t lostBytes = 0;
    uint32_t xruns = 0;
    bool overran = false;  // and bytes of unknown number besides
    // Of lostBytes, those dropped before the stop; the rest were still on
    // their way when it came.
    uint64_t lostBeforeStop = 0;
    // Bytes of the latest run that came after the recording was full and were dropped.
    bool limitDropped() const { return limitDropped_ > 0; }
    uint64_t limitDroppedBytes() const { return limitDropped_; }
    // Blocks taken in the latest run, dropped ones included, and when the latest came.
    uint64_t blocks() const { return blocks_; }
    DWORD lastBlockAt() const { return lastBlockAt_; }
    // The latest run ended because its port went away, and the driver's words for it.
    bool portWentAway() const { return lostTold_; }
    std::string goneReason;

private:
    void queue(MIDIHDR& hdr);
    void take(const MIDIHDR& hdr);
    void takeReturned();
    void tellLimitOnce();

    ProgramState& s_;
    Host& h_;
    Frontend& face() { return h_.face(); }
    // Order in which each header was handed to the port, 0 while the recorder
    // holds it: the stop takes the returned buffers in this order.
    std::array<uint32_t, kInSlots> queuedAt_{};
    uint32_t queued_ = 0;
    uint64_t limitDropped_ = 0;  // bytes of this run dropped at the limit
    uint64_t blocks_ = 0;
    DWORD lastBlockAt_ = 0;
    bool limitTold_ = false;
    bool lostTold_ = false;
};
