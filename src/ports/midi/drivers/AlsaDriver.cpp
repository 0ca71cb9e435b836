#include "midi/drivers/AlsaDriver.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "midi/drivers/AlsaChunks.h"

namespace midi {

using alsa::PortEntry;
using Clock = std::chrono::steady_clock;

namespace {

// The kernel's upper limit for a client's input pool; the default 200 cells hold
// fewer than twenty 256-byte chunks.
constexpr size_t kInputPool = 2000;
constexpr size_t kInputBufferBytes = 65536;
// Events taken per hold of the lock, so that closing a port is never kept waiting.
constexpr int kReadBatch = 256;
// How long a piece may find no room before the packet is given up.
constexpr auto kNoRoomLimit = std::chrono::seconds(2);
// A raw MIDI drain shorter than its driver's own 50 ms wait, and how long the
// last bytes of a packet may take to leave.
constexpr auto kQuickDrain = std::chrono::milliseconds(40);
constexpr auto kDrainLimit = std::chrono::seconds(10);
// The largest raw MIDI input buffer the kernel grants.
constexpr size_t kRawInputBuffer = 1024 * 1024;

void silent(const char*, int, const char*, int, const char*, ...) {}
// For one thread: a raw MIDI device unplugged fails every later call, and the
// library would print each failure that our own reports already tell.
void quiet(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

// The library's header declares it outside its C linkage block.
extern "C" snd_local_error_handler_t alsaErrorSetLocal(snd_local_error_handler_t func) __asm__("snd_lib_error_set_local");

namespace {

const char* const kPortGone = "the port was closed";
const char* const kClientGone = "the program that owned the port ended";
const char* const kUnsubscribed = "the connection to the port was removed";

struct Route {
    InputSink* sink;
    alsa::SysexJoiner joiner;
    std::atomic<bool> overran{false};
};

bool same(const snd_seq_addr_t& a, int client, int port) { return a.client == client && a.port == port; }

// A figure the kernel shows of a hardware port's raw MIDI device, or -1.
long rawMidiFigure(const PortEntry& p, const char* stream, const char* key) {
    const std::string file = alsa::rawMidiProcFile(p);
    if (file.empty()) return -1;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return in ? alsa::rawMidiFigure(text.str(), p, stream, key) : -1;
}

}  // namespace

// A run's port of ours and the peer it is connected with; the reader tells it
// once when the peer or the connection goes away.
struct AlsaDriver::Watch {
    virtual ~Watch() = default;
    virtual void departed(const char* reason) = 0;
    int ours = -1;
    alsa::PortEntry peer;
    bool sending = false;
    bool told = false;
};

struct AlsaDriver::Client {
    snd_seq_t* seq = nullptr;
    int id = -1;
    std::mutex mu;  // every call on seq, the routes and the lists
    std::map<int, Route*> routes;  // our input port -> where its bytes go
    std::map<int, Watch*> watches;  // our port of a run -> its peer
    int announce = -1;  // our port that hears the system's client and port news
    std::string failure;  // why the sequencer could not be opened
    std::vector<PortEntry> ins, outs;  // the latest lists, opened by index
    int rawKeys = -1;  // watches of raw MIDI ports have no port of ours: their keys count down
    snd_midi_event_t* decoder = nullptr;
    int wake = -1;
    std::atomic<bool> quit{false};
    std::thread reader;
    std::mutex holdMu;
    std::condition_variable holdCv;
    bool held = false;

    ~Client() {
        if (reader.joinable()) {
            {
                std::lock_guard lock(holdMu);
                quit = true;
            }
            holdCv.notify_all();
            uint64_t one = 1;
            [[maybe_unused]] auto w = ::write(wake, &one, sizeof one);
            reader.join();
        }
        if (wake >= 0) ::close(wake);
        if (decoder) snd_midi_event_free(decoder);
        if (seq) snd_seq_close(seq);
    }

    std::vector<PortEntry> scan() {
        std::vector<PortEntry> all;
        snd_seq_client_info_t* ci;
        snd_seq_port_info_t* pi;
        snd_seq_client_info_alloca(&ci);
        snd_seq_port_info_alloca(&pi);
        snd_seq_client_info_set_client(ci, -1);
        while (snd_seq_query_next_client(seq, ci) >= 0) {
            const int client = snd_seq_client_info_get_client(ci);
            snd_seq_port_info_set_client(pi, client);
            snd_seq_port_info_set_port(pi, -1);
            while (snd_seq_query_next_port(seq, pi) >= 0) {
                PortEntry e;
                e.client = client;
                e.port = snd_seq_port_info_get_port(pi);
                e.capability = snd_seq_port_info_get_capability(pi);
                e.type = snd_seq_port_info_get_type(pi);
                e.card = snd_seq_client_info_get_card(ci);
                e.clientName = snd_seq_client_info_get_name(ci);
                e.portName = snd_seq_port_info_get_name(pi);
                all.push_back(std::move(e));
            }
        }
        return all;
    }

    bool exists(const PortEntry& p) {
        snd_seq_port_info_t* pi;
        snd_seq_port_info_alloca(&pi);
        return snd_seq_get_any_port_info(seq, p.client, p.port, pi) == 0;
    }

    // What became of a peer: its program ended, its port closed, or nothing.
    const char* whyGone(const PortEntry& p) {
        snd_seq_client_info_t* ci;
        snd_seq_client_info_alloca(&ci);
        if (snd_seq_get_any_client_info(seq, p.client, ci) < 0) return kClientGone;
        return exists(p) ? nullptr : kPortGone;
    }

    bool connected(int ours, const PortEntry& to) { return linked(id, ours, to.client, to.port); }

    bool linked(int fromClient, int fromPort, int toClient, int toPort) {
        snd_seq_port_subscribe_t* sub;
        snd_seq_port_subscribe_alloca(&sub);
        const snd_seq_addr_t from{static_cast<unsigned char>(fromClient), static_cast<unsigned char>(fromPort)};
        const snd_seq_addr_t dest{static_cast<unsigned char>(toClient), static_cast<unsigned char>(toPort)};
        snd_seq_port_subscribe_set_sender(sub, &from);
        snd_seq_port_subscribe_set_dest(sub, &dest);
        return snd_seq_get_port_subscription(seq, sub) == 0;
    }

    void depart(Watch& w, const char* reason) {
        if (w.told) return;
        w.told = true;
        w.departed(reason);
    }

    // The system's news of a client or port that left, or of a connection
    // removed: a run that used it ends. The news may be older than the run (a
    // port number used again at once), so what it says is checked first.
    void announced(const snd_seq_event_t* ev) {
        for (auto& [ours, w] : watches) {
            const PortEntry& p = w->peer;
            switch (ev->type) {
                case SND_SEQ_EVENT_CLIENT_EXIT:
                case SND_SEQ_EVENT_PORT_EXIT:
                    if (ev->data.addr.client == p.client) {
                        if (const char* why = whyGone(p)) depart(*w, why);
                    }
                    break;
                case SND_SEQ_EVENT_PORT_UNSUBSCRIBED: {
                    const snd_seq_connect_t& c = ev->data.connect;
                    const bool ourLink = w->sending ? same(c.sender, id, ours) && same(c.dest, p.client, p.port)
                                                   : same(c.sender, p.client, p.port) && same(c.dest, id, ours);
                    const bool still = w->sending ? linked(id, ours, p.client, p.port) : linked(p.client, p.port, id, ours);
                    // A closing peer drops its connections first: say why it did.
                    if (ourLink && !still) {
                        const char* why = whyGone(p);
                        depart(*w, why ? why : kUnsubscribed);
                    }
                    break;
                }
                default: break;
            }
        }
    }

    void deliver(const snd_seq_event_t* ev) {
        if (ev->dest.port == announce) {
            announced(ev);
            return;
        }
        auto it = routes.find(ev->dest.port);
        if (it == routes.end()) return;
        Route& r = *it->second;
        if (ev->type == SND_SEQ_EVENT_SYSEX) {
            if ((ev->flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE) return;
            const auto* d = static_cast<const uint8_t*>(ev->data.ext.ptr);
            auto span = r.joiner.sysexEvent(d, ev->data.ext.len);
            if (span.length > 0) r.sink->receive(d + span.offset, span.length);
            return;
        }
        // Short messages go in too: on the wire their status byte ends an open
        // SysEx, and the layer drops them itself. Real-time bytes leave it whole.
        unsigned char bytes[16];
        long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
        if (n <= 0) return;
        r.joiner.otherEvent(bytes, static_cast<size_t>(n));
        r.sink->receive(bytes, static_cast<size_t>(n));
    }

    // Returns true when the library may still hold events that poll cannot see.
    bool readSome() {
        std::lock_guard lock(mu);
        for (int i = 0; i < kReadBatch; ++i) {
            snd_seq_event_t* ev = nullptr;
            int r = snd_seq_event_input(seq, &ev);
            if (r == -ENOSPC) {
                overran();
                continue;
            }
            if (r < 0 || ev == nullptr) return false;
            deliver(ev);
        }
        return snd_seq_event_input_pending(seq, 0) > 0;
    }

    // The kernel's buffer for us overflowed and it dropped everything it held,
    // news of departures included: every input has lost bytes nobody counted,
    // and the peers are looked up again.
    void overran() {
        for (auto& [port, r] : routes) r->overran = true;
        for (auto& [ours, w] : watches)
            if (const char* why = whyGone(w->peer)) depart(*w, why);
    }

    void readLoop() {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mu);
            int n = snd_seq_poll_descriptors_count(seq, POLLIN);
            fds.resize(static_cast<size_t>(n) + 1);
            snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(n), POLLIN);
        }
        fds.back() = {wake, POLLIN, 0};
        bool more = false;
        while (!quit) {
            {
                std::unique_lock lock(holdMu);
                holdCv.wait(lock, [&] { return !held || quit; });
            }
            if (!more) {
                int r = ::poll(fds.data(), fds.size(), -1);
                if (r < 0 && errno != EINTR) return;
                if (quit) return;
                if (fds.back().revents & POLLIN) {
                    uint64_t v;
                    [[maybe_unused]] auto rd = ::read(wake, &v, sizeof v);
                }
            }
            more = readSome();
        }
    }
};

namespace {

class AlsaInPort final : public InputPort, AlsaDriver::Watch {
public:
    AlsaInPort(AlsaDriver::Client& c, int port, PortEntry source, InputSink& sink) : c_(c), route_{&sink, {}, {}} {
        ours = port;
        peer = std::move(source);
        c_.routes[ours] = &route_;
        c_.watches[ours] = this;
        overrunsAtOpen_ = kernelOverruns();
    }
    ~AlsaInPort() override {
        std::lock_guard lock(c_.mu);
        c_.routes.erase(ours);
        c_.watches.erase(ours);
        snd_seq_disconnect_from(c_.seq, ours, peer.client, peer.port);
        snd_seq_delete_simple_port(c_.seq, ours);
    }
    // A hardware port's raw MIDI input, which the kernel fills for the
    // sequencer, drops what does not fit when the bytes come faster than the
    // kernel hands them on (a USB device sending at full speed): its count of
    // bytes dropped tells a loss that reached no event of ours.
    bool overran() const override { return route_.overran || kernelOverruns() > overrunsAtOpen_; }

private:
    long kernelOverruns() const { return alsa::rawMidiName(peer).empty() ? -1 : rawMidiFigure(peer, "Input", "Overruns"); }
    long overrunsAtOpen_ = -1;

