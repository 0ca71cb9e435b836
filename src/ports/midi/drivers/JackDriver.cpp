#include "midi/drivers/JackDriver.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/Utf8.h"

namespace midi {
namespace {

using Clock = std::chrono::steady_clock;

// Received bytes wait here for the pump thread: a second of a fast dump.
constexpr size_t kInRing = size_t{1} << 18;
// Room for the largest packet the program can hand over (1,000,000 bytes).
constexpr size_t kOutRing = size_t{1} << 20;
constexpr size_t kDoneRing = 64 * sizeof(uint64_t);
constexpr size_t kSlots = 8;
constexpr auto kCycleWaitLimit = std::chrono::seconds(1);
// The longest the caller waits for one call that needs the server's answer.
constexpr auto kServerLimit = std::chrono::seconds(3);
// Open ports and no cycle for this long: the server has stopped.
constexpr auto kStallLimit = std::chrono::seconds(2);
// A packet stamped a second or more ahead of a cycle (a frame count that
// jumped) goes out at once; less is a server whose cycles run late and catch up.
constexpr int32_t kMaxSecondsAhead = 1;
// A server whose latest cycle ran longer ago than this may have stopped: its
// packets are reported sent only once written.
constexpr jack_time_t kCyclingUsecs = 100'000;
// Cycles before an xrun report in which a port's data counts as touched by it.
constexpr uint64_t kXrunCycles = 8;
// What one cycle of an output port carries at most. PipeWire's libjack takes
// events into a buffer up to about 32 KB and then passes on none of the
// cycle's events once their bytes, each rounded up to 8 and with 16 more per
// event, pass 32,736; jackd2 passes whatever its buffer took. Half of that
// leaves room for other versions of the conversion.
constexpr size_t kCycleRoom = 16384;
constexpr size_t eventCost(size_t n) { return (n + 7) / 8 * 8 + 16; }
// The largest event that a cycle's room takes.
constexpr size_t kLargestEvent = kCycleRoom - 16;
// PipeWire 1.4 carries MIDI as UMP between clients: each event is
// converted on its own, six SysEx bytes to a 24-byte control of a 32 KB
// buffer, and a cycle past that loses all its events or crashes the reader.
// Half of it again.
constexpr size_t kUmpCycleRoom = 16384;
constexpr size_t umpCost(size_t n) { return (n + 5) / 6 * 24 + 8; }
// A process call this long after the one before came after missed cycles,
// whatever the server says: PipeWire gives no xrun report for a cycle it never
// ran. Shorter gaps are a busy machine's wake-ups.
constexpr jack_time_t kMissedGapUsecs = 50'000;

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<void*>::is_always_lock_free);

void silent(const char*) {}

// Whether a client of a server that died must still be closed to free what it
// holds. PipeWire's libjack keeps each client's threads and sockets until it is
// closed (2 threads and 12 descriptors per server restart), and its close
// talks to no server. jackd2's libjack ends them at the shutdown by itself,
// and a close there is unsafe: while the jackd is still exiting it may
// write to the closed socket and die of SIGPIPE, leaving its entry in the
// shared server registry, and once another client of this process has opened
// on a new server the close crashes inside libjack.
bool deadClientsNeedClosing() {
    static const bool pipeWire = [] {
        Dl_info where{};
        return dladdr(reinterpret_cast<void*>(&jack_client_open), &where) != 0 && where.dli_fname &&
               std::strstr(where.dli_fname, "pipewire") != nullptr;
    }();
    return pipeWire;
}

// The version of the PipeWire behind this process's libjack, as major * 100 +
// minor; 0 on jackd2.
int pipeWireVersion() {
    static const int version = [] {
        if (!deadClientsNeedClosing()) return 0;
        using Fn = const char* (*)();
        auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "pw_get_library_version"));
        int major = 0, minor = 0;
        if (fn == nullptr || std::sscanf(fn(), "%d.%d", &major, &minor) != 2) return 1;
        return major * 100 + minor;
    }();
    return version;
}

// Whether the server converts each of our events to UMP on its own, as
// PipeWire 1.4 does between JACK clients: an event that goes on with a SysEx
// of an earlier one is dropped unless it leads with F7 (which the conversion
// takes as "continued" and drops), and an F0 that ends an event is dropped.
// 1.6 passes the events unchanged again, and would pass such an F7 on.
bool umpEvents() {
    static const bool ump = pipeWireVersion() / 100 == 1 && pipeWireVersion() % 100 == 4;
    return ump;
}

// The data bytes that follow a status byte (other than F0's).
uint8_t dataBytes(uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
}

// What the latest failed connection to a server said, for the reason of an open.
std::atomic<int> lastStatus{0};

// A client of this process found its server stalled: leaving it waits for a
// server that may never answer, and the program's end does not wait for that.
std::atomic<bool> stallSeen{false};
// How long the end waits for such a leave: one that a resumed server answers.
constexpr auto kStalledLeaveWait = std::chrono::milliseconds(200);

std::string statusText(int status) {
    static const std::pair<int, const char*> bits[] = {
        {JackServerFailed, "cannot connect to the JACK server"},
        {JackServerError, "communication error with the JACK server"},
        {JackVersionError, "the JACK server speaks another protocol version"},
        {JackShmFailure, "cannot use JACK's shared memory"},
        {JackInitFailure, "the JACK client could not be set up"},
        {JackNameNotUnique, "the client name is taken"},
        {JackInvalidOption, "an option the JACK server does not know"},
        {JackNoSuchClient, "no such JACK client"},
        {JackLoadFailure, "the JACK client could not be loaded"},
    };
    std::string text;
    for (auto [bit, words] : bits)
        if (status & bit) text += (text.empty() ? "" : ", ") + std::string(words);
    return text.empty() ? "no JACK server answered" : text;
}

