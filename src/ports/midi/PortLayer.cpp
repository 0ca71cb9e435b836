// WinMM's MIDI functions over our drivers: handles, header flags, the input
// queue with its SysEx parser, the one long message in flight per output, and
// notifications posted to the owning window in order of arrival.

#include "midi/PortLayer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "midi/Utf8.h"

namespace midi {
namespace {

// One entry of a device list: the driver that offers the device, its position among that driver's
// input or output names, and the full name. deviceHeld compares driver and name, not position, to
// tell whether the device is open already.
struct DeviceRef {
    Driver* driver;
    size_t index;
    std::string name;
};

// Declared ahead because the port structs below post notifications, while its body reads the Layer
// defined after them.
void post(HWND window, DWORD flags, UINT msg, WPARAM w, LPARAM l);

// Per thread, so failureReason reads only what this thread's own open or refused packet left.
// openPort and midiOutLongMsg clear it at their start.
thread_local std::string failure;

// An advisory lock per output, held from open to close and dropped by the kernel
// when the process dies: a second sender in another process finds the port
// busy, as a second program opening a MIDI OUT device does on Windows.
int lockOutput(const std::string& identity, bool& busy) {
    // Returns the descriptor that holds the lock, or -1. busy is true only when another open of
    // the same file holds it.
    busy = false;
    // No identity means no lock and no refusal: -1 with busy false.
    if (identity.empty()) return -1;
    uint64_t h = 1469598103934665603ull;  // FNV-1a: a file name of fixed length for any port name
    for (unsigned char c : identity) h = (h ^ c) * 1099511628211ull;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    char path[512];
    // Under XDG_RUNTIME_DIR when that is an absolute path, else /tmp. The hash prints as 16 hex
    // digits, so the path has the same length whatever the port is called.
    std::snprintf(path, sizeof path, "%s/parvolin-out-%016llx.lock", dir && dir[0] == '/' ? dir : "/tmp",
                  static_cast<unsigned long long>(h));
    // O_NOFOLLOW makes the open fail on a symbolic link, which lands in the unlocked case below.
    // O_CLOEXEC keeps the descriptor, and so the lock, out of programs started by exec.
    const int fd = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;  // nowhere to keep the lock: the port is not refused on a guess
    // LOCK_NB fails at once instead of waiting. On success the caller owns fd and closes it
    // through OutPort::unlock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // Any failure other than EWOULDBLOCK leaves busy false, so the open goes ahead without a lock.
    busy = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
}

// The receiving side of one open input. A driver thread calls receive, dropped and vanished, while
// the API functions queue and return buffers; every field is used under mu. Only SysEx bytes reach
// buffers: feed drops short messages and real-time bytes.
struct InPort final : InputSink {
    std::mutex mu;
    HMIDIIN handle = nullptr;
    HWND window = nullptr;
    DWORD flags = 0;
    DeviceRef device;
    std::unique_ptr<InputPort> driverPort;
    // Fixed ring: the recorder queues at most 256; nothing grows while recording.
    static constexpr size_t kQueue = 1024;
    // Ring of queued headers, oldest at head; the k-th queued is queue[(head + k) % kQueue]. With
    // head 1020 and count 6, the last one sits at index 1.
    std::array<MIDIHDR*, kQueue> queue{};
    size_t head = 0;
    size_t count = 0;
    bool started = false;
    // True from an F0 until its F7 or another status byte, across receive calls.
    bool inSysex = false;
    // SysEx bytes that came while every buffer was out wait here, in order, until
    // a buffer is queued: over a second at 1 MB/s. kCut marks a message that a
    // status byte ended (an F7 marks its own end). Only a full backlog drops.
    static constexpr size_t kBacklog = size_t{1} << 20;
    static constexpr uint8_t kCut = 0xFF;
    // Left uninitialised; only the backCount slots from backHead on are ever read.
    std::unique_ptr<uint8_t[]> backlog = std::make_unique_for_overwrite<uint8_t[]>(kBacklog);
    size_t backHead = 0;
    size_t backCount = 0;
    // Counts real bytes only; a kCut marker that finds no room is not counted.
    uint64_t lost = 0;
    std::string goneReason;  // the driver's words when the device went away