    // Comes after the source's last bytes: the kernel queues both for us in order.
    void departed(const char* reason) override { route_.sink->vanished(reason); }

    AlsaDriver::Client& c_;
    Route route_;
};

// Packets go out on a worker thread of their own: pieces are paced for a DIN wire
// and the kernel may ask us to wait, neither of which may stall the window.
class AlsaOutPort final : public OutputPort, AlsaDriver::Watch {
public:
    AlsaOutPort(AlsaDriver::Client& c, int port, PortEntry dest, OutputSink& sink)
        : c_(c), port_(port), dest_(dest), sink_(sink), paced_(alsa::wirePaced(dest_.type)) {
        ours = port;
        peer = std::move(dest);
        sending = true;
        c_.watches[ours] = this;
        worker_ = std::thread([this] { work(); });
    }
    ~AlsaOutPort() override {
        {
            std::lock_guard lock(c_.mu);
            c_.watches.erase(ours);
        }
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        worker_.join();
        std::lock_guard lock(c_.mu);
        snd_seq_drop_output(c_.seq);
        snd_seq_disconnect_to(c_.seq, port_, dest_.client, dest_.port);
        snd_seq_delete_simple_port(c_.seq, port_);
    }

    bool send(const uint8_t* data, size_t n, uint64_t token) override {
        {
            std::lock_guard lock(c_.mu);
            // Gone, and the news not read yet.
            if (const char* why = c_.whyGone(dest_)) {
                setFailureReason(why);
                return false;
            }
            if (!c_.connected(port_, dest_)) {
                setFailureReason(kUnsubscribed);
                return false;
            }
        }
        bool now;
        {
            std::lock_guard lock(mu_);
            if (!gone_.empty()) {
                setFailureReason(gone_);
                return false;
            }
            token_ = token;
            // A port that takes bytes as fast as they come, with no packet on
            // its way: the pieces go to the kernel from here, without waiting
            // for the worker to wake (on a slow machine a wake-up each way
            // added milliseconds to the pauses between packets).
            now = !paced_ && !busy_ && !pending_;
            if (now)
                busy_ = true;
            else
                hand(data, n);
        }
        if (!now) {
            cv_.notify_all();
            return true;
        }
        size_t at = 0;
        int r = 0;
        for (size_t i = 0; i < alsa::pieceCount(n); ++i) {
            size_t offset, length;
            alsa::piece(n, i, offset, length);
            r = outputNow(data + offset, length);
            if (r < 0) break;
            at = offset + length;
        }
        bool handed = false;
        {
            std::lock_guard lock(mu_);
            busy_ = false;
            if (r < 0 && r != -EAGAIN && r != -ENOMEM) {
                if (gone_.empty()) gone_ = snd_strerror(r);
                setFailureReason(gone_);
                return false;  // part may have gone: not counted, as a packet cut short is not
            }
            if (at < n) {
                hand(data + at, n - at);  // no room now: the worker waits for it
                handed = true;
            } else if (!stopped(token)) {
                sink_.sent(token);
            }
        }
        if (handed) cv_.notify_all();
        tellGone();
        return true;
    }

