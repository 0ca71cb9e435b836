// A USB-MIDI instrument made in software: a class-compliant MIDIStreaming
// device on the kernel's dummy USB controller (gadgetfs on dummy_hcd), which
// the kernel's own USB-MIDI driver (snd-usb-audio) takes as a real instrument.
// It runs inside the machine of scripts/vm, as root.
//
//   usb_instrument [--buffered N] [--rate B/S] [--send-rate B/S] [--echo]
//                  [--dump N] [--product NAME] [--save FILE]
//
// Its MIDI IN takes bytes at a wire rate (3,125 bytes a second, DIN speed, by
// default; 0 is as fast as USB carries them). Flow-controlled by default: it
// reads USB only while its small input buffer has room, so USB holds the host
// back, as class-compliant interfaces do. With --buffered N it reads USB at
// once into an input buffer of N bytes that drains at the wire rate and drops,
// and counts, what does not fit. What went through its wire it echoes with
// --echo; it answers a Universal Identity Request, and a dump request
// (F0 7D 10 11 F7) with a dump of --dump bytes (4,096-byte messages) sent at
// --send-rate (the wire rate by default, 0 as fast as USB carries it).
//
// Lines on standard input steer it: "dump" sends the dump now, "unplug" takes
// it off the bus, "plug" puts it back, "report" tells its counts, "reset"
// clears them, "quit" ends it. It writes "ready" once the host configured it
// and "report received=N taken=N dropped=N sent=N in_seconds=S out_seconds=S"
// (bytes over USB, through its wire, lost in its buffer, sent to the host;
// from the first byte in to the last through its wire, and from the first
// byte out to the last).

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const char* const kGadgetDir = "/dev/gadget";
constexpr uint8_t kInAddress = 0x81;   // ep1in-bulk of dummy_udc
constexpr uint8_t kOutAddress = 0x02;  // ep2out-bulk
constexpr size_t kUsbRead = 512;
// MIDI bytes one 512-byte USB packet can carry: 128 events of 3.
constexpr size_t kUsbPacketBytes = 384;
constexpr size_t kFlowBuffer = 1024;
constexpr size_t kDumpMessage = 4096;
// MIDI bytes handed to USB at once when sending as fast as USB carries them.
constexpr size_t kFastWrite = 12288;

struct Options {
    size_t buffered = 0;  // 0: flow-controlled
    double rate = 3125;
    double sendRate = -1;
    bool echo = false;
    size_t dump = 65536;
    std::string product = "Test Synth";
    std::string save;
};
Options opt;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// --- Descriptors: the MIDIStreaming device of the USB MIDI class, one cable.

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes configDescriptor(unsigned maxPacket) {
    // Jacks: 1 embedded IN (host -> us), 2 external IN, 3 embedded OUT (us ->
    // host) fed by 2, 4 external OUT fed by 1.
    const uint8_t jacks[] = {6, 0x24, 2, 1, 1, 0, 6, 0x24, 2, 2, 2, 0, 9, 0x24, 3, 1, 3, 1, 2, 1, 0,
                             9, 0x24, 3, 2, 4, 1, 1, 1, 0};
    Bytes b;
    const uint8_t config[] = {9, USB_DT_CONFIG, 0, 0, 2, 1, 0, 0x80, 50};
    b.insert(b.end(), config, config + 9);
    // Interface 0: AudioControl, pointing at interface 1.
    const uint8_t ac[] = {9, USB_DT_INTERFACE, 0, 0, 0, 1, 1, 0, 0, 9, 0x24, 1, 0x00, 0x01, 9, 0, 1, 1};
    b.insert(b.end(), ac, ac + sizeof ac);
    // Interface 1: MIDIStreaming, two bulk endpoints.
    const uint8_t msIf[] = {9, USB_DT_INTERFACE, 1, 0, 2, 1, 3, 0, 0};
    b.insert(b.end(), msIf, msIf + 9);
    const unsigned msTotal = 7 + sizeof jacks + 2 * (9 + 5);
    const uint8_t msHeader[] = {7, 0x24, 1, 0x00, 0x01, static_cast<uint8_t>(msTotal), static_cast<uint8_t>(msTotal >> 8)};
    b.insert(b.end(), msHeader, msHeader + 7);
    b.insert(b.end(), jacks, jacks + sizeof jacks);
    for (uint8_t address : {kOutAddress, kInAddress}) {
        b.insert(b.end(), {9, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK});
        put16(b, maxPacket);
        b.insert(b.end(), {0, 0, 0});
        b.insert(b.end(), {5, 0x25, 1, 1, static_cast<uint8_t>(address == kOutAddress ? 1 : 3)});
    }
    b[2] = static_cast<uint8_t>(b.size());
    b[3] = static_cast<uint8_t>(b.size() >> 8);
    return b;
}