    // Caller holds mu and count > 0. It returns the oldest buffer with MHDR_DONE in place of
    // MHDR_INQUEUE and posts MM_MIM_LONGDATA with the header.
    void returnHead() {
        MIDIHDR* h = queue[head];
        head = (head + 1) % kQueue;
        --count;
        h->dwFlags = (h->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        post(window, flags, MM_MIM_LONGDATA, reinterpret_cast<WPARAM>(handle),
             reinterpret_cast<LPARAM>(h));
    }
    // An empty head stays queued, so ending a message never posts a buffer with no bytes in it.
    void returnPartHead() {
        if (count > 0 && queue[head]->dwBytesRecorded > 0) returnHead();
    }
    // Caller makes sure a buffer is queued. A full buffer goes back at once, so a message longer
    // than one buffer spans several: 300 bytes into 256-byte buffers come back as 256, then 44
    // ending in F7.
    void write(uint8_t b) {
        MIDIHDR* h = queue[head];
        if (h->dwBytesRecorded < h->dwBufferLength)
            h->lpData[h->dwBytesRecorded++] = static_cast<char>(b);
        if (h->dwBytesRecorded >= h->dwBufferLength || b == 0xF7) returnHead();
    }
    // When the backlog is full the byte is dropped and counted in lost.
    void hold(uint8_t b) {
        if (backCount == kBacklog) {
            if (b != kCut) ++lost;
            return;
        }
        backlog[(backHead + backCount) % kBacklog] = b;
        ++backCount;
    }
    // Only valid while backCount > 0; cut checks that first.
    uint8_t lastHeld() const { return backlog[(backHead + backCount - 1) % kBacklog]; }
    // Hands waiting bytes to the queued buffers, oldest first.
    void drain() {
        // Stops when bytes or buffers run out. A kCut returns the partly filled head at the same
        // point in the stream where the status byte had ended the message.
        while (backCount > 0 && count > 0) {
            const uint8_t b = backlog[backHead];
            backHead = (backHead + 1) % kBacklog;
            --backCount;
            if (b == kCut)
                returnPartHead();
            else
                write(b);
        }
    }
    void put(uint8_t b) {
        // While anything waits, new bytes wait behind it even if a buffer is queued, so the order
        // of bytes is kept.
        if (count == 0 || backCount > 0)
            hold(b);
        else
            write(b);
    }
    // A message ends here without its F7.
    void cut() {
        // With nothing waiting, the head goes back now if it holds bytes. Otherwise a marker
        // queues behind the waiting bytes, unless the last of them already ends a message.
        if (backCount == 0)
            returnPartHead();
        else if (lastHeld() != kCut && lastHeld() != 0xF7)
            hold(kCut);
    }
    // Example: F0 01 02 90 puts F0 01 02 in the head buffer, and 90 returns it with 3 bytes. An F7
    // outside a message is ignored. A second F0 inside a message ends the first one and starts
    // another.
    void feed(uint8_t b) {
        if (b >= 0xF8) return;  // real-time: never part of the SysEx stream
        if (b == 0xF0) {
            if (inSysex) cut();
            inSysex = true;
            put(b);
        } else if (b == 0xF7) {
            if (!inSysex) return;
            inSysex = false;
            put(b);
        } else if (b & 0x80) {
            if (inSysex) cut();  // any other status byte ends the SysEx
            inSysex = false;
        } else if (inSysex) {
            put(b);
        }
    }
    // Whatever still waits never reaches a buffer.
    void dropBacklog() {
        // Each real byte still waiting is counted in lost; markers are not.
        for (; backCount > 0; --backCount, backHead = (backHead + 1) % kBacklog)
            if (backlog[backHead] != kCut) ++lost;
    }
    // Bytes that come before midiInStart or after a stop are discarded without being counted.
    void receive(const uint8_t* data, size_t n) override {
        std::lock_guard lock(mu);
        if (!started) return;
        for (size_t i = 0; i < n; ++i) feed(data[i]);
    }
    // Drops the driver reports go into the same lost count that lostInputBytes returns.
    void dropped(size_t n) override {
        std::lock_guard lock(mu);
        lost += n;
    }
    // Told as a close the window did not ask for; after its own close the
    // window no longer knows the handle.
    void vanished(const std::string& reason) override {
        // Only the first reason is kept. The port stays registered, so the window must still close
        // it.
        std::lock_guard lock(mu);
        if (goneReason.empty()) goneReason = reason;
        if (handle != nullptr) post(window, flags, MM_MIM_CLOSE, reinterpret_cast<WPARAM>(handle), 0);
    }
    // Linear scan of the queued headers, used by midiInAddBuffer because dwFlags alone cannot be
    // relied on.
    bool holds(const MIDIHDR* h) const {
        for (size_t k = 0; k < count; ++k)
            if (queue[(head + k) % kQueue] == h) return true;
        return false;
    }
};

// The sending side of one open output: at most one long message in flight. token tags each send,
// so a late sent() for an earlier packet cannot complete a later one.
struct OutPort final : OutputSink {
    std::mutex mu;
    HMIDIOUT handle = nullptr;
    HWND window = nullptr;
    DWORD flags = 0;
    DeviceRef device;
    std::unique_ptr<OutputPort> driverPort;
    MIDIHDR* inFlight = nullptr;
    // Raised on each send, each finish and each failed send. Example: a send takes 5, midiOutReset
    // finishes it and sets 6, and a late sent(5) is then ignored.
    uint64_t token = 0;
    // Once set, midiOutLongMsg refuses every packet with MMSYSERR_NODRIVER.
    bool gone = false;
    bool cutShort = false;  // the packet last returned did not all go out
    // The epoch until the first packet is returned.
    std::chrono::steady_clock::time_point doneAt;
    std::string goneReason;
    // -1 when no lock file is held.
    int lockFd = -1;