    void reset() override {
        {
            std::lock_guard lock(mu_);
            cancelled_ = token_;
            pending_ = false;
        }
        cv_.notify_all();
    }

    // Other senders subscribed to the destination: their events reach it
    // between our pieces.
    bool othersWriting() override {
        std::lock_guard lock(c_.mu);
        snd_seq_query_subscribe_t* q;
        snd_seq_query_subscribe_alloca(&q);
        snd_seq_addr_t root{static_cast<unsigned char>(dest_.client), static_cast<unsigned char>(dest_.port)};
        snd_seq_query_subscribe_set_root(q, &root);
        snd_seq_query_subscribe_set_type(q, SND_SEQ_QUERY_SUBS_WRITE);
        for (int i = 0;; ++i) {
            snd_seq_query_subscribe_set_index(q, i);
            if (snd_seq_query_port_subscribers(c_.seq, q) < 0) return false;
            const snd_seq_addr_t* a = snd_seq_query_subscribe_get_addr(q);
            if (!same(*a, c_.id, port_)) return true;
        }
    }

private:
    bool stopped(uint64_t token) const { return quit_ || cancelled_ == token || !gone_.empty(); }

    // Runs on the reader with the client's lock held.
    void departed(const char* reason) override {
        {
            std::lock_guard lock(mu_);
            if (gone_.empty()) gone_ = reason;
        }
        cv_.notify_all();
        tellGone();
    }