struct PacketHeader {
    uint64_t token;
    uint64_t length;
    jack_time_t handedOver;  // microseconds
    jack_nframes_t due;      // frame the packet goes out at
    bool early;              // reported sent at hand-over
};

// One open port, shared with the process callback. The callback owns the fields
// marked so; normal threads reach the rest under Client::mu.
struct Slot {
    jack_port_t* port = nullptr;
    bool output = false;
    jack_ringbuffer_t* data = nullptr;  // received bytes, or packets to send
    jack_ringbuffer_t* done = nullptr;  // tokens of packets whose last byte was written
    std::atomic<bool> flush{false};     // set by reset(), cleared by the callback
    std::atomic<bool> closing{false};   // the callback only clears the buffer now
    std::atomic<uint64_t> lost{0};      // received bytes the ring had no room for
    std::atomic<uint64_t> busyAt{0};    // Client::cycles when the port last carried data
    std::atomic<uint32_t> xruns{0};     // missed cycles around which it carried data
    std::atomic<uint32_t> missed{0};    // the same, found by the process callback itself
    std::atomic<bool> departed{false};  // the other side's port went away or was disconnected
    // process callback only
    bool busy = false;
    bool early = false;
    uint64_t token = 0;
    uint64_t left = 0;
    jack_nframes_t offset = 0;
    bool placedAny = false;
    jack_time_t lastHandedOver = 0;
    jack_nframes_t lastFrame = 0;  // where the latest packet went out
    bool inSysex = false;          // the bytes written so far end inside a SysEx
    uint8_t expect = 0;            // data bytes still due to the latest status
    std::array<uint8_t, 3> held{};  // the start of a message, for the next event
    uint8_t heldLen = 0;
    // normal threads
    InputSink* in = nullptr;
    OutputSink* out = nullptr;
    uint64_t lastToken = 0;
    bool lastEarly = false;
    bool sentSysex = false;  // the packets handed over so far end inside a SysEx
    uint8_t sentExpect = 0;  // data bytes still due to their latest status
    uint64_t lastDone = 0;
    uint64_t cancelled = UINT64_MAX;
    bool broken = false;
    std::string failure;  // why attaching it failed
    bool opened = false;       // open() has finished
    bool linked = false;       // connected, as made or as seen since
    bool departureTold = false;

    ~Slot() {
        if (data) jack_ringbuffer_free(data);
        if (done) jack_ringbuffer_free(done);
    }
};

}  // namespace

// The JACK calls that wait for the server's answer run here, one at a time, so
// that a server that stops answering costs the caller a time limit instead of
// a frozen window. A call the caller gave up on still runs to its end here.
class ServerCalls {
public:
    static std::shared_ptr<ServerCalls> start() {
        std::shared_ptr<ServerCalls> s(new ServerCalls);
        s->worker_ = std::thread([s] { s->loop(); });
        return s;
    }

    // False when `fn` had not finished within `limit`, or when an earlier call
    // is still waiting for the server (then `fn` is not run at all).
    bool call(std::function<void()> fn, Clock::duration limit) {
        std::unique_lock lock(mu_);
        if (late_ || quit_) return false;
        tasks_.push_back(std::move(fn));
        const uint64_t ticket = ++queued_;
        cv_.notify_all();
        if (cv_.wait_for(lock, limit, [&] { return finished_ >= ticket; })) return true;
        late_ = true;
        return false;
    }

    // Runs `fn` there without waiting; after stop() it is dropped.
    void post(std::function<void()> fn) {
        std::lock_guard lock(mu_);
        if (quit_) return;
        tasks_.push_back(std::move(fn));
        ++queued_;
        cv_.notify_all();
    }

    // Runs what is queued, then ends; a worker stuck on the server is left behind.
    void stop(Clock::duration limit) {
        std::unique_lock lock(mu_);
        quit_ = true;
        cv_.notify_all();
        const bool ended = cv_.wait_for(lock, limit, [&] { return exited_; });
        lock.unlock();
        if (ended)
            worker_.join();
        else
            worker_.detach();
    }

private:
    ServerCalls() = default;
    void loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
            if (tasks_.empty()) break;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            ++finished_;
            if (tasks_.empty()) late_ = false;
            cv_.notify_all();
        }
        exited_ = true;
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    uint64_t queued_ = 0;
    uint64_t finished_ = 0;
    bool late_ = false;
    bool quit_ = false;
    bool exited_ = false;
    std::thread worker_;
};

struct JackDriver::Client {
    std::shared_ptr<ServerCalls> calls;
    std::function<void()> onGone;  // lets the driver drop the client at once
    jack_client_t* jack = nullptr;
    std::array<std::atomic<Slot*>, kSlots> live{};  // what the process callback sees
    std::atomic<uint64_t> cycles{0};                // odd while a cycle runs
    std::atomic<int> inXrun{0};                     // xrun callbacks looking at `live`
    std::atomic<jack_nframes_t> period{0};
    jack_nframes_t rate = 0;
    std::atomic<jack_time_t> cycleAt{0};  // when the latest cycle ran, in microseconds
    std::atomic<bool> shutDown{false};  // the server closed us
    std::atomic<bool> abandoned{false};  // left with a server that stopped answering
    bool closed = false;                // left the server; under mu
    // process thread only
    jack_nframes_t lastStart = 0;
    jack_time_t lastWake = 0;
    std::atomic<bool> gone{false};      // shut down or stopped answering: no more server calls
    sem_t wake;
    std::atomic<bool> quit{false};
    std::thread pump;
    std::mutex mu;  // slots, sinks
    std::vector<std::unique_ptr<Slot>> slots;
    // Slots a callback or an unfinished server call might still use; freed with
    // the client, after it has left the server.
    std::vector<std::unique_ptr<Slot>> retired;