    // The lock lasts as long as the port object, which ends when the last shared_ptr from the map
    // or from find goes away.
    ~OutPort() override { unlock(); }
    void unlock() {
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
    }
    // Caller holds mu and inFlight is set. The token moves on so no later sent() matches.
    void finish() {
        MIDIHDR* h = inFlight;
        inFlight = nullptr;
        ++token;
        h->dwFlags = (h->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        doneAt = std::chrono::steady_clock::now();
        post(window, flags, MM_MOM_DONE, reinterpret_cast<WPARAM>(handle),
             reinterpret_cast<LPARAM>(h));
    }
    void sent(uint64_t t) override {
        std::lock_guard lock(mu);
        // Called from a driver thread; a token that does not match is dropped.
        if (inFlight && t == token) finish();
    }
    // The packet in flight comes back cut short; the sender counts it refused.
    void vanished(const std::string& reason) override {
        std::lock_guard lock(mu);
        // Only the first vanish sets the reason and cuts a packet short.
        if (gone) return;
        gone = true;
        goneReason = reason;
        if (inFlight) {
            cutShort = true;
            finish();
        }
    }
};

// Registry shared by the whole process. ins and outs are the lists from the latest GetNumDevs
// call, and device ids index them. Handles are keys counted up from 0x100, so a closed handle does
// not come back in this process. poster is guarded by posterMu, not mu.
struct Layer {
    std::mutex mu;
    std::vector<Driver*> drivers;
    bool driversSet = false;
    std::vector<DeviceRef> ins, outs;
    MessagePoster poster;
    std::function<DWORD()> clock;
    uintptr_t nextHandle = 0x100;
    std::map<uintptr_t, std::shared_ptr<InPort>> inPorts;
    std::map<uintptr_t, std::shared_ptr<OutPort>> outPorts;