    // Told once, when no packet is on its way: one cut short gets no sent().
    void tellGone() {
        std::lock_guard lock(mu_);
        if (gone_.empty() || goneTold_ || busy_) return;
        goneTold_ = true;
        sink_.vanished(gone_);
    }

    // Under mu_.
    void hand(const uint8_t* data, size_t n) {
        next_.assign(data, data + n);
        pending_ = true;
    }

    snd_seq_event_t pieceEvent(const uint8_t* data, size_t n) const {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port_);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(n), const_cast<uint8_t*>(data));
        return ev;
    }

    // One piece straight to the kernel: all of it, or nothing and -EAGAIN.
    int outputNow(const uint8_t* data, size_t n) {
        snd_seq_event_t ev = pieceEvent(data, n);
        std::lock_guard lock(c_.mu);
        const int r = snd_seq_event_output_direct(c_.seq, &ev);
        return r < 0 ? r : 0;
    }

    // Waits until `until` unless the packet is abandoned first.
    bool waitUntil(Clock::time_point until, uint64_t token) {
        std::unique_lock lock(mu_);
        cv_.wait_until(lock, until, [&] { return stopped(token); });
        return !stopped(token);
    }

    // Hands one piece to the kernel; false when it would not take it in time.
    bool output(const uint8_t* data, size_t n, uint64_t token) {
        snd_seq_event_t ev = pieceEvent(data, n);
        const auto giveUp = Clock::now() + kNoRoomLimit;
        bool queued = false;
        for (;;) {
            int r;
            {
                std::lock_guard lock(c_.mu);
                r = 0;
                if (!queued) {
                    r = snd_seq_event_output(c_.seq, &ev);
                    queued = r >= 0;
                }
                if (queued) r = snd_seq_drain_output(c_.seq);
                if (r == 0) return true;
                if (r < 0 && r != -EAGAIN && r != -ENOMEM) {
                    snd_seq_drop_output(c_.seq);
                    fail(snd_strerror(r));
                    return false;
                }
            }
            const bool late = Clock::now() > giveUp;
            if (late || !waitUntil(Clock::now() + std::chrono::milliseconds(1), token)) {
                std::lock_guard lock(c_.mu);
                snd_seq_drop_output(c_.seq);
                if (late) fail("the port took no data for 2 seconds");
                return false;
            }
        }
    }