    Client() { sem_init(&wake, 0, 0); }
    ~Client() {
        if (pump.joinable()) {
            quit = true;
            sem_post(&wake);
            pump.join();
        }
        sem_destroy(&wake);
    }

    // Connects to the server; runs on the server-call thread. The client leaves
    // the server there too, once nobody holds it any more.
    static std::shared_ptr<Client> connect(const std::shared_ptr<ServerCalls>& calls) {
        // No server is an ordinary case: libjack's complaints stay off the terminal.
        jack_set_error_function(silent);
        jack_set_info_function(silent);
        jack_status_t status;
        jack_client_t* jack = jack_client_open("Parvolin", JackNoStartServer, &status);
        if (!jack) {
            lastStatus = status;
            return nullptr;
        }
        std::shared_ptr<Client> c(new Client, [calls](Client* p) {
            calls->post([p] {
                if (p->leave())
                    delete p;
                else
                    p->abandon();
            });
        });
        c->calls = calls;
        c->jack = jack;
        c->period = jack_get_buffer_size(jack);
        c->rate = jack_get_sample_rate(jack);
        jack_set_process_callback(jack, &Client::process, c.get());
        jack_set_xrun_callback(jack, &Client::xrun, c.get());
        jack_set_buffer_size_callback(jack, &Client::periodChanged, c.get());
        jack_on_shutdown(jack, &Client::shutdown, c.get());
        if (jack_activate(jack) != 0) {
            c->gone = true;
            return nullptr;
        }
        Client* raw = c.get();
        c->pump = std::thread([raw] { raw->pumpLoop(); });
        return c;
    }

    // False when the client stays with its server: then it must outlive us.
    bool leave() {
        {
            std::lock_guard lock(mu);
            if (closed) return true;
            closed = true;
        }
        if (shutDown && !deadClientsNeedClosing()) return true;
        // A server that stopped answering would never answer these either.
        // PipeWire's libjack (1.4, 1.6) waits for it without end, and the
        // process's exit then hangs in libpipewire's clean-up behind the
        // waiting thread. So the client stays, and if the server wakes up its
        // callbacks find nothing to do.
        if (gone && !shutDown) return false;
        jack_deactivate(jack);
        jack_client_close(jack);
        return true;
    }

    void abandon() {
        abandoned.store(true, std::memory_order_release);
        for (auto& a : live) a.store(nullptr);
        if (pump.joinable()) {
            quit = true;
            sem_post(&wake);
            pump.join();
        }
        // Kept on purpose, where the process can still reach it: its server
        // may wake up and call it.
        static auto* kept = new std::vector<Client*>;
        static auto* keptLock = new std::mutex;
        std::lock_guard lock(*keptLock);
        kept->push_back(this);
    }

    // --- process thread: no locks, no allocation, no I/O ---