    std::vector<Driver*> activeDrivers() {
        // The default list is fetched once, on first use, unless setDrivers set one first.
        if (!driversSet) {
            drivers = defaultDrivers();
            driversSet = true;
        }
        return drivers;
    }
};

// Function-local static, built on first call.
Layer& layer() {
    static Layer l;
    return l;
}

// Guards only Layer::poster, so that post never needs Layer::mu.
std::mutex posterMu;

void post(HWND window, DWORD flags, UINT msg, WPARAM w, LPARAM l) {
    // Nothing is posted unless flags ask for CALLBACK_WINDOW and a window is set; closePortsOf
    // relies on a null window.
    if ((flags & CALLBACK_WINDOW) == 0 || window == nullptr) return;
    // The poster is copied under posterMu and called after the lock is released. Callers hold the
    // port's mu, so one port's notifications go out in the order it makes them.
    MessagePoster p;
    {
        std::lock_guard lock(posterMu);
        p = layer().poster;
    }
    if (p) p(window, msg, w, l);
}

template <typename Port, typename Handle>
std::shared_ptr<Port> find(std::map<uintptr_t, std::shared_ptr<Port>> Layer::*ports, Handle h) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    auto it = (L.*ports).find(reinterpret_cast<uintptr_t>(h));
    return it == (L.*ports).end() ? nullptr : it->second;
}

std::shared_ptr<InPort> findIn(HMIDIIN h) { return find(&Layer::inPorts, h); }
std::shared_ptr<OutPort> findOut(HMIDIOUT h) { return find(&Layer::outPorts, h); }

std::vector<DeviceRef> listAll(bool inputs) {
    // Device ids run through the drivers in order. With two inputs on the first driver and one on
    // the second, ids 0 and 1 are the first driver's and id 2 is the second driver's index 0.
    std::vector<DeviceRef> list;
    for (Driver* d : layer().activeDrivers()) {
        auto names = inputs ? d->inputNames() : d->outputNames();
        for (size_t i = 0; i < names.size(); ++i) list.push_back({d, i, names[i]});
    }
    return list;
}

// cb must cover the whole MIDIHDR.
bool headerOk(LPMIDIHDR h, UINT cb) { return h != nullptr && cb >= sizeof(MIDIHDR); }

template <typename Port>
bool deviceHeld(const std::map<uintptr_t, std::shared_ptr<Port>>& ports, const DeviceRef& d) {
    for (auto& [k, p] : ports)
        if (p->device.driver == d.driver && p->device.name == d.name) return true;
    return false;
}

// Opens device `id` of the latest list through its driver, registers the port
// under a new handle and posts the open notification.
template <typename Port, typename Handle, typename OpenFn>
MMRESULT openPort(Handle* out, UINT id, DWORD_PTR callback, DWORD flags, std::vector<DeviceRef> Layer::*devices,
                  std::map<uintptr_t, std::shared_ptr<Port>> Layer::*ports, UINT openMsg, OpenFn open) {
    // The id is checked against the list from the latest GetNumDevs call.
    if (out == nullptr) return MMSYSERR_INVALPARAM;
    failure.clear();
    Layer& L = layer();
    // Built before any lock is taken; it is registered only once the driver has opened it.
    auto port = std::make_shared<Port>();
    {
        std::lock_guard lock(L.mu);
        if (id >= (L.*devices).size()) return MMSYSERR_BADDEVICEID;
        port->device = (L.*devices)[id];
        // A device already open in this process is refused here, before its driver is asked.
        if (deviceHeld(L.*ports, port->device)) return MMSYSERR_ALLOCATED;
    }
    // The driver opens without Layer::mu held. Bytes it delivers now are discarded by receive,
    // because started is still false.
    MMRESULT r = open(*port);
    if (r != MMSYSERR_NOERROR) return r;
    // A driver that reports success without a port counts as a failed open.
    if (!port->driverPort) return MMSYSERR_ERROR;
    {
        std::lock_guard lock(L.mu);
        uintptr_t key = L.nextHandle++;
        {
            std::lock_guard portLock(port->mu);  // a driver thread may report already
            port->handle = reinterpret_cast<Handle>(key);
            port->window = reinterpret_cast<HWND>(callback);
            port->flags = flags;
        }
        (L.*ports)[key] = port;
    }
    *out = port->handle;
    // Posted under the port's lock, as every notification of this port is.
    std::lock_guard lock(port->mu);
    post(port->window, port->flags, openMsg, reinterpret_cast<WPARAM>(port->handle), 0);
    return MMSYSERR_NOERROR;
}

template <typename Port>
MMRESULT prepareHeader(const std::shared_ptr<Port>& p, LPMIDIHDR hdr, UINT cb) {
    // Only marks the header; it checks that a data pointer is set but not its length.
    if (!p) return MMSYSERR_INVALHANDLE;
    if (!headerOk(hdr, cb) || hdr->lpData == nullptr) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(p->mu);
    hdr->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

template <typename Port>
MMRESULT unprepareHeader(const std::shared_ptr<Port>& p, LPMIDIHDR hdr, UINT cb) {
    if (!p) return MMSYSERR_INVALHANDLE;
    if (!headerOk(hdr, cb)) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(p->mu);
    // A header still queued or in flight cannot be unprepared.
    if (hdr->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    hdr->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

}  // namespace

void setFailureReason(std::string reason) { failure = std::move(reason); }

std::string failureReason() { return failure; }

// Guarded by posterMu, the same lock post copies the poster under.
void setMessagePoster(MessagePoster poster) {
    std::lock_guard lock(posterMu);
    layer().poster = std::move(poster);
}

// Both lists are cleared, so no device id is valid until the next GetNumDevs call. Open ports keep
// their own DeviceRef.
void setDrivers(std::vector<Driver*> drivers) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    L.drivers = std::move(drivers);
    L.driversSet = true;
    L.ins.clear();
    L.outs.clear();
}

std::string inputDriverName(UINT device) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    // Empty for an id outside the latest list.
    return device < L.ins.size() ? L.ins[device].driver->name() : std::string();
}

std::string outputDriverName(UINT device) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    return device < L.outs.size() ? L.outs[device].driver->name() : std::string();
}

std::string inputFullName(UINT device) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    return device < L.ins.size() ? L.ins[device].name : std::string();
}

std::string outputFullName(UINT device) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    return device < L.outs.size() ? L.outs[device].name : std::string();
}