    void transmit(const std::vector<uint8_t>& bytes, uint64_t token) {
        const auto start = Clock::now();
        const size_t n = bytes.size();
        for (size_t i = 0; i < alsa::pieceCount(n); ++i) {
            size_t offset, length;
            alsa::piece(n, i, offset, length);
            if (paced_) {
                auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
                auto wait = alsa::pieceWaitMicros(offset, static_cast<uint64_t>(elapsed.count()), length);
                if (wait > 0 && !waitUntil(Clock::now() + std::chrono::microseconds(wait), token)) return;
            }
            {
                std::lock_guard lock(mu_);
                if (stopped(token)) return;
            }
            if (!output(bytes.data() + offset, length, token)) return;
        }
        if (paced_) waitUntil(start + std::chrono::microseconds(alsa::wireMicros(n)), token);
    }

    void work() {
        std::vector<uint8_t> bytes;
        for (;;) {
            uint64_t token;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return quit_ || pending_; });
                if (quit_) return;
                bytes.swap(next_);
                token = token_;
                pending_ = false;
                busy_ = true;
            }
            transmit(bytes, token);
            {
                std::lock_guard lock(mu_);
                busy_ = false;
                // Reported under our lock, so that after reset() no report can follow.
                if (!stopped(token)) sink_.sent(token);
            }
            tellGone();
        }
    }

    // A piece the kernel would not take: what follows would not arrive whole
    // either, so the port counts as gone.
    void fail(const char* reason) {
        std::lock_guard lock(mu_);
        if (gone_.empty()) gone_ = reason;
    }

    AlsaDriver::Client& c_;
    int port_;
    PortEntry dest_;
    OutputSink& sink_;
    const bool paced_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<uint8_t> next_;
    uint64_t token_ = 0;
    uint64_t cancelled_ = UINT64_MAX;
    bool pending_ = false;
    bool busy_ = false;  // a packet is being handed over
    bool quit_ = false;
    std::string gone_;  // why the port can send no more
    bool goneTold_ = false;
    std::thread worker_;
};

// A hardware port written through its raw MIDI device, as a plain raw MIDI
// writer does. The kernel's bridge from the sequencer to such a port drops a
// whole event when the device's buffer lacks room, and only its log says so;
// a raw MIDI write instead waits until the device takes the bytes (a USB
// device holds them back until its wire is free), so no setting can lose a
// byte and none is held below the device's own speed.
class AlsaRawOutPort final : public OutputPort, AlsaDriver::Watch {
public:
    AlsaRawOutPort(AlsaDriver::Client& c, int key, snd_rawmidi_t* raw, PortEntry dest, OutputSink& sink)
        : c_(c), raw_(raw), sink_(sink) {
        ours = key;
        peer = std::move(dest);
        sending = true;
        c_.watches[ours] = this;
        snd_rawmidi_params_t* params;
        snd_rawmidi_params_alloca(&params);
        if (snd_rawmidi_params_current(raw_, params) == 0) bufferSize_ = snd_rawmidi_params_get_buffer_size(params);
        worker_ = std::thread([this] { work(); });
    }
    ~AlsaRawOutPort() override {
        {
            std::lock_guard lock(c_.mu);
            c_.watches.erase(ours);
        }
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        worker_.join();
        const auto before = alsaErrorSetLocal(quiet);
        snd_rawmidi_drop(raw_);
        snd_rawmidi_close(raw_);
        alsaErrorSetLocal(before);
    }

    bool send(const uint8_t* data, size_t n, uint64_t token) override {
        {
            std::lock_guard lock(c_.mu);
            if (const char* why = c_.whyGone(peer)) {
                setFailureReason(why);
                return false;
            }
        }
        {
            std::lock_guard lock(mu_);
            if (!gone_.empty()) {
                setFailureReason(gone_);
                return false;
            }
            token_ = token;
            next_.assign(data, data + n);
            pending_ = true;
        }
        cv_.notify_all();
        return true;
    }

    // What was written and not yet taken is dropped, as a stop means.
    void reset() override {
        {
            std::lock_guard lock(mu_);
            cancelled_ = token_;
            pending_ = false;
        }
        cv_.notify_all();
    }

private:
    bool stopped(uint64_t token) const { return quit_ || cancelled_ == token || !gone_.empty(); }