    static bool readIn(Slot& s, void* buf) {
        const uint32_t count = jack_midi_get_event_count(buf);
        for (uint32_t j = 0; j < count; ++j) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buf, j) != 0) continue;
            // An event that does not fit whole is lost whole, and counted.
            if (jack_ringbuffer_write_space(s.data) < ev.size) {
                s.lost.fetch_add(ev.size, std::memory_order_relaxed);
                continue;
            }
            jack_ringbuffer_write(s.data, reinterpret_cast<const char*>(ev.buffer), ev.size);
        }
        return count > 0;
    }

    // Takes the next packet whose frame falls in this cycle (or is past).
    static bool startPacket(Slot& s, jack_nframes_t frames, jack_nframes_t start, jack_nframes_t rate) {
        PacketHeader h;
        if (jack_ringbuffer_peek(s.data, reinterpret_cast<char*>(&h), sizeof h) < sizeof h) {
            s.flush.store(false, std::memory_order_release);  // nothing left to take back
            return false;
        }
        const auto n = static_cast<int32_t>(frames);
        // The frame estimate at hand-over wavers with the server's wake-ups, and
        // a late server's frames fall behind the clock; the time between two
        // hand-overs does neither. A packet goes no sooner after the one before
        // than it was handed over after it.
        jack_nframes_t due = h.due;
        if (s.placedAny && h.handedOver - s.lastHandedOver < 1'000'000) {
            const auto after = static_cast<jack_nframes_t>((h.handedOver - s.lastHandedOver) * rate / 1'000'000);
            const auto later = static_cast<int32_t>(s.lastFrame + after - due);
            if (later > 0) due += static_cast<jack_nframes_t>(later);
        }
        const auto ahead = static_cast<int32_t>(due - start);
        const bool takenBack = s.flush.load(std::memory_order_acquire) && !h.early;
        if (!takenBack && ahead >= n && ahead < kMaxSecondsAhead * static_cast<int32_t>(rate)) return false;
        jack_ringbuffer_read_advance(s.data, sizeof h);
        s.busy = true;
        s.early = h.early;
        s.token = h.token;
        s.left = h.length;
        s.offset = ahead > 0 && ahead < n ? static_cast<jack_nframes_t>(ahead) : 0;
        s.placedAny = true;
        s.lastHandedOver = h.handedOver;
        s.lastFrame = start + s.offset;
        return true;
    }

    static void writeEvents(Slot& s, void* buf, size_t& room) {
        while (s.left > 0) {
            if (room < eventCost(1)) break;
            if (s.left <= kLargestEvent && eventCost(s.left) > room) break;
            size_t n = std::min<size_t>(s.left, (room - 16) / 8 * 8);
            n = std::min(n, jack_midi_max_event_size(buf));
            n = std::min(n, jack_ringbuffer_read_space(s.data));
            if (n == 0) break;
            jack_midi_data_t* dst = jack_midi_event_reserve(buf, s.offset, n);
            if (dst == nullptr) break;
            jack_ringbuffer_read(s.data, reinterpret_cast<char*>(dst), n);
            s.left -= n;
            room -= eventCost(n);
        }
    }

    // The packet in flight as events for a server that converts each to UMP
    // on its own (`umpEvents`): one message or piece of one an event, within
    // the cycle's UMP room; a SysEx continued from an earlier event led by F7;
    // a message whose status came without all of its data bytes held back
    // and led into the next event.
    static void writeUmp(Slot& s, void* buf, size_t& room, size_t& umpRoom) {
        constexpr size_t kLargest = (kUmpCycleRoom - umpCost(0)) / 24 * 6;
        std::array<uint8_t, kLargest> bytes;
        while (s.left > 0) {
            const size_t avail = std::min({static_cast<size_t>(s.left), jack_ringbuffer_read_space(s.data), kLargest});
            if (avail == 0) break;
            jack_ringbuffer_peek(s.data, reinterpret_cast<char*>(bytes.data()), avail);
            std::array<uint8_t, 4> lead{};
            size_t leadLen = s.heldLen;
            std::copy_n(s.held.begin(), s.heldLen, lead.begin());
            if (leadLen == 0 && s.inSysex && (bytes[0] < 0x80 || bytes[0] == 0xF7)) lead[leadLen++] = 0xF7;
            bool sysex = s.inSysex;
            uint8_t expect = s.expect;
            const size_t natural = messageEnd(bytes.data(), avail, leadLen > 0, sysex, expect);
            const size_t limit = std::min({(umpRoom - std::min(umpRoom, umpCost(0))) / 24 * 6,
                                           room < 16 ? 0 : (room - 16) / 8 * 8, kLargest, jack_midi_max_event_size(buf)});
            const size_t whole = leadLen + natural;
            // An event that an empty cycle takes whole waits for the next cycle rather than being cut.
            if (whole > limit && umpCost(whole) <= kUmpCycleRoom && whole <= kLargest) break;
            size_t take = natural;
            if (whole > limit) {
                if (limit <= leadLen + 1) break;
                take = limit - leadLen;
                sysex = s.inSysex;
                expect = s.expect;
                messageEnd(bytes.data(), take, leadLen > 0, sysex, expect);
            }
            if (take == 0 && leadLen == 0) break;
            size_t out = leadLen + take;
            // A status whose data is still to come, or an F0 alone, goes with the next bytes.
            const bool hold = out <= s.held.size() && ((!sysex && expect > 0) || (sysex && out == 1 && bytes[0] == 0xF0 &&
                                                                                   leadLen == 0)) && take > 0;
            if (!hold) {
                jack_midi_data_t* dst = jack_midi_event_reserve(buf, s.offset, out);
                if (dst == nullptr) break;
                std::copy_n(lead.begin(), leadLen, dst);
                std::copy_n(bytes.begin(), take, dst + leadLen);
                room -= eventCost(out);
                umpRoom -= umpCost(out);
                s.heldLen = 0;
            } else {
                std::copy_n(lead.begin(), leadLen, s.held.begin());
                std::copy_n(bytes.begin(), take, s.held.begin() + leadLen);
                s.heldLen = static_cast<uint8_t>(out);
            }
            jack_ringbuffer_read_advance(s.data, take);
            s.inSysex = sysex;
            s.expect = expect;
            s.left -= take;
        }
    }

    // How many of `len` bytes belong to the message that the event begun
    // (`begun`: it already holds bytes) goes on with; follows the SysEx and
    // the data bytes still due to a status.
    static size_t messageEnd(const uint8_t* b, size_t len, bool begun, bool& sysex, uint8_t& expect) {
        for (size_t i = 0; i < len; ++i) {
            const uint8_t c = b[i];
            const bool first = i == 0 && !begun;
            if (c >= 0xF8) return first ? 1 : i;  // a real-time byte stands alone
            if (c == 0xF7) {
                sysex = false;
                expect = 0;
                return i + 1;
            }
            if (c >= 0x80) {
                if (!first) return i;
                sysex = c == 0xF0;
                expect = dataBytes(c);
                if (expect == 0 && !sysex) return 1;
                continue;
            }
            if (!sysex && expect > 0 && --expect == 0) return i + 1;
        }
        return len;
    }

    static bool writeOut(Slot& s, void* buf, jack_nframes_t frames, jack_nframes_t start, jack_nframes_t rate) {
        if (s.closing.load(std::memory_order_acquire)) return false;
        bool any = false;
        size_t room = kCycleRoom;
        size_t umpRoom = kUmpCycleRoom;
        for (;;) {
            if (!s.busy && !startPacket(s, frames, start, rate)) break;
            // A reset takes back the packet in flight; those already reported
            // sent go out as promised.
            if (!s.early && s.flush.load(std::memory_order_acquire)) {
                jack_ringbuffer_read_advance(s.data, s.left);
                s.busy = false;
                s.left = 0;
                s.inSysex = false;
                s.expect = 0;
                s.heldLen = 0;
                s.flush.store(false, std::memory_order_release);
                continue;
            }
            // One event per packet at its frame. A packet that an empty cycle
            // takes whole waits for the next cycle rather than being cut; a
            // larger one fills this cycle's room and goes on in the next ones.
            if (umpEvents())
                writeUmp(s, buf, room, umpRoom);
            else
                writeEvents(s, buf, room);
            if (s.left > 0) {
                s.offset = 0;
                break;
            }
            if (!s.early) {
                jack_ringbuffer_write(s.done, reinterpret_cast<const char*>(&s.token), sizeof s.token);
                any = true;
            }
            s.busy = false;
        }
        return any;
    }

    // Cycles missed before this one: frames the server skipped, or a gap in
    // time no busy machine's wake-up explains.
    uint32_t missedBefore(jack_nframes_t frames, jack_nframes_t start) {
        const jack_time_t now = jack_get_time();
        uint32_t missedCycles = 0;
        if (lastWake != 0 && frames > 0) {
            const jack_nframes_t step = start - lastStart;
            if (step > frames && step < 60 * rate) missedCycles = std::max<uint32_t>(1, step / frames - 1);
            const jack_time_t gap = now - lastWake;
            const jack_time_t periodUsecs = std::max<jack_time_t>(1, jack_time_t{frames} * 1'000'000 / rate);
            if (gap >= kMissedGapUsecs && gap >= 3 * periodUsecs)
                missedCycles = std::max(missedCycles, static_cast<uint32_t>(gap / periodUsecs - 1));
        }
        lastWake = now;
        lastStart = start;
        return missedCycles;
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* c = static_cast<Client*>(arg);
        if (c->abandoned.load(std::memory_order_acquire)) return 0;
        c->cycles.fetch_add(1);
        const jack_nframes_t start = jack_last_frame_time(c->jack);
        const uint32_t missedCycles = c->missedBefore(frames, start);
        bool any = false;
        for (auto& a : c->live) {
            Slot* s = a.load();
            if (s == nullptr) continue;
            void* buf = jack_port_get_buffer(s->port, frames);
            bool carried;
            if (s->output) {
                jack_midi_clear_buffer(buf);
                any |= writeOut(*s, buf, frames, start, c->rate);
                carried = jack_midi_get_event_count(buf) > 0 || s->busy;
            } else {
                carried = readIn(*s, buf);
                any |= carried;
            }
            // Counted as an xrun report is: against a port that carried data around it.
            const uint64_t at = s->busyAt.load(std::memory_order_relaxed);
            if (missedCycles > 0 && (carried || (at != 0 && c->cycles.load() - at <= kXrunCycles * 2)))
                s->missed.fetch_add(missedCycles, std::memory_order_relaxed);
            if (carried) s->busyAt.store(c->cycles.load(), std::memory_order_relaxed);
        }
        c->cycleAt.store(jack_get_time(), std::memory_order_relaxed);
        c->cycles.fetch_add(1);
        if (any) sem_post(&c->wake);
        return 0;
    }

    // A missed cycle is counted against the ports that carried data around it:
    // one that came while a port was idle lost none of its bytes. (The report
    // reaches us a little after the cycle.)
    static int xrun(void* arg) {
        auto* c = static_cast<Client*>(arg);
        c->inXrun.fetch_add(1);
        const uint64_t now = c->cycles.load();
        for (auto& a : c->live) {
            Slot* s = a.load();
            if (s == nullptr) continue;
            const uint64_t at = s->busyAt.load(std::memory_order_relaxed);
            if (at != 0 && now - at <= kXrunCycles * 2) s->xruns.fetch_add(1);
        }
        c->inXrun.fetch_sub(1);
        return 0;
    }

    static int periodChanged(jack_nframes_t frames, void* arg) {
        static_cast<Client*>(arg)->period.store(frames);
        return 0;
    }

    static void shutdown(void* arg) {
        auto* c = static_cast<Client*>(arg);
        c->shutDown = true;
        c->gone = true;
        sem_post(&c->wake);
    }

    // --- normal threads ---

    // Hands received bytes and finished packets on, away from the process
    // thread, and notices a server that has stopped cycling.
    void pumpLoop() {
        std::array<char, 4096> chunk;
        uint64_t seen = cycles.load();
        auto moved = Clock::now();
        bool goneTold = false;
        while (!quit) {
            timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 200'000'000;
            if (until.tv_nsec >= 1'000'000'000) {
                until.tv_nsec -= 1'000'000'000;
                ++until.tv_sec;
            }
            sem_timedwait(&wake, &until);
            std::unique_lock lock(mu);
            if (const uint64_t now = cycles.load(); now != seen || slots.empty()) {
                seen = now;
                moved = Clock::now();
            } else if (!gone && Clock::now() - moved > kStallLimit) {
                gone = true;  // stalled: the ports end as if the server had gone
                stallSeen = true;
            }
            if (gone && onGone) {
                // Left at once, so that no other client of this process meets
                // the library still tied to a server that is no more.
                lock.unlock();
                onGone();
                lock.lock();
                onGone = nullptr;
            }
            for (auto& s : slots) {
                if (!s->output) {
                    if (const uint64_t n = s->lost.exchange(0); n > 0 && s->in) s->in->dropped(n);
                    size_t n;
                    while ((n = jack_ringbuffer_read(s->data, chunk.data(), chunk.size())) > 0)
                        if (s->in) s->in->receive(reinterpret_cast<const uint8_t*>(chunk.data()), n);
                } else {
                    uint64_t t;
                    while (jack_ringbuffer_read(s->done, reinterpret_cast<char*>(&t), sizeof t) == sizeof t) {
                        s->lastDone = t;
                        if (s->out && t != s->cancelled) s->out->sent(t);
                    }
                    // A packet waiting for cycles that no longer come fails.
                    if (gone && s->out && !s->lastEarly && s->lastToken != s->lastDone &&
                        s->lastToken != s->cancelled) {
                        s->lastDone = s->lastToken;
                        s->out->vanished(shutDown ? "the JACK server went away" : "the JACK server stopped answering");
                    }
                }
            }
            if (!gone && !closed) noticeDepartures();
            // Told here, after the last bytes, and not from the shutdown callback,
            // which may do next to nothing.
            if (gone && !goneTold) {
                goneTold = true;
                for (auto& s : slots)
                    if (s->in) s->in->vanished(shutDown ? "the JACK server went away" : "the JACK server stopped answering");
            }
        }
    }

    // The other side's port went away, or someone broke the connection: what
    // our port writes goes nowhere from now on, and it reads nothing more.
    // Under mu: a port that close() disconnects is marked closing first.
    void noticeDepartures() {
        for (auto& s : slots) {
            if (!s->opened || s->departureTold || s->closing.load()) continue;
            if (jack_port_connected(s->port) > 0) {
                s->linked = true;
                continue;
            }
            if (!s->linked) continue;
            s->departureTold = true;
            s->departed = true;
            if (s->in) s->in->vanished("the port it records from went away or was disconnected");
        }
    }

    // Runs a call that waits for the server; a server that does not answer in
    // time counts as stopped from then on.
    bool serverCall(std::function<void()> fn) {
        if (gone) return false;
        if (calls->call(std::move(fn), kServerLimit)) return true;
        gone = true;
        stallSeen = true;
        sem_post(&wake);
        return false;
    }

    // Waits until no callback can be looking at a slot taken out of `live`;
    // false when none came to an end in time.
    bool cycleDone() {
        const uint64_t at = cycles.load();
        const auto until = Clock::now() + kCycleWaitLimit;
        while ((at & 1) != 0 && cycles.load() == at) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        while (inXrun.load() > 0) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

    jack_port_t* registerPort(const char* base, unsigned long flags) {
        for (int i = 1; i <= static_cast<int>(kSlots); ++i) {
            std::string name = i == 1 ? std::string(base) : std::string(base) + " " + std::to_string(i);
            if (jack_port_t* p = jack_port_register(jack, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0)) return p;
        }
        return nullptr;
    }

    // Makes our port, shows it to the process callback and connects it; on the
    // server-call thread.
    MMRESULT attach(Slot* s, const std::string& other) {
        s->failure = "no such port";
        if (jack_port_by_name(jack, other.c_str()) == nullptr) return MMSYSERR_ERROR;
        s->failure = "the JACK server refused a port of ours";
        s->port = registerPort(s->output ? "MIDI OUT" : "MIDI IN", s->output ? JackPortIsOutput : JackPortIsInput);
        if (!s->port) return MMSYSERR_ERROR;
        auto freeSlot = std::find_if(live.begin(), live.end(), [](auto& a) { return a.load() == nullptr; });
        if (freeSlot == live.end()) {
            jack_port_unregister(jack, s->port);
            s->failure = "too many open ports";
            return MMSYSERR_ERROR;
        }
        freeSlot->store(s);
        const char* ours = jack_port_name(s->port);
        int r = s->output ? jack_connect(jack, ours, other.c_str()) : jack_connect(jack, other.c_str(), ours);
        if (r != 0 && r != EEXIST) {
            s->failure = "the JACK server refused the connection";
            freeSlot->store(nullptr);
            cycleDone();
            jack_port_unregister(jack, s->port);
            return MMSYSERR_ERROR;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT open(bool output, const std::string& other, Slot*& made) {
        if (gone) {
            setFailureReason("the JACK server went away");
            return MMSYSERR_NODRIVER;
        }
        auto owned = std::make_unique<Slot>();
        Slot* s = owned.get();
        s->output = output;
        s->data = jack_ringbuffer_create(output ? kOutRing : kInRing);
        if (output) s->done = jack_ringbuffer_create(kDoneRing);
        if (!s->data || (output && !s->done)) return MMSYSERR_NOMEM;
        jack_ringbuffer_mlock(s->data);
        if (s->done) jack_ringbuffer_mlock(s->done);
        {
            std::lock_guard lock(mu);
            slots.push_back(std::move(owned));
        }
        auto result = std::make_shared<MMRESULT>(MMSYSERR_ERROR);
        // The call may outlive this function: it reaches only the client and the
        // slot, which stay until the client has left the server.
        const bool answered = serverCall([this, s, other, result] { *result = attach(s, other); });
        // The connection is in effect once two cycles have run: the first bytes
        // sent or received then cannot miss it.
        if (answered && *result == MMSYSERR_NOERROR) twoCycles();
        std::lock_guard lock(mu);
        if (answered && *result == MMSYSERR_NOERROR) {
            s->opened = true;
            s->linked = true;  // connected by attach()
            made = s;
            return MMSYSERR_NOERROR;
        }
        setFailureReason(answered ? s->failure : "the JACK server did not answer");
        auto it = std::find_if(slots.begin(), slots.end(), [&](auto& p) { return p.get() == s; });
        if (!answered) retired.push_back(std::move(*it));
        slots.erase(it);
        return MMSYSERR_ERROR;
    }

    // Waits for two whole cycles to run, so that a graph change made before the
    // call is in effect; false when the cycles stopped coming.
    bool twoCycles() {
        const uint64_t at = cycles.load();
        const uint64_t target = at + ((at & 1) ? 5 : 4);
        const auto until = Clock::now() + kCycleWaitLimit;
        while (cycles.load() < target && !gone) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

    // Packets already reported sent leave before the port does.
    void letOut(Slot* s) {
        const auto until = Clock::now() + 2 * kCycleWaitLimit;
        while (jack_ringbuffer_read_space(s->data) > 0 && !gone && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    void close(Slot* s) {
        // The last events written reach a client that reads this port ahead of
        // us in the graph (one that also feeds us, as an instrument answering
        // a request does) only in the cycle after: the port stays until then.
        if (s->output) {
            letOut(s);
            twoCycles();
        }
        // While the port is still connected the callback must go on clearing its
        // buffer: left alone, the buffer would hand the other side its last
        // event again in every cycle until the disconnection takes effect.
        {
            std::lock_guard lock(mu);
            s->closing.store(true);
        }
        jack_client_t* j = jack;
        jack_port_t* port = s->port;
        if (serverCall([j, port] { jack_port_disconnect(j, port); })) twoCycles();
        for (auto& a : live)
            if (a.load() == s) a.store(nullptr);
        const bool safe = cycleDone();
        serverCall([j, port] { jack_port_unregister(j, port); });
        std::lock_guard lock(mu);
        auto it = std::find_if(slots.begin(), slots.end(), [&](auto& p) { return p.get() == s; });
        if (it == slots.end()) return;
        if (!safe || gone) retired.push_back(std::move(*it));
        slots.erase(it);
    }
};

namespace {

using ClientRef = std::shared_ptr<JackDriver::Client>;

class JackInPort final : public InputPort {
public:
    JackInPort(ClientRef c, Slot* s) : c_(std::move(c)), s_(s) {}
    ~JackInPort() override { c_->close(s_); }
    uint32_t xruns() const override { return std::max(s_->xruns.load(), s_->missed.load()); }

private:
    ClientRef c_;
    Slot* s_;
};

class JackOutPort final : public OutputPort {
public:
    JackOutPort(ClientRef c, Slot* s) : c_(std::move(c)), s_(s) {}
    ~JackOutPort() override { c_->close(s_); }
    uint32_t xruns() const override { return std::max(s_->xruns.load(), s_->missed.load()); }

    // Another client's port connected to the one we send to.
    bool othersWriting() override {
        auto others = std::make_shared<std::atomic<bool>>(false);
        jack_client_t* j = c_->jack;
        jack_port_t* mine = s_->port;
        c_->serverCall([j, mine, others] {
            const char** peers = jack_port_get_all_connections(j, mine);
            for (const char** p = peers; p && *p; ++p) {
                jack_port_t* peer = jack_port_by_name(j, *p);
                if (!peer) continue;
                const char** writers = jack_port_get_all_connections(j, peer);
                for (const char** w = writers; w && *w; ++w)
                    if (std::strcmp(*w, jack_port_name(mine)) != 0) *others = true;
                jack_free(writers);
            }
            jack_free(peers);
        });
        return *others;
    }

    bool send(const uint8_t* data, size_t n, uint64_t token) override {
        JackDriver::Client& c = *c_;
        // Placed one period after the hand-over, so that it always falls in a
        // cycle still to come and the gaps between packets are the gaps
        // between hand-overs. While the server cycles, a packet that goes out
        // whole in the next cycle, with what waits before it, is as good as
        // sent now: it is reported at once, and the sender's pause starts when
        // the packet's own time does. Any other is reported once written, so
        // that a fast sender waits for the cycles.
        if (umpEvents() && !carried(data, n)) {
            setFailureReason("PipeWire " + std::to_string(pipeWireVersion() / 100) + "." +
                             std::to_string(pipeWireVersion() % 100) +
                             " drops MIDI bytes that are not part of a whole message");
            return false;
        }
        const jack_time_t now = jack_get_time();
        const bool cycling = now - c.cycleAt.load(std::memory_order_relaxed) < kCyclingUsecs;
        const size_t waiting = jack_ringbuffer_read_space(s_->data);
        const bool early = cycling && (umpEvents() ? umpCost(n + waiting) <= kUmpCycleRoom / 2
                                                   : eventCost(n) + waiting <= kCycleRoom / 2);
        PacketHeader h{token, n, now, 0, early};
        {
            std::lock_guard lock(c.mu);
            if (c.gone) {
                setFailureReason(c.shutDown ? "the JACK server went away" : "the JACK server stopped answering");
                return false;
            }
            if (c.closed || s_->broken) return false;
            // Looked at here too, not only on the pump's round: a peer that left
            // during the pause before this packet must not have it counted.
            if (s_->departed || jack_port_connected(s_->port) == 0) {
                s_->departed = true;
                setFailureReason("the port it sends to went away or was disconnected");
                return false;
            }
            if (jack_ringbuffer_write_space(s_->data) < sizeof h + n) return false;
            h.due = jack_frame_time(c.jack) + c.period.load();
            s_->lastToken = token;
            s_->lastEarly = early;
        }
        // Header and bytes become visible to the callback together.
        jack_ringbuffer_data_t vec[2];
        jack_ringbuffer_get_write_vector(s_->data, vec);
        auto put = [&](const void* src, size_t len, size_t at) {
            const auto* p = static_cast<const char*>(src);
            for (size_t done = 0; done < len;) {
                const size_t pos = at + done;
                const size_t seg = pos < vec[0].len ? 0 : 1;
                const size_t off = seg == 0 ? pos : pos - vec[0].len;
                const size_t take = std::min(len - done, vec[seg].len - off);
                std::memcpy(vec[seg].buf + off, p + done, take);
                done += take;
            }
        };
        put(&h, sizeof h, 0);
        put(data, n, sizeof h);
        jack_ringbuffer_write_advance(s_->data, sizeof h + n);
        if (early) {
            OutputSink* out;
            {
                std::lock_guard lock(c.mu);
                out = s_->out;
            }
            if (out) out->sent(token);
        }
        return true;
    }

    // Whether 1.4's conversion carries every byte: each data byte belongs to
    // a SysEx or to the status before it (running status does not count), and
    // an F7 ends a SysEx.
    bool carried(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = data[i];
            if (b >= 0xF8) continue;
            if (b == 0xF7) {
                if (!s_->sentSysex) return false;
                s_->sentSysex = false;
            } else if (b >= 0x80) {
                s_->sentSysex = b == 0xF0;
                s_->sentExpect = dataBytes(b);
            } else if (!s_->sentSysex) {
                if (s_->sentExpect == 0) return false;
                --s_->sentExpect;
            }
        }
        return true;
    }

    void reset() override {
        JackDriver::Client& c = *c_;
        {
            std::lock_guard lock(c.mu);
            s_->cancelled = s_->lastToken;
            s_->sentSysex = false;
            s_->sentExpect = 0;
        }
        if (c.gone) return;
        s_->flush.store(true, std::memory_order_release);
        const auto until = Clock::now() + kCycleWaitLimit;
        while (s_->flush.load(std::memory_order_acquire) && !c.gone) {
            if (Clock::now() > until) {
                s_->broken = true;  // the ring may still hold the old packet
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    ClientRef c_;
    Slot* s_;
};

std::vector<std::string> portNames(jack_client_t* jack, unsigned long direction) {
    std::vector<std::string> names;
    auto take = [&](unsigned long flags) {
        const char** list = jack_get_ports(jack, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (!list) return;
        for (const char** p = list; *p; ++p) {
            jack_port_t* port = jack_port_by_name(jack, *p);
            if (!port || jack_port_is_mine(jack, port)) continue;
            if (std::find(names.begin(), names.end(), *p) == names.end()) names.emplace_back(*p);
        }
        jack_free(list);
    };
    take(direction | JackPortIsPhysical);  // the interfaces first
    take(direction);
    return names;
}

}  // namespace

JackDriver& JackDriver::instance() {
    static JackDriver d;
    return d;
}

JackDriver::JackDriver() : calls_(ServerCalls::start()) {}

JackDriver::~JackDriver() {
    {
        std::lock_guard lock(mu_);
        client_.reset();
    }
    calls_->stop(stallSeen ? Clock::duration(kStalledLeaveWait) : Clock::duration(kServerLimit));
}

std::shared_ptr<JackDriver::Client> JackDriver::client() {
    std::lock_guard lock(mu_);
    // A client whose server went away stays with its open ports until they
    // close; a new one looks for a server that is back.
    if (client_ && client_->gone) client_.reset();
    if (client_) return client_;
    auto made = std::make_shared<std::shared_ptr<Client>>();
    auto calls = calls_;
    if (!calls_->call([made, calls] { *made = Client::connect(calls); }, kServerLimit)) return nullptr;
    client_ = std::move(*made);
    if (client_) {
        Client* raw = client_.get();
        std::lock_guard clientLock(raw->mu);
        raw->onGone = [this, raw] {
            // Never waits: the lock may be held by an open waiting on the server.
            std::unique_lock driverLock(mu_, std::try_to_lock);
            if (driverLock && client_.get() == raw) client_.reset();
        };
    }
    return client_;
}

void JackDriver::disconnect() {
    {
        std::lock_guard lock(mu_);
        client_.reset();
    }
    calls_->call([] {}, kServerLimit);  // until the client has left
}

std::vector<std::string> JackDriver::names(bool inputs) {
    auto c = client();
    auto full = std::make_shared<std::vector<std::string>>();
    if (c) {
        jack_client_t* j = c->jack;
        if (!c->serverCall([j, full, inputs] { *full = portNames(j, inputs ? JackPortIsOutput : JackPortIsInput); }))
            full = std::make_shared<std::vector<std::string>>();
    }
    std::lock_guard lock(mu_);
    (inputs ? ins_ : outs_) = *full;
    return *full;
}

std::vector<std::string> JackDriver::inputNames() { return names(true); }

std::vector<std::string> JackDriver::outputNames() { return names(false); }

// Opens our port towards the peer at `index` of the latest list.
MMRESULT JackDriver::open(bool output, size_t index, InputSink* in, OutputSink* out,
                          std::unique_ptr<InputPort>* inPort, std::unique_ptr<OutputPort>* outPort) {
    std::string peer;
    {
        std::lock_guard lock(mu_);
        const auto& list = output ? outs_ : ins_;
        if (index >= list.size()) return MMSYSERR_BADDEVICEID;
        peer = list[index];
    }
    auto c = client();
    if (!c) {
        setFailureReason(statusText(lastStatus));
        return MMSYSERR_NODRIVER;
    }
    Slot* slot = nullptr;
    MMRESULT r = c->open(output, peer, slot);
    if (r != MMSYSERR_NOERROR) return r;
    {
        std::lock_guard lock(c->mu);
        slot->in = in;
        slot->out = out;
    }
    if (output)
        *outPort = std::make_unique<JackOutPort>(c, slot);
    else
        *inPort = std::make_unique<JackInPort>(c, slot);
    return MMSYSERR_NOERROR;
}

std::string JackDriver::outputIdentity(size_t index) {
    std::lock_guard lock(mu_);
    if (index >= outs_.size()) return {};
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    return std::string("JACK ") + (server && *server ? server : "default") + " " + outs_[index];
}

MMRESULT JackDriver::openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) {
    return open(false, index, &sink, nullptr, &port, nullptr);
}

MMRESULT JackDriver::openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) {
    return open(true, index, nullptr, &sink, nullptr, &port);
}

}  // namespace midi