Bytes deviceDescriptor() {
    Bytes b = {18, USB_DT_DEVICE};
    put16(b, 0x0200);
    b.insert(b.end(), {0, 0, 0, 64});
    put16(b, 0x1d6b);  // Linux Foundation
    put16(b, 0x0104);
    put16(b, 0x0100);
    b.insert(b.end(), {1, 2, 0, 1});
    return b;
}

Bytes stringDescriptor(unsigned index) {
    Bytes b = {0, USB_DT_STRING};
    if (index == 0) {
        put16(b, 0x0409);
    } else {
        const std::string s = index == 1 ? "Parvolin tests" : opt.product;
        for (char c : s) put16(b, static_cast<unsigned char>(c));
    }
    b[0] = static_cast<uint8_t>(b.size());
    return b;
}

Bytes endpointConfig(uint8_t address) {
    Bytes b = {1, 0, 0, 0};  // tag
    for (unsigned maxPacket : {64u, 512u}) {
        b.insert(b.end(), {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK});
        put16(b, maxPacket);
        b.push_back(0);
    }
    return b;
}

// --- USB-MIDI event packets (cable 0) to bytes and back.

size_t eventLength(uint8_t cin) {
    static const uint8_t len[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    return len[cin & 0x0F];
}

class Encoder {
public:
    void feed(uint8_t b, Bytes& out) {
        if (b >= 0xF8) return emit(0x0F, {b}, out);
        if (b == 0xF0) {
            sysex_ = true;
            part_ = {b};
            return;
        }
        if (sysex_) {
            part_.push_back(b);
            if (b == 0xF7) {
                emit(static_cast<uint8_t>(0x04 + part_.size()), part_, out);
                part_.clear();
                sysex_ = false;
            } else if (part_.size() == 3) {
                emit(0x04, part_, out);
                part_.clear();
            }
            return;
        }
        if (b & 0x80) {
            part_ = {b};
            want_ = (b & 0xE0) == 0xC0 ? 2 : 3;
        } else if (!part_.empty()) {
            part_.push_back(b);
        }
        if (!part_.empty() && part_.size() == want_) {
            emit(static_cast<uint8_t>(part_[0] >> 4), part_, out);
            part_.clear();
        }
    }

private:
    static void emit(uint8_t cin, const Bytes& bytes, Bytes& out) {
        out.push_back(cin);
        for (size_t i = 0; i < 3; ++i) out.push_back(i < bytes.size() ? bytes[i] : 0);
    }
    bool sysex_ = false;
    Bytes part_;
    size_t want_ = 3;
};

// --- The instrument.

std::mutex mu;
std::condition_variable cv;
std::deque<uint8_t> inBuffer;  // came over USB, not yet through the wire
std::deque<uint8_t> outQueue;  // to send to the host
Bytes taken;
uint64_t received = 0, dropped = 0, sentCount = 0;
// From the first byte USB brought to the latest its wire took, and from the
// first byte it sent to the host to the latest.
Clock::time_point firstIn, lastTaken, firstOut, lastOut;
bool quitting = false;
int generation = 0;  // a plug-in's number; its threads end when it changes
int ep0 = -1;

size_t capacity() { return opt.buffered ? opt.buffered : kFlowBuffer; }

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void report() {
    std::lock_guard lock(mu);
    say("report received=" + std::to_string(received) + " taken=" + std::to_string(taken.size()) +
        " dropped=" + std::to_string(dropped) + " sent=" + std::to_string(sentCount) +
        " in_seconds=" + std::to_string(received ? seconds(firstIn, lastTaken) : 0.0) +
        " out_seconds=" + std::to_string(sentCount ? seconds(firstOut, lastOut) : 0.0));
}

void resetCounts() {
    std::lock_guard lock(mu);
    received = dropped = sentCount = 0;
    taken.clear();
}

bool current(int gen) { return !quitting && generation == gen; }

// Reads the OUT endpoint: as room allows (flow control) or at once (buffered).
void readUsb(int fd, int gen) {
    uint8_t buf[kUsbRead];
    for (;;) {
        {
            std::unique_lock lock(mu);
            if (!opt.buffered)
                cv.wait(lock, [&] { return !current(gen) || capacity() - inBuffer.size() >= kUsbPacketBytes; });
            if (!current(gen)) break;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (current(gen)) std::fprintf(stderr, "usb_instrument: reading USB: %s\n", std::strerror(errno));
            break;
        }
        std::lock_guard lock(mu);
        for (ssize_t i = 0; i + 4 <= n; i += 4) {
            const size_t len = eventLength(buf[i]);
            for (size_t k = 0; k < len; ++k) {
                if (received++ == 0) firstIn = Clock::now();
                if (inBuffer.size() < capacity())
                    inBuffer.push_back(buf[i + 1 + k]);
                else
                    ++dropped;
            }
        }
        cv.notify_all();
    }
    ::close(fd);
}

// Bytes queued for the host, paced at the send rate, as USB-MIDI packets.
void writeUsb(int fd, int gen) {
    const double rate = opt.sendRate >= 0 ? opt.sendRate : opt.rate;
    Encoder enc;
    Bytes usb;
    auto next = Clock::now();
    for (;;) {
        Bytes bytes;
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return !current(gen) || !outQueue.empty(); });
            if (!current(gen)) break;
            size_t n = outQueue.size();
            if (rate > 0) {
                const auto now = Clock::now();
                if (next < now) next = now;
                // A few milliseconds' worth a write: the writes themselves cost time.
                n = std::min(n, std::max<size_t>(32, static_cast<size_t>(rate / 200)));
            } else {
                n = std::min<size_t>(n, kFastWrite);
            }
            bytes.assign(outQueue.begin(), outQueue.begin() + static_cast<long>(n));
            outQueue.erase(outQueue.begin(), outQueue.begin() + static_cast<long>(n));
        }
        if (rate > 0) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(static_cast<int64_t>(bytes.size() * 1e6 / rate));
        }
        usb.clear();
        for (uint8_t b : bytes) enc.feed(b, usb);
        {
            std::lock_guard lock(mu);
            if (sentCount == 0) firstOut = Clock::now();
        }
        size_t at = 0;
        while (at < usb.size()) {
            const size_t n = usb.size() - at;
            const ssize_t w = ::write(fd, usb.data() + at, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ::close(fd);
                return;
            }
            at += static_cast<size_t>(w);
        }
        std::lock_guard lock(mu);
        sentCount += bytes.size();
        lastOut = Clock::now();
    }
    ::close(fd);
}