    // Runs on the reader with the client's lock held.
    void departed(const char* reason) override {
        {
            std::lock_guard lock(mu_);
            if (gone_.empty()) gone_ = reason;
        }
        cv_.notify_all();
        tellGone();
    }

    void tellGone() {
        std::lock_guard lock(mu_);
        if (gone_.empty() || goneTold_ || busy_) return;
        goneTold_ = true;
        sink_.vanished(gone_);
    }

    void fail(const std::string& reason) {
        std::lock_guard lock(mu_);
        if (gone_.empty()) gone_ = reason;
    }

    // A short wait between looks at the device; false once the packet is abandoned.
    bool pause(uint64_t token) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopped(token); });
        return !stopped(token);
    }

    // Writes the packet and waits until the device has taken all of it, so
    // that the pause after it starts when the bytes have left; false when it
    // was abandoned or the device took nothing for too long.
    bool transmit(const std::vector<uint8_t>& bytes, uint64_t token) {
        auto moved = Clock::now();
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t w = snd_rawmidi_write(raw_, bytes.data() + at, bytes.size() - at);
            if (w > 0) {
                at += static_cast<size_t>(w);
                moved = Clock::now();
                continue;
            }
            if (w < 0 && w != -EAGAIN) {
                fail(snd_strerror(static_cast<int>(w)));
                return false;
            }
            if (Clock::now() - moved > kNoRoomLimit) {
                fail("the port took no data for 2 seconds");
                return false;
            }
            if (!pause(token)) return false;
        }
        snd_rawmidi_status_t* status;
        snd_rawmidi_status_alloca(&status);
        size_t left = SIZE_MAX;
        for (;;) {
            const int r = snd_rawmidi_status(raw_, status);
            if (r < 0) {
                fail(snd_strerror(r));
                return false;
            }
            const size_t avail = snd_rawmidi_status_get_avail(status);
            if (avail >= bufferSize_) break;
            if (bufferSize_ - avail < left) {
                left = bufferSize_ - avail;
                moved = Clock::now();
            } else if (Clock::now() - moved > kNoRoomLimit) {
                fail("the port took no data for 2 seconds");
                return false;
            }
            if (!pause(token)) return false;
        }
        // The device's driver may still hold the last bytes in USB transfers,
        // and its drain waits for them only 50 ms at a time: a drain that
        // returns sooner found them all taken.
        const auto drainFrom = Clock::now();
        for (;;) {
            const auto t = Clock::now();
            const int r = snd_rawmidi_drain(raw_);
            if (r < 0) {
                fail(snd_strerror(r));
                return false;
            }
            if (Clock::now() - t < kQuickDrain) break;
            if (Clock::now() - drainFrom > kDrainLimit) {
                fail("the port did not take the last bytes in 10 seconds");
                return false;
            }
            if (!pause(token)) return false;
        }
        // An unplugged device's drain returns at once.
        const int r = snd_rawmidi_status(raw_, status);
        if (r < 0) {
            fail(snd_strerror(r));
            return false;
        }
        return true;
    }

    void work() {
        alsaErrorSetLocal(quiet);
        std::vector<uint8_t> bytes;
        for (;;) {
            uint64_t token;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return quit_ || pending_; });
                if (quit_) return;
                bytes.swap(next_);
                token = token_;
                pending_ = false;
                busy_ = true;
            }
            const bool whole = transmit(bytes, token);
            if (!whole) snd_rawmidi_drop(raw_);
            {
                std::lock_guard lock(mu_);
                busy_ = false;
                if (whole && !stopped(token)) sink_.sent(token);
            }
            tellGone();
        }
    }

    AlsaDriver::Client& c_;
    snd_rawmidi_t* raw_;
    OutputSink& sink_;
    size_t bufferSize_ = 4096;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<uint8_t> next_;
    uint64_t token_ = 0;
    uint64_t cancelled_ = UINT64_MAX;
    bool pending_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::string gone_;
    bool goneTold_ = false;
    std::thread worker_;
};

