#include "midi/drivers/JackDriver.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "midi/Utf8.h"

namespace midi {
namespace {

// Received bytes wait here for the pump thread: a second of a fast dump.
constexpr size_t kInRing = size_t{1} << 18;
// Room for the largest packet the program can hand over (1,000,000 bytes).
constexpr size_t kOutRing = size_t{1} << 20;
constexpr size_t kDoneRing = 64 * sizeof(uint64_t);
constexpr size_t kSlots = 8;
constexpr auto kCycleWaitLimit = std::chrono::seconds(1);

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<void*>::is_always_lock_free);

void silent(const char*) {}

struct PacketHeader {
    uint64_t token;
    uint64_t length;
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
    // process callback only
    bool busy = false;
    uint64_t token = 0;
    uint64_t left = 0;
    // normal threads
    InputSink* in = nullptr;
    OutputSink* out = nullptr;
    uint64_t lastToken = 0;
    uint64_t cancelled = UINT64_MAX;
    bool broken = false;

    ~Slot() {
        if (data) jack_ringbuffer_free(data);
        if (done) jack_ringbuffer_free(done);
    }
};

}  // namespace

struct JackDriver::Client {
    jack_client_t* jack = nullptr;
    std::array<std::atomic<Slot*>, kSlots> live{};  // what the process callback sees
    std::atomic<uint64_t> cycles{0};                // odd while a cycle runs
    std::atomic<bool> gone{false};                  // the server shut us down
    sem_t wake;
    std::atomic<bool> quit{false};
    std::thread pump;
    std::mutex mu;  // slots, sinks, lists
    std::vector<std::unique_ptr<Slot>> slots;
    // Slots the callback might still have held when they were closed; freed once
    // the client is deactivated.
    std::vector<std::unique_ptr<Slot>> retired;
    std::vector<std::string> ins, outs;  // full port names of the latest lists

    Client() { sem_init(&wake, 0, 0); }
    ~Client() {
        if (pump.joinable()) {
            quit = true;
            sem_post(&wake);
            pump.join();
        }
        if (jack) {
            if (!gone) jack_deactivate(jack);
            jack_client_close(jack);
        }
        sem_destroy(&wake);
    }

    // --- process thread: no locks, no allocation, no I/O ---

