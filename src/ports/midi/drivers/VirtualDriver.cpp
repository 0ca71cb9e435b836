/*
 * Simulated MIDI devices behind the Driver interface. VirtualDriver keeps named VirtualIn and
 * VirtualOut devices; listing and opening skip vanished ones, so an index counts only devices not
 * gone. Opening binds the caller's sink to the device and returns a port whose destructor unbinds
 * it. inject feeds bytes to a bound input sink, and an output port's send records timestamped
 * packets and reports them through sent(token), at once or, while held, on release(). Each
 * device's mu_ guards the state it shares with its port.
 */
#include "midi/drivers/VirtualDriver.h"

namespace midi {

void VirtualIn::inject(const uint8_t* data, size_t n) {
    std::lock_guard lock(mu_);
    // Bytes are dropped without error when no port is open or after vanish().
    if (sink_ && !gone_) sink_->receive(data, n);
}

void VirtualIn::inject(std::initializer_list<int> bytes) {
    std::vector<uint8_t> v;
    // Each int is truncated to a byte, so 0x190 arrives as 0x90.
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
    inject(v);
}

void VirtualIn::setOpenResult(MMRESULT r) {
    std::lock_guard lock(mu_);
    openResult_ = r;
}

void VirtualIn::vanish() {
    std::lock_guard lock(mu_);
    gone_ = true;
    // A gone device leaves later listings, so the indexes of the devices after it drop by one. The
    // sink is told while mu_ is held.
    if (sink_) sink_->vanished("unplugged");
}

bool VirtualIn::isOpen() const {
    std::lock_guard lock(mu_);
    return sink_ != nullptr;
}

bool VirtualIn::gone() const {
    std::lock_guard lock(mu_);
    return gone_;
}

class VirtualInPort final : public InputPort {
public:
    explicit VirtualInPort(std::shared_ptr<VirtualIn> d) : dev_(std::move(d)) {}
    ~VirtualInPort() override {
        std::lock_guard lock(dev_->mu_);
        // Clearing the sink lets the device open again; the shared_ptr keeps the device alive even
        // after VirtualDriver::clear().
        dev_->sink_ = nullptr;
    }

private:
    std::shared_ptr<VirtualIn> dev_;
};

std::vector<VirtualOut::Packet> VirtualOut::packets() const {
    std::lock_guard lock(mu_);
    return packets_;
}

std::vector<uint8_t> VirtualOut::allBytes() const {
    std::lock_guard lock(mu_);
    std::vector<uint8_t> all;
    for (auto& p : packets_) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

size_t VirtualOut::packetCount() const {
    std::lock_guard lock(mu_);
    return packets_.size();
}

void VirtualOut::setHold(bool hold) {
    std::lock_guard lock(mu_);
    hold_ = hold;
}

void VirtualOut::release() {
    OutputSink* sink = nullptr;
    uint64_t token = 0;
    {
        std::lock_guard lock(mu_);
        if (!pending_ || !sink_) return;
        pending_ = false;
        sink = sink_;
        // Only one held packet is tracked: a second held send overwrites the token, so release()
        // reports just the latest.
        token = pendingToken_;
    }
    // sent runs outside mu_, so the sink may call back into this device without locking the
    // non-recursive mutex twice.
    sink->sent(token);
}

bool VirtualOut::holding() const {
    std::lock_guard lock(mu_);
    return pending_;
}

bool VirtualOut::waitForPackets(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    // Returns false if the timeout passes first; n of 0 returns true at once.
    return cv_.wait_for(lock, timeout, [&] { return packets_.size() >= n; });
}

void VirtualOut::setOpenResult(MMRESULT r) {
    std::lock_guard lock(mu_);
    openResult_ = r;
}

void VirtualOut::vanish() {
    std::lock_guard lock(mu_);
    gone_ = true;
    pending_ = false;  // a held packet never goes out whole
    if (sink_) sink_->vanished("unplugged");
}

bool VirtualOut::isOpen() const {
    std::lock_guard lock(mu_);
    return sink_ != nullptr;
}

int VirtualOut::opens() const {
    std::lock_guard lock(mu_);
    return opens_;
}

int VirtualOut::resets() const {
    std::lock_guard lock(mu_);
    return resets_;
}

class VirtualOutPort final : public OutputPort {
public:
    explicit VirtualOutPort(std::shared_ptr<VirtualOut> d) : dev_(std::move(d)) {}
    ~VirtualOutPort() override {
        std::lock_guard lock(dev_->mu_);
        dev_->sink_ = nullptr;
        // Dropping the held packet keeps a later release() from calling a sink whose port is
        // closed.
        dev_->pending_ = false;
    }
    bool send(const uint8_t* data, size_t n, uint64_t token) override {
        OutputSink* sink;
        {
            std::lock_guard lock(dev_->mu_);
            if (dev_->gone_) return false;
            // Packets are recorded even while held, so packetCount() includes a packet still
            // awaiting release().
            dev_->packets_.push_back({std::vector<uint8_t>(data, data + n), VirtualOut::Clock::now()});
            // Wakes waitForPackets() callers on every recorded packet.
            dev_->cv_.notify_all();
            if (dev_->hold_) {
                dev_->pending_ = true;
                dev_->pendingToken_ = token;
                return true;
            }
            sink = dev_->sink_;
        }
        if (sink) sink->sent(token);
        return true;
    }
    void reset() override {
        std::lock_guard lock(dev_->mu_);
        dev_->pending_ = false;
        // A held packet is dropped here without sent ever reporting its token.
        ++dev_->resets_;
    }

private:
    std::shared_ptr<VirtualOut> dev_;
};

VirtualDriver& VirtualDriver::instance() {
    static VirtualDriver d;
    return d;
}

VirtualIn& VirtualDriver::addInput(const std::string& name) {
    std::lock_guard lock(mu_);
    ins_.push_back(std::make_shared<VirtualIn>(name));
    // The reference stays valid until clear() and afterwards for as long as an open port still
    // holds the device.
    return *ins_.back();
}

VirtualOut& VirtualDriver::addOutput(const std::string& name) {
    std::lock_guard lock(mu_);
    outs_.push_back(std::make_shared<VirtualOut>(name));
    return *outs_.back();
}

void VirtualDriver::clear() {
    std::lock_guard lock(mu_);
    ins_.clear();
    outs_.clear();
}

std::vector<std::shared_ptr<VirtualIn>> VirtualDriver::listedIns() {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<VirtualIn>> v;
    for (auto& d : ins_)
        if (!d->gone()) v.push_back(d);
    return v;
}

std::vector<std::shared_ptr<VirtualOut>> VirtualDriver::listedOuts() {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<VirtualOut>> v;
    for (auto& d : outs_) {
        std::lock_guard dl(d->mu_);
        if (!d->gone_) v.push_back(d);
    }
    return v;
}

std::vector<std::string> VirtualDriver::inputNames() {
    std::vector<std::string> names;
    for (auto& d : listedIns()) names.push_back(d->name());
    return names;
}

std::vector<std::string> VirtualDriver::outputNames() {
    std::vector<std::string> names;
    for (auto& d : listedOuts()) names.push_back(d->name());
    return names;
}

MMRESULT VirtualDriver::openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) {
    auto list = listedIns();
    // Indexes count only listed devices: with three inputs and the first gone, index 1 opens the
    // third.
    if (index >= list.size()) return MMSYSERR_BADDEVICEID;
    auto dev = list[index];
    std::lock_guard lock(dev->mu_);
    // A failure set by setOpenResult() wins over the busy check, and nothing is bound.
    if (dev->openResult_ != MMSYSERR_NOERROR) return dev->openResult_;
    if (dev->sink_) return MMSYSERR_ALLOCATED;
    dev->sink_ = &sink;
    port = std::make_unique<VirtualInPort>(dev);
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualDriver::openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) {
    auto list = listedOuts();
    if (index >= list.size()) return MMSYSERR_BADDEVICEID;
    auto dev = list[index];
    std::lock_guard lock(dev->mu_);
    if (dev->openResult_ != MMSYSERR_NOERROR) return dev->openResult_;
    if (dev->sink_) return MMSYSERR_ALLOCATED;
    dev->sink_ = &sink;
    // Counts successful opens only; refused opens leave it unchanged.
    ++dev->opens_;
    port = std::make_unique<VirtualOutPort>(dev);
    return MMSYSERR_NOERROR;
}

}  // namespace midi