// A hardware port read through its raw MIDI device, with a buffer the size
// the kernel allows. Through the sequencer the kernel reads it into 4 KB, and
// a USB device sending as fast as USB carries overflows that long before the
// sequencer hands the bytes on. What the kernel still drops it counts, and the
// count is told as lost bytes.
class AlsaRawInPort final : public InputPort, AlsaDriver::Watch {
public:
    AlsaRawInPort(AlsaDriver::Client& c, int key, snd_rawmidi_t* raw, PortEntry source, InputSink& sink)
        : c_(c), raw_(raw), sink_(sink) {
        ours = key;
        peer = std::move(source);
        c_.watches[ours] = this;
        snd_rawmidi_params_t* params;
        snd_rawmidi_params_alloca(&params);
        if (snd_rawmidi_params_current(raw_, params) == 0) {
            snd_rawmidi_params_set_buffer_size(raw_, params, kRawInputBuffer);
            snd_rawmidi_params(raw_, params);
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        reader_ = std::thread([this] { read(); });
    }
    ~AlsaRawInPort() override {
        {
            std::lock_guard lock(c_.mu);
            c_.watches.erase(ours);
        }
        quit_ = true;
        uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(wake_, &one, sizeof one);
        reader_.join();
        ::close(wake_);
        const auto before = alsaErrorSetLocal(quiet);
        snd_rawmidi_close(raw_);
        alsaErrorSetLocal(before);
    }

private:
    // Runs on the sequencer's reader with the client's lock held; the reader
    // of the device tells it once its last bytes are in.
    void departed(const char*) override {
        gone_ = true;
        uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(wake_, &one, sizeof one);
    }

    void read() {
        alsaErrorSetLocal(quiet);
        const int n = snd_rawmidi_poll_descriptors_count(raw_);
        std::vector<pollfd> fds(static_cast<size_t>(n) + 1);
        snd_rawmidi_poll_descriptors(raw_, fds.data(), static_cast<unsigned>(n));
        fds.back() = {wake_, POLLIN, 0};
        std::vector<uint8_t> buf(65536);
        snd_rawmidi_status_t* status;
        snd_rawmidi_status_alloca(&status);
        while (!quit_) {
            ssize_t r = snd_rawmidi_read(raw_, buf.data(), buf.size());
            if (r > 0) {
                sink_.receive(buf.data(), static_cast<size_t>(r));
                if (snd_rawmidi_status(raw_, status) == 0) {
                    const size_t lost = snd_rawmidi_status_get_xruns(status);
                    if (lost > 0) sink_.dropped(lost);
                }
                continue;
            }
            if (r != -EAGAIN || gone_) {
                // Unplugged, or its client gone: nothing more will come.
                if (!quit_) sink_.vanished(r < 0 && r != -EAGAIN ? snd_strerror(static_cast<int>(r)) : kPortGone);
                return;
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds.back().revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] auto rd = ::read(wake_, &v, sizeof v);
            }
        }
    }

    AlsaDriver::Client& c_;
    snd_rawmidi_t* raw_;
    InputSink& sink_;
    int wake_ = -1;
    std::atomic<bool> quit_{false};
    std::atomic<bool> gone_{false};
    std::thread reader_;
};

MMRESULT openFailure(int err) {
    setFailureReason(snd_strerror(err));
    return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_ERROR;
}

}  // namespace

AlsaDriver& AlsaDriver::instance() {
    static AlsaDriver d;
    return d;
}

AlsaDriver::~AlsaDriver() = default;