    static bool readIn(Slot& s, void* buf) {
        bool any = false;
        const uint32_t count = jack_midi_get_event_count(buf);
        for (uint32_t j = 0; j < count; ++j) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buf, j) != 0) continue;
            // An event that does not fit whole is lost whole, as in an overrun.
            if (jack_ringbuffer_write_space(s.data) < ev.size) continue;
            jack_ringbuffer_write(s.data, reinterpret_cast<const char*>(ev.buffer), ev.size);
            any = true;
        }
        return any;
    }

    static bool writeOut(Slot& s, void* buf) {
        jack_midi_clear_buffer(buf);
        if (s.closing.load(std::memory_order_acquire)) return false;
        if (s.flush.load(std::memory_order_acquire)) {
            jack_ringbuffer_read_advance(s.data, jack_ringbuffer_read_space(s.data));
            s.busy = false;
            s.left = 0;
            s.flush.store(false, std::memory_order_release);
        }
        bool any = false;
        for (;;) {
            if (!s.busy) {
                PacketHeader h;
                if (jack_ringbuffer_read_space(s.data) < sizeof h) break;
                jack_ringbuffer_read(s.data, reinterpret_cast<char*>(&h), sizeof h);
                s.busy = true;
                s.token = h.token;
                s.left = h.length;
            }
            // One event per packet; a packet larger than the buffer's room goes on
            // in the next cycles.
            while (s.left > 0) {
                size_t n = std::min<size_t>(s.left, jack_midi_max_event_size(buf));
                n = std::min(n, jack_ringbuffer_read_space(s.data));
                if (n == 0) break;
                jack_midi_data_t* dst = jack_midi_event_reserve(buf, 0, n);
                if (dst == nullptr) break;
                jack_ringbuffer_read(s.data, reinterpret_cast<char*>(dst), n);
                s.left -= n;
            }
            if (s.left > 0) break;
            jack_ringbuffer_write(s.done, reinterpret_cast<const char*>(&s.token), sizeof s.token);
            s.busy = false;
            any = true;
        }
        return any;
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* c = static_cast<Client*>(arg);
        c->cycles.fetch_add(1);
        bool any = false;
        for (auto& a : c->live) {
            Slot* s = a.load();
            if (s == nullptr) continue;
            void* buf = jack_port_get_buffer(s->port, frames);
            any |= s->output ? writeOut(*s, buf) : readIn(*s, buf);
        }
        c->cycles.fetch_add(1);
        if (any) sem_post(&c->wake);
        return 0;
    }

    static void shutdown(void* arg) {
        auto* c = static_cast<Client*>(arg);
        c->gone = true;
        sem_post(&c->wake);
    }

    // --- normal threads ---

    // Hands received bytes and finished packets on, away from the process thread.
    void pumpLoop() {
        std::array<char, 4096> chunk;
        while (!quit) {
            sem_wait(&wake);
            std::lock_guard lock(mu);
            for (auto& s : slots) {
                if (!s->output) {
                    size_t n;
                    while ((n = jack_ringbuffer_read(s->data, chunk.data(), chunk.size())) > 0)
                        if (s->in) s->in->receive(reinterpret_cast<const uint8_t*>(chunk.data()), n);
                } else {
                    uint64_t t;
                    while (jack_ringbuffer_read(s->done, reinterpret_cast<char*>(&t), sizeof t) == sizeof t)
                        if (s->out && t != s->cancelled) s->out->sent(t);
                }
            }
        }
    }

    // Waits until the process callback cannot be looking at a slot taken out of
    // `live`; false when no cycle came to an end in time.
    bool cycleDone() {
        const uint64_t at = cycles.load();
        if ((at & 1) == 0) return true;
        const auto until = std::chrono::steady_clock::now() + kCycleWaitLimit;
        while (cycles.load() == at) {
            if (std::chrono::steady_clock::now() > until) return false;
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

    // Makes our port, shows it to the process callback and connects it.
    MMRESULT open(bool output, const std::string& other, std::unique_ptr<Slot>& made) {
        if (gone) return MMSYSERR_NODRIVER;
        if (jack_port_by_name(jack, other.c_str()) == nullptr) return MMSYSERR_ERROR;
        auto s = std::make_unique<Slot>();
        s->output = output;
        s->data = jack_ringbuffer_create(output ? kOutRing : kInRing);
        if (output) s->done = jack_ringbuffer_create(kDoneRing);
        if (!s->data || (output && !s->done)) return MMSYSERR_NOMEM;
        jack_ringbuffer_mlock(s->data);
        if (s->done) jack_ringbuffer_mlock(s->done);
        s->port = registerPort(output ? "MIDI OUT" : "MIDI IN", output ? JackPortIsOutput : JackPortIsInput);
        if (!s->port) return MMSYSERR_ERROR;
        auto freeSlot = std::find_if(live.begin(), live.end(), [](auto& a) { return a.load() == nullptr; });
        if (freeSlot == live.end()) {
            jack_port_unregister(jack, s->port);
            return MMSYSERR_ERROR;
        }
        freeSlot->store(s.get());
        const char* ours = jack_port_name(s->port);
        int r = output ? jack_connect(jack, ours, other.c_str()) : jack_connect(jack, other.c_str(), ours);
        if (r != 0 && r != EEXIST) {
            freeSlot->store(nullptr);
            const bool safe = cycleDone();
            jack_port_unregister(jack, s->port);
            if (!safe) {
                std::lock_guard lock(mu);
                retired.push_back(std::move(s));
            }
            return MMSYSERR_ERROR;
        }
        made = std::move(s);
        return MMSYSERR_NOERROR;
    }

    // Waits for two whole cycles to run, so that a graph change made before the
    // call is in effect; false when the cycles stopped coming.
    bool twoCycles() {
        const uint64_t at = cycles.load();
        const uint64_t target = at + ((at & 1) ? 5 : 4);
        const auto until = std::chrono::steady_clock::now() + kCycleWaitLimit;
        while (cycles.load() < target && !gone) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

    void close(Slot* s) {
        // While the port is still connected the callback must go on clearing its
        // buffer: left alone, the buffer would hand the other side its last
        // event again in every cycle until the disconnection takes effect.
        s->closing.store(true);
        if (!gone) {
            jack_port_disconnect(jack, s->port);
            twoCycles();
        }
        for (auto& a : live)
            if (a.load() == s) a.store(nullptr);
        const bool safe = cycleDone();
        if (!gone) jack_port_unregister(jack, s->port);
        std::lock_guard lock(mu);
        auto it = std::find_if(slots.begin(), slots.end(), [&](auto& p) { return p.get() == s; });
        if (it == slots.end()) return;
        if (!safe) retired.push_back(std::move(*it));
        slots.erase(it);
    }
};

namespace {

class JackInPort final : public InputPort {
public:
    JackInPort(JackDriver::Client& c, Slot* s) : c_(c), s_(s) {}
    ~JackInPort() override { c_.close(s_); }

private:
    JackDriver::Client& c_;
    Slot* s_;
};

class JackOutPort final : public OutputPort {
public:
    JackOutPort(JackDriver::Client& c, Slot* s) : c_(c), s_(s) {}
    ~JackOutPort() override { c_.close(s_); }

    bool send(const uint8_t* data, size_t n, uint64_t token) override {
        if (c_.gone || s_->broken) return false;
        const PacketHeader h{token, n};
        if (jack_ringbuffer_write_space(s_->data) < sizeof h + n) return false;
        {
            std::lock_guard lock(c_.mu);
            s_->lastToken = token;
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
        return true;
    }

    void reset() override {
        {
            std::lock_guard lock(c_.mu);
            s_->cancelled = s_->lastToken;
        }
        if (c_.gone) return;
        s_->flush.store(true, std::memory_order_release);
        const auto until = std::chrono::steady_clock::now() + kCycleWaitLimit;
        while (s_->flush.load(std::memory_order_acquire) && !c_.gone) {
            if (std::chrono::steady_clock::now() > until) {
                s_->broken = true;  // the ring may still hold the old packet
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    JackDriver::Client& c_;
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

std::vector<std::string> displayNames(const std::vector<std::string>& full) {
    std::vector<std::string> names;
    for (auto& n : full) {
        char cut[MAXPNAMELEN];
        copyName(cut, sizeof cut, n);
        names.emplace_back(cut);
    }
    return names;
}

}  // namespace

JackDriver& JackDriver::instance() {
    static JackDriver d;
    return d;
}

JackDriver::~JackDriver() = default;

JackDriver::Client* JackDriver::client() {
    std::lock_guard lock(mu_);
    if (client_ && client_->gone) {
        {
            std::lock_guard slotLock(client_->mu);
            if (!client_->slots.empty()) return nullptr;  // still closing its ports
        }
        client_.reset();  // the server went away; see whether one is back
    }
    if (client_) return client_.get();
    // No server is an ordinary case: libjack's complaints stay off the terminal.
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    jack_status_t status;
    jack_client_t* jack = jack_client_open("Parvolin", JackNoStartServer, &status);
    if (!jack) return nullptr;
    auto c = std::make_unique<Client>();
    c->jack = jack;
    jack_set_process_callback(jack, &Client::process, c.get());
    jack_on_shutdown(jack, &Client::shutdown, c.get());
    if (jack_activate(jack) != 0) return nullptr;
    Client* raw = c.get();
    c->pump = std::thread([raw] { raw->pumpLoop(); });
    client_ = std::move(c);
    return client_.get();
}

void JackDriver::disconnect() {
    std::lock_guard lock(mu_);
    client_.reset();
}

std::vector<std::string> JackDriver::inputNames() {
    Client* c = client();
    if (!c) return {};
    auto full = portNames(c->jack, JackPortIsOutput);
    std::lock_guard lock(c->mu);
    c->ins = full;
    return displayNames(full);
}

std::vector<std::string> JackDriver::outputNames() {
    Client* c = client();
    if (!c) return {};
    auto full = portNames(c->jack, JackPortIsInput);
    std::lock_guard lock(c->mu);
    c->outs = full;
    return displayNames(full);
}

// Opens our port towards the peer at `index` of the latest list and hands its
// slot to the process callback.
static MMRESULT openSlot(JackDriver::Client* c, bool output, size_t index, InputSink* in, OutputSink* out, Slot*& slot) {
    if (!c) return MMSYSERR_NODRIVER;
    std::string peer;
    {
        std::lock_guard lock(c->mu);
        const auto& list = output ? c->outs : c->ins;
        if (index >= list.size()) return MMSYSERR_BADDEVICEID;
        peer = list[index];
    }
    std::unique_ptr<Slot> s;
    MMRESULT r = c->open(output, peer, s);
    if (r != MMSYSERR_NOERROR) return r;
    slot = s.get();
    std::lock_guard lock(c->mu);
    s->in = in;
    s->out = out;
    c->slots.push_back(std::move(s));
    return MMSYSERR_NOERROR;
}

MMRESULT JackDriver::openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) {
    Client* c = client();
    Slot* slot = nullptr;
    MMRESULT r = openSlot(c, false, index, &sink, nullptr, slot);
    if (r == MMSYSERR_NOERROR) port = std::make_unique<JackInPort>(*c, slot);
    return r;
}

MMRESULT JackDriver::openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) {
    Client* c = client();
    Slot* slot = nullptr;
    MMRESULT r = openSlot(c, true, index, nullptr, &sink, slot);
    if (r == MMSYSERR_NOERROR) port = std::make_unique<JackOutPort>(*c, slot);
    return r;
}

}  // namespace midi
