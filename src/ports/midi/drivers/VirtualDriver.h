#pragma once
// In-process MIDI devices. Tests create them by name before the main window
// lists its devices, inject bytes from any thread, read what was sent with its
// receive times, make an open answer busy or fail, and make a device vanish.

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/Driver.h"

namespace midi {

class VirtualIn {
public:
    explicit VirtualIn(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // Delivers bytes as a driver would; lost when the port is not open.
    void inject(const uint8_t* data, size_t n);
    void inject(const std::vector<uint8_t>& bytes) { inject(bytes.data(), bytes.size()); }
    void inject(std::initializer_list<int> bytes);
    void setOpenResult(MMRESULT r);
    void vanish();
    bool isOpen() const;
    bool gone() const;

private:
    friend class VirtualDriver;
    friend class VirtualInPort;
    std::string name_;
    mutable std::mutex mu_;
    InputSink* sink_ = nullptr;
    MMRESULT openResult_ = MMSYSERR_NOERROR;
    bool gone_ = false;
};

class VirtualOut {
public:
    using Clock = std::chrono::steady_clock;
    struct Packet {
        std::vector<uint8_t> bytes;
        Clock::time_point at;
    };
    explicit VirtualOut(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::vector<Packet> packets() const;
    std::vector<uint8_t> allBytes() const;
    size_t packetCount() const;
    // Holding keeps each packet "on the wire" until release() reports it sent.
    void setHold(bool hold);
    void release();
    bool holding() const;  // a packet is out and not yet reported
    // Blocks until `n` packets have arrived or the timeout passes.
    bool waitForPackets(size_t n, std::chrono::milliseconds timeout) const;
    void setOpenResult(MMRESULT r);
    void vanish();
    bool isOpen() const;
    int opens() const;
    int resets() const;

private:
    friend class VirtualDriver;
    friend class VirtualOutPort;
    std::string name_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    OutputSink* sink_ = nullptr;
    MMRESULT openResult_ = MMSYSERR_NOERROR;
    bool gone_ = false;
    bool hold_ = false;
    bool pending_ = false;
    uint64_t pendingToken_ = 0;
    int opens_ = 0;
    int resets_ = 0;
    std::vector<Packet> packets_;
};

class VirtualDriver final : public Driver {
public:
    static VirtualDriver& instance();
    VirtualIn& addInput(const std::string& name);
    VirtualOut& addOutput(const std::string& name);
    // Forgets every device; ports still open keep theirs alive until closed.
    void clear();

    const char* name() const override { return "VIRT"; }
    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    MMRESULT openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) override;
    MMRESULT openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) override;

private:
    std::vector<std::shared_ptr<VirtualIn>> listedIns();
    std::vector<std::shared_ptr<VirtualOut>> listedOuts();
    std::mutex mu_;
    std::vector<std::shared_ptr<VirtualIn>> ins_;
    std::vector<std::shared_ptr<VirtualOut>> outs_;
};

}  // namespace midi