Bytes dumpBytes() {
    Bytes d;
    for (size_t k = 0; d.size() < opt.dump; ++k) {
        const size_t n = std::min(kDumpMessage, opt.dump - d.size());
        for (size_t i = 0; i < n; ++i)
            d.push_back(i == 0 ? 0xF0 : i + 1 == n ? 0xF7 : static_cast<uint8_t>((k * 31 + i) & 0x7F));
    }
    return d;
}

// Under mu: a whole message came through the wire; answer what asks.
void heard(const Bytes& msg) {
    static const uint8_t dumpRequest[] = {0xF0, 0x7D, 0x10, 0x11, 0xF7};
    if (msg.size() == 6 && msg[1] == 0x7E && msg[3] == 0x06 && msg[4] == 0x01) {
        const uint8_t reply[] = {0xF0, 0x7E, msg[2], 0x06, 0x02, 0x7D, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
        outQueue.insert(outQueue.end(), reply, reply + sizeof reply);
    } else if (msg.size() == sizeof dumpRequest && std::equal(msg.begin(), msg.end(), dumpRequest)) {
        const Bytes d = dumpBytes();
        outQueue.insert(outQueue.end(), d.begin(), d.end());
    }
}

// The instrument's wire: drains the input buffer at the wire rate.
void wire() {
    Bytes msg;
    auto freeAt = Clock::now();
    std::unique_lock lock(mu);
    while (!quitting) {
        if (inBuffer.empty()) {
            cv.wait_for(lock, std::chrono::milliseconds(50));
            freeAt = std::max(freeAt, Clock::now());
            continue;
        }
        size_t n = inBuffer.size();
        if (opt.rate > 0) {
            const double due = std::chrono::duration<double>(Clock::now() - freeAt).count() * opt.rate;
            n = std::min(n, static_cast<size_t>(due));
            if (n == 0) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
                continue;
            }
            freeAt += std::chrono::microseconds(static_cast<int64_t>(n * 1e6 / opt.rate));
        }
        lastTaken = Clock::now();
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = inBuffer.front();
            inBuffer.pop_front();
            taken.push_back(b);
            if (opt.echo) outQueue.push_back(b);
            if (b == 0xF0) msg.clear();
            if (b < 0xF8) msg.push_back(b);
            if (b == 0xF7 && !msg.empty() && msg[0] == 0xF0) heard(msg);
        }
        cv.notify_all();
    }
}