AlsaDriver::Client* AlsaDriver::client() {
    std::lock_guard lock(openMu_);
    if (client_) return client_.get();
    // Without /dev/snd/seq the library would print its complaint; an absent
    // sequencer is an ordinary case here.
    snd_lib_error_set_handler(silent);
    snd_seq_t* seq = nullptr;
    int r = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (r < 0) {
        failure_ = snd_strerror(r);
        return nullptr;
    }
    auto c = std::make_unique<Client>();
    c->seq = seq;
    snd_seq_set_client_name(seq, "Parvolin");
    c->id = snd_seq_client_id(seq);
    snd_seq_set_client_pool_input(seq, kInputPool);
    snd_seq_set_input_buffer_size(seq, kInputBufferBytes);
    c->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->id < 0 || c->wake < 0 || snd_midi_event_new(16, &c->decoder) < 0) {
        failure_ = "the sequencer client could not be set up";
        return nullptr;
    }
    // Clients and ports that leave, and connections removed, are told here.
    // Without them a send still finds a closed port before each packet.
    c->announce = snd_seq_create_simple_port(seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                             SND_SEQ_PORT_TYPE_APPLICATION);
    if (c->announce >= 0 && snd_seq_connect_from(seq, c->announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        c->announce = -1;
    snd_midi_event_no_status(c->decoder, 1);
    Client* raw = c.get();
    c->reader = std::thread([raw] { raw->readLoop(); });
    client_ = std::move(c);
    return client_.get();
}

void AlsaDriver::holdReading(bool hold) {
    Client* c = client();
    if (!c) return;
    {
        std::lock_guard lock(c->holdMu);
        c->held = hold;
    }
    c->holdCv.notify_all();
    // Wakes the reader, which may be waiting for events.
    uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(c->wake, &one, sizeof one);
}

std::string AlsaDriver::outputIdentity(size_t index) {
    Client* c = client();
    if (!c) return {};
    std::lock_guard lock(c->mu);
    if (index >= c->outs.size()) return {};
    return "ALSA " + std::to_string(c->outs[index].client) + ":" + std::to_string(c->outs[index].port);
}

std::vector<std::string> AlsaDriver::inputNames() {
    std::vector<std::string> names;
    Client* c = client();
    if (!c) return names;
    std::lock_guard lock(c->mu);
    c->ins.clear();
    for (auto& p : c->scan())
        if (alsa::offeredAsInput(p, c->id)) c->ins.push_back(p);
    for (auto& p : c->ins) names.push_back(alsa::fullName(p));
    return names;
}

std::vector<std::string> AlsaDriver::outputNames() {
    std::vector<std::string> names;
    Client* c = client();
    if (!c) return names;
    std::lock_guard lock(c->mu);
    c->outs.clear();
    for (auto& p : c->scan())
        if (alsa::offeredAsOutput(p, c->id)) c->outs.push_back(p);
    for (auto& p : c->outs) names.push_back(alsa::fullName(p));
    return names;
}

MMRESULT AlsaDriver::noClient() {
    std::lock_guard lock(openMu_);
    setFailureReason(failure_);
    return MMSYSERR_NODRIVER;
}

// Makes our port and connects it with the peer: from the peer for an input,
// to it for an output.
static MMRESULT connectedPort(snd_seq_t* seq, bool output, const PortEntry& peer, int& ours) {
    const unsigned caps = output ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                 : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    const int p = snd_seq_create_simple_port(seq, output ? "MIDI OUT" : "MIDI IN", caps,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (p < 0) {
        setFailureReason(snd_strerror(p));
        return MMSYSERR_ERROR;
    }
    const int r = output ? snd_seq_connect_to(seq, p, peer.client, peer.port)
                         : snd_seq_connect_from(seq, p, peer.client, peer.port);
    if (r < 0) {
        snd_seq_delete_simple_port(seq, p);
        return openFailure(r);
    }
    ours = p;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) {
    Client* c = client();
    if (!c) return noClient();
    std::lock_guard lock(c->mu);
    if (index >= c->ins.size()) return MMSYSERR_BADDEVICEID;
    const PortEntry source = c->ins[index];
    // A hardware port is read through its raw MIDI device where we can open
    // it, else (another program's connection holds it) through the sequencer.
    const std::string raw = alsa::rawMidiName(source);
    if (!raw.empty()) {
        snd_rawmidi_t* in = nullptr;
        snd_lib_error_set_handler(silent);
        const int opened = snd_rawmidi_open(&in, nullptr, raw.c_str(), SND_RAWMIDI_NONBLOCK);
        snd_lib_error_set_handler(nullptr);
        if (opened == 0) {
            port = std::make_unique<AlsaRawInPort>(*c, c->rawKeys--, in, source, sink);
            return MMSYSERR_NOERROR;
        }
    }
    int p = -1;
    const MMRESULT r = connectedPort(c->seq, false, source, p);
    if (r == MMSYSERR_NOERROR) port = std::make_unique<AlsaInPort>(*c, p, source, sink);
    return r;
}

MMRESULT AlsaDriver::openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) {
    Client* c = client();
    if (!c) return noClient();
    std::lock_guard lock(c->mu);
    if (index >= c->outs.size()) return MMSYSERR_BADDEVICEID;
    const PortEntry dest = c->outs[index];
    // A hardware port goes through its raw MIDI device where we can open it;
    // another program's sequencer connection to the port holds the device,
    // and then the sequencer carries our bytes, paced for the wire.
    const std::string raw = alsa::rawMidiName(dest);
    if (!raw.empty()) {
        snd_rawmidi_t* out = nullptr;
        snd_lib_error_set_handler(silent);
        const int opened = snd_rawmidi_open(nullptr, &out, raw.c_str(), SND_RAWMIDI_NONBLOCK);
        snd_lib_error_set_handler(nullptr);
        if (opened == 0) {
            port = std::make_unique<AlsaRawOutPort>(*c, c->rawKeys--, out, dest, sink);
            return MMSYSERR_NOERROR;
        }
    }
    int p = -1;
    const MMRESULT r = connectedPort(c->seq, true, dest, p);
    if (r == MMSYSERR_NOERROR) port = std::make_unique<AlsaOutPort>(*c, p, dest, sink);
    return r;
}

}  // namespace midi