uint64_t lostInputBytes(HMIDIIN h) {
    auto p = findIn(h);
    // 0 for a handle that is not open.
    if (!p) return 0;
    std::lock_guard lock(p->mu);
    return p->lost;
}

uint32_t inputXruns(HMIDIIN h) {
    auto p = findIn(h);
    return p ? p->driverPort->xruns() : 0;
}

uint32_t outputXruns(HMIDIOUT h) {
    auto p = findOut(h);
    return p ? p->driverPort->xruns() : 0;
}

std::string inputGoneReason(HMIDIIN h) {
    auto p = findIn(h);
    if (!p) return {};
    std::lock_guard lock(p->mu);
    return p->goneReason;
}

bool inputOverran(HMIDIIN h) {
    auto p = findIn(h);
    return p && p->driverPort->overran();
}

bool outputCutShort(HMIDIOUT h) {
    auto p = findOut(h);
    if (!p) return false;
    std::lock_guard lock(p->mu);
    // When the packet was cut short, this thread's failure reason becomes the device's gone
    // reason.
    if (p->cutShort) failure = p->goneReason;
    return p->cutShort;
}

std::chrono::steady_clock::time_point outputDoneAt(HMIDIOUT h) {
    auto p = findOut(h);
    if (!p) return {};
    std::lock_guard lock(p->mu);
    return p->doneAt;
}

bool outputShared(HMIDIOUT h) {
    auto p = findOut(h);
    return p && p->driverPort->othersWriting();
}

int queuedInputBuffers(HMIDIIN h) {
    auto p = findIn(h);
    if (!p) return 0;
    std::lock_guard lock(p->mu);
    return static_cast<int>(p->count);
}

// A null function makes timeGetTime use systemMilliseconds again.
void setClock(std::function<DWORD()> clock) {
    std::lock_guard lock(layer().mu);
    layer().clock = std::move(clock);
}

DWORD systemMilliseconds() {
    using namespace std::chrono;
    // Steady-clock milliseconds cut to 32 bits, so the value wraps after about 49.7 days.
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void closePortsOf(HWND window) {
    // Handles are gathered under Layer::mu and closed after it is released, because the close
    // functions take that lock themselves.
    std::vector<HMIDIIN> ins;
    std::vector<HMIDIOUT> outs;
    {
        Layer& L = layer();
        std::lock_guard lock(L.mu);
        for (auto& [k, p] : L.inPorts)
            if (p->window == window) ins.push_back(p->handle);
        for (auto& [k, p] : L.outPorts)
            if (p->window == window) outs.push_back(p->handle);
    }
    for (HMIDIIN h : ins) {
        auto p = findIn(h);
        if (p) {
            std::lock_guard lock(p->mu);
            // The resets below return buffers and packets; with no window, their notifications and
            // the close notification go nowhere.
            p->window = nullptr;  // nothing more may reach the window
        }
        // Reset first: close refuses while buffers are queued.
        midiInReset(h);
        midiInClose(h);
    }
    for (HMIDIOUT h : outs) {
        auto p = findOut(h);
        if (p) {
            std::lock_guard lock(p->mu);
            p->window = nullptr;
        }
        // Reset first: close refuses while a packet is in flight.
        midiOutReset(h);
        midiOutClose(h);
    }
}

}  // namespace midi

using namespace midi;