int openEndpoint(const char* name, uint8_t address) {
    const std::string path = std::string(kGadgetDir) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    const Bytes c = endpointConfig(address);
    if (::write(fd, c.data(), c.size()) != static_cast<ssize_t>(c.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ep0: what the kernel leaves to us. String descriptors, the configuration
// (which starts the endpoints) and the interface setting are ours.
void control(int fd, int gen) {
    bool configured = false;
    usb_gadgetfs_event events[5];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        {
            std::lock_guard lock(mu);
            if (!current(gen)) return;
        }
        if (r <= 0) continue;
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
            const usb_gadgetfs_event& e = events[i];
            if (e.type != GADGETFS_SETUP) continue;
            const usb_ctrlrequest& s = e.u.setup;
            const unsigned length = s.wLength;
            if (s.bRequestType == USB_DIR_IN && s.bRequest == USB_REQ_GET_DESCRIPTOR && (s.wValue >> 8) == USB_DT_STRING &&
                (s.wValue & 0xFF) <= 2) {
                Bytes d = stringDescriptor(s.wValue & 0xFF);
                if (d.size() > length) d.resize(length);
                [[maybe_unused]] auto w = ::write(fd, d.data(), d.size());
            } else if (s.bRequestType == 0 && s.bRequest == USB_REQ_SET_CONFIGURATION) {
                if (s.wValue != 0 && !configured) {
                    const int in = openEndpoint("ep1in-bulk", kInAddress);
                    const int out = openEndpoint("ep2out-bulk", kOutAddress);
                    if (in < 0 || out < 0) {
                        say("error: cannot configure the endpoints: " + std::string(std::strerror(errno)));
                        std::exit(1);
                    }
                    std::thread(readUsb, out, gen).detach();
                    std::thread(writeUsb, in, gen).detach();
                    configured = true;
                }
                [[maybe_unused]] auto rd = ::read(fd, nullptr, 0);
                if (configured) say("ready");
            } else if (s.bRequestType == USB_RECIP_INTERFACE && s.bRequest == USB_REQ_SET_INTERFACE) {
                [[maybe_unused]] auto rd = ::read(fd, nullptr, 0);
            } else if (s.bRequestType & USB_DIR_IN) {
                [[maybe_unused]] auto rd = ::read(fd, nullptr, 0);  // stalls
            } else {
                [[maybe_unused]] auto w = ::write(fd, nullptr, 0);  // stalls
            }
        }
    }
}

bool plug() {
    ::mkdir(kGadgetDir, 0755);
    if (::access((std::string(kGadgetDir) + "/dummy_udc").c_str(), F_OK) != 0 &&
        ::mount("gadget", kGadgetDir, "gadgetfs", 0, nullptr) != 0 && errno != EBUSY) {
        say("error: cannot mount gadgetfs: " + std::string(std::strerror(errno)));
        return false;
    }
    const int fd = ::open((std::string(kGadgetDir) + "/dummy_udc").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        say("error: cannot open the controller: " + std::string(std::strerror(errno)));
        return false;
    }
    Bytes all = {0, 0, 0, 0};
    for (unsigned maxPacket : {64u, 512u}) {
        const Bytes c = configDescriptor(maxPacket);
        all.insert(all.end(), c.begin(), c.end());
    }
    const Bytes d = deviceDescriptor();
    all.insert(all.end(), d.begin(), d.end());
    if (::write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
        say("error: the controller refused the device: " + std::string(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    int gen;
    {
        std::lock_guard lock(mu);
        gen = ++generation;
        ep0 = fd;
    }
    std::thread(control, fd, gen).detach();
    return true;
}

void unplug() {
    int fd;
    {
        std::lock_guard lock(mu);
        fd = ep0;
        ep0 = -1;
    }
    // Off the bus first, as a pulled cable is: were the endpoints closed
    // first, the host's transfers would fail while it still sees the device.
    if (fd >= 0) ::close(fd);
    {
        std::lock_guard lock(mu);
        ++generation;
        inBuffer.clear();
        outQueue.clear();
    }
    cv.notify_all();
}

double number(const char* s) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (!end || *end || v < 0) {
        std::fprintf(stderr, "usb_instrument: not a number: %s\n", s);
        std::exit(2);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--echo")
            opt.echo = true;
        else if (a == "--buffered" && hasValue)
            opt.buffered = static_cast<size_t>(number(argv[++i]));
        else if (a == "--rate" && hasValue)
            opt.rate = number(argv[++i]);
        else if (a == "--send-rate" && hasValue)
            opt.sendRate = number(argv[++i]);
        else if (a == "--dump" && hasValue)
            opt.dump = static_cast<size_t>(number(argv[++i]));
        else if (a == "--product" && hasValue)
            opt.product = argv[++i];
        else if (a == "--save" && hasValue)
            opt.save = argv[++i];
        else {
            std::fprintf(stderr, "usb_instrument: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    std::thread(wire).detach();
    if (!plug()) return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "dump") {
            const Bytes d = dumpBytes();
            std::lock_guard lock(mu);
            outQueue.insert(outQueue.end(), d.begin(), d.end());
            cv.notify_all();
        } else if (line == "unplug") {
            unplug();
            say("unplugged");
        } else if (line == "plug") {
            if (!plug()) return 1;
        } else if (line == "report") {
            report();
        } else if (line == "reset") {
            resetCounts();
        } else if (line == "quit") {
            break;
        }
    }
    // Lets the wire finish what the buffer holds before the counts are told.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mu);
            if (inBuffer.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    report();
    if (!opt.save.empty()) {
        std::lock_guard lock(mu);
        FILE* f = std::fopen(opt.save.c_str(), "wb");
        if (!f || std::fwrite(taken.data(), 1, taken.size(), f) != taken.size() || std::fclose(f) != 0) return 1;
    }
    std::fflush(stdout);
    _exit(0);
}