DWORD timeGetTime() {
    // The clock is copied under the lock and called outside it.
    std::function<DWORD()> c;
    {
        std::lock_guard lock(layer().mu);
        c = layer().clock;
    }
    return c ? c() : systemMilliseconds();
}

UINT midiInGetNumDevs() {
    // Each call rebuilds the list. The drivers are asked outside the lock, and ids from earlier
    // calls then index the new list.
    auto list = listAll(true);
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    L.ins = std::move(list);
    return static_cast<UINT>(L.ins.size());
}

UINT midiOutGetNumDevs() {
    auto list = listAll(false);
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    L.outs = std::move(list);
    return static_cast<UINT>(L.outs.size());
}

MMRESULT midiInGetDevCapsA(UINT_PTR id, MIDIINCAPSA* caps, UINT cb) {
    if (caps == nullptr || cb < sizeof(MIDIINCAPSA)) return MMSYSERR_INVALPARAM;
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    if (id >= L.ins.size()) return MMSYSERR_BADDEVICEID;
    // Only the name is filled in; every other field stays zero. copyName cuts the name to fit the
    // field.
    std::memset(caps, 0, sizeof *caps);
    copyName(caps->szPname, sizeof caps->szPname, L.ins[id].name);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutGetDevCapsA(UINT_PTR id, MIDIOUTCAPSA* caps, UINT cb) {
    if (caps == nullptr || cb < sizeof(MIDIOUTCAPSA)) return MMSYSERR_INVALPARAM;
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    if (id >= L.outs.size()) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof *caps);
    copyName(caps->szPname, sizeof caps->szPname, L.outs[id].name);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(LPHMIDIIN out, UINT id, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    return openPort(out, id, callback, flags, &Layer::ins, &Layer::inPorts, MM_MIM_OPEN, [](InPort& p) {
        // The driver fills driverPort and reports to the port as its sink.
        return p.device.driver->openInput(p.device.index, p, p.driverPort);
    });
}

MMRESULT midiInPrepareHeader(HMIDIIN h, LPMIDIHDR hdr, UINT cb) { return prepareHeader(findIn(h), hdr, cb); }

MMRESULT midiInUnprepareHeader(HMIDIIN h, LPMIDIHDR hdr, UINT cb) { return unprepareHeader(findIn(h), hdr, cb); }

MMRESULT midiInAddBuffer(HMIDIIN h, LPMIDIHDR hdr, UINT cb) {
    auto p = findIn(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    // A buffer with no room for a byte is refused.
    if (!headerOk(hdr, cb) || hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(p->mu);
    if (!(hdr->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    // Flags can be cleared by whoever owns the header: the queue itself tells
    // whether it is still out, and no header is ever in it twice.
    if ((hdr->dwFlags & MHDR_INQUEUE) || p->holds(hdr)) return MIDIERR_STILLPLAYING;
    // MMSYSERR_NOMEM when all kQueue slots are taken.
    if (p->count == InPort::kQueue) return MMSYSERR_NOMEM;
    hdr->dwBytesRecorded = 0;
    hdr->dwFlags = (hdr->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    p->queue[(p->head + p->count) % InPort::kQueue] = hdr;
    ++p->count;
    // Waiting bytes move into the new buffer at once, and it can come straight back full or ended
    // by F7.
    p->drain();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN h) {
    auto p = findIn(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(p->mu);
        // Set before the driver starts, so its first bytes are not discarded.
        p->started = true;
    }
    p->driverPort->start();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN h) {
    auto p = findIn(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    // The driver stops first, so no receive can run after the state below is reset.
    p->driverPort->stop();
    std::lock_guard lock(p->mu);
    p->started = false;
    p->inSysex = false;
    // The partly filled buffer comes back; empty ones stay queued. Bytes still
    // waiting came before the stop and go on to the next buffers queued.
    if (p->backCount == 0) p->returnPartHead();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN h) {
    auto p = findIn(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    // The driver stops first, so no receive can add bytes while the queue empties.
    p->driverPort->stop();
    std::lock_guard lock(p->mu);
    p->started = false;
    p->inSysex = false;
    // Waiting bytes are counted lost, then every queued buffer comes back, empty ones too, each
    // with MM_MIM_LONGDATA.
    p->dropBacklog();
    while (p->count > 0) p->returnHead();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN h) {
    auto p = findIn(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(p->mu);
        // Refused while any buffer is queued; midiInReset returns them.
        if (p->count > 0) return MIDIERR_STILLPLAYING;
    }
    {
        Layer& L = layer();
        std::lock_guard lock(L.mu);
        // Removed before the driver port goes, so new lookups fail from here on.
        L.inPorts.erase(reinterpret_cast<uintptr_t>(h));
    }
    p->driverPort.reset();  // after this the driver calls receive() no more
    std::lock_guard lock(p->mu);
    p->started = false;
    post(p->window, p->flags, MM_MIM_CLOSE, reinterpret_cast<WPARAM>(h), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(LPHMIDIOUT out, UINT id, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    // The cross-process lock comes first. Busy refuses with a reason, while a lock that could not
    // be made lets the open go on unlocked.
    return openPort(out, id, callback, flags, &Layer::outs, &Layer::outPorts, MM_MOM_OPEN, [](OutPort& p) {
        bool busy = false;
        p.lockFd = lockOutput(p.device.driver->outputIdentity(p.device.index), busy);
        if (busy) {
            failure = "another Parvolin is sending to it";
            return MMSYSERR_ALLOCATED;
        }
        const MMRESULT r = p.device.driver->openOutput(p.device.index, p, p.driverPort);
        // A failed driver open gives the lock back at once.
        if (r != MMSYSERR_NOERROR) p.unlock();
        return r;
    });
}

MMRESULT midiOutPrepareHeader(HMIDIOUT h, LPMIDIHDR hdr, UINT cb) { return prepareHeader(findOut(h), hdr, cb); }

MMRESULT midiOutUnprepareHeader(HMIDIOUT h, LPMIDIHDR hdr, UINT cb) {
    return unprepareHeader(findOut(h), hdr, cb);
}

MMRESULT midiOutLongMsg(HMIDIOUT h, LPMIDIHDR hdr, UINT cb) {
    auto p = findOut(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    if (!headerOk(hdr, cb)) return MMSYSERR_INVALPARAM;
    failure.clear();
    uint64_t token;
    {
        std::lock_guard lock(p->mu);
        // One packet at a time: a second one while another is in flight, or a header already
        // queued, gets MIDIERR_NOTREADY.
        if (!(hdr->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
        if (p->inFlight || (hdr->dwFlags & MHDR_INQUEUE)) return MIDIERR_NOTREADY;
        // Cleared on each attempt, so outputCutShort speaks only of the packet last returned.
        p->cutShort = false;
        if (p->gone) {
            failure = p->goneReason;
            return MMSYSERR_NODRIVER;
        }
        hdr->dwFlags = (hdr->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        // The whole dwBufferLength is sent; dwBytesRecorded plays no part.
        p->inFlight = hdr;
        token = ++p->token;
    }
    // Unlocked: a driver may report the packet sent before send() returns.
    bool ok = p->driverPort->send(reinterpret_cast<const uint8_t*>(hdr->lpData),
                                  hdr->dwBufferLength, token);
    // The flight is undone only if it is still this send; a sent() or reset may have returned the
    // packet already.
    if (!ok) {
        std::lock_guard lock(p->mu);
        if (p->inFlight == hdr && p->token == token) {
            p->inFlight = nullptr;
            ++p->token;
            hdr->dwFlags &= ~MHDR_INQUEUE;
        }
        return MMSYSERR_NODRIVER;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT h) {
    auto p = findOut(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    // The driver resets first; then the packet in flight comes back with MM_MOM_DONE, and cutShort
    // is not set.
    p->driverPort->reset();
    std::lock_guard lock(p->mu);
    if (p->inFlight) p->finish();
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT h) {
    auto p = findOut(h);
    if (!p) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(p->mu);
        // Refused while a packet is in flight; midiOutReset returns it.
        if (p->inFlight) return MIDIERR_STILLPLAYING;
    }
    {
        Layer& L = layer();
        std::lock_guard lock(L.mu);
        L.outPorts.erase(reinterpret_cast<uintptr_t>(h));
    }
    p->driverPort.reset();
    std::lock_guard lock(p->mu);
    // The lock file is released only after the driver port is gone.
    p->unlock();
    post(p->window, p->flags, MM_MOM_CLOSE, reinterpret_cast<WPARAM>(h), 0);
    return MMSYSERR_NOERROR;
}
