/*
 * Reaches MIDI through the ALSA sequencer. One Client, made on first use and shared by every port,
 * holds the sequencer handle, the port lists of the latest scan and a reader thread. The thread
 * polls the sequencer and an eventfd and passes each event, under the client mutex, to the input
 * port it was addressed to. An input port registers a Route whose joiner handles SysEx before
 * bytes reach its sink. An output port gives each packet to a worker thread that cuts it into
 * pieces, paces them when wirePaced says so, and reports sent(token) unless a reset or closing
 * came first.
 */
#include "midi/drivers/AlsaDriver.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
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

// Swallows every library message; installed only around the sequencer open in client().
void silent(const char*, int, const char*, int, const char*, ...) {}

// What one input port's events reach: its sink, and the joiner that deliver feeds with every event
// of that port.
struct Route {
    InputSink* sink;
    alsa::SysexJoiner joiner;
};

}  // namespace

struct AlsaDriver::Client {
    snd_seq_t* seq = nullptr;
    int id = -1;
    std::mutex mu;  // every call on seq, the routes and the lists
    std::map<int, Route*> routes;  // our input port -> where its bytes go
    std::vector<PortEntry> ins, outs;  // the latest lists, opened by index
    snd_midi_event_t* decoder = nullptr;
    // An eventfd that the destructor writes so that the reader's poll returns and sees quit.
    int wake = -1;
    std::atomic<bool> quit{false};
    std::thread reader;

    // The reader is stopped and joined before the decoder and handle it uses are freed.
    ~Client() {
        if (reader.joinable()) {
            quit = true;
            uint64_t one = 1;
            // The write only wakes poll; quit, set first, is what ends the loop, so the result is
            // not needed.
            [[maybe_unused]] auto w = ::write(wake, &one, sizeof one);
            reader.join();
        }
        if (wake >= 0) ::close(wake);
        if (decoder) snd_midi_event_free(decoder);
        if (seq) snd_seq_close(seq);
    }

    // Walks every client and each of its ports, starting each query from -1 so that it returns the
    // first; both callers hold mu.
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
                e.clientName = snd_seq_client_info_get_name(ci);
                e.portName = snd_seq_port_info_get_name(pi);
                all.push_back(std::move(e));
            }
        }
        return all;
    }

    // True while the peer port can still be queried; send takes a false here as a vanished device.
    bool exists(const PortEntry& p) {
        snd_seq_port_info_t* pi;
        snd_seq_port_info_alloca(&pi);
        return snd_seq_get_any_port_info(seq, p.client, p.port, pi) == 0;
    }

    // Runs from readSome under mu, so the route map cannot change meanwhile; an event for a port
    // with no route, such as one already closed, is dropped.
    void deliver(const snd_seq_event_t* ev) {
        auto it = routes.find(ev->dest.port);
        if (it == routes.end()) return;
        Route& r = *it->second;
        if (ev->type == SND_SEQ_EVENT_SYSEX) {
            // Only variable-length SysEx carries its bytes at ext.ptr; other forms are skipped.
            if ((ev->flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE) return;
            const auto* d = static_cast<const uint8_t*>(ev->data.ext.ptr);
            // The joiner answers with the part of this event to pass on; a zero length passes
            // nothing.
            auto span = r.joiner.sysexEvent(d, ev->data.ext.len);
            if (span.length > 0) r.sink->receive(d + span.offset, span.length);
            return;
        }
        // Short messages go in too: on the wire their status byte ends an open
        // SysEx, and the layer drops them itself. Real-time bytes leave it whole.
        unsigned char bytes[16];
        // Running status is off in this decoder, so each decoded message starts with its own
        // status byte.
        long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
        if (n <= 0) return;
        r.joiner.otherEvent(bytes, static_cast<size_t>(n));
        r.sink->receive(bytes, static_cast<size_t>(n));
    }

    // Returns true when the library may still hold events that poll cannot see.
    bool readSome() {
        std::lock_guard lock(mu);
        // At most kReadBatch events per hold of mu; -EAGAIN from the nonblocking handle, or any
        // other error, ends the batch early.
        for (int i = 0; i < kReadBatch; ++i) {
            snd_seq_event_t* ev = nullptr;
            int r = snd_seq_event_input(seq, &ev);
            if (r == -ENOSPC) continue;  // overrun: the kernel dropped what it held
            if (r < 0 || ev == nullptr) return false;
            deliver(ev);
        }
        // True makes readLoop read again without polling, since events already in the library's
        // buffer do not wake the descriptor.
        return snd_seq_event_input_pending(seq, 0) > 0;
    }

    // The sequencer descriptors are fetched once under mu; the eventfd is appended last, so
    // fds.back() is always the wake descriptor.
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
            if (!more) {
                // Waits with no timeout: only input or the wake ends it. EINTR loops again; any
                // other error ends the thread, and no input is read after that.
                int r = ::poll(fds.data(), fds.size(), -1);
                if (r < 0 && errno != EINTR) return;
                if (quit) return;
                if (fds.back().revents & POLLIN) {
                    uint64_t v;
                    // Drains the eventfd counter so that the next poll blocks again.
                    [[maybe_unused]] auto rd = ::read(wake, &v, sizeof v);
                }
            }
            more = readSome();
        }
    }
};

namespace {

class AlsaInPort final : public InputPort {
public:
    // Registers its route while openInput still holds mu, so the reader never sees a half-made
    // entry.
    AlsaInPort(AlsaDriver::Client& c, int port, PortEntry source, InputSink& sink)
        : c_(c), port_(port), source_(std::move(source)), route_{&sink, {}} {
        c_.routes[port_] = &route_;
    }
    // The route goes first, under mu, so deliver never touches route_ once this object is gone;
    // only then is our port unhooked and deleted.
    ~AlsaInPort() override {
        std::lock_guard lock(c_.mu);
        c_.routes.erase(port_);
        snd_seq_disconnect_from(c_.seq, port_, source_.client, source_.port);
        snd_seq_delete_simple_port(c_.seq, port_);
    }

private:
    AlsaDriver::Client& c_;
    int port_;
    PortEntry source_;
    Route route_;
};

// Packets go out on a worker thread of their own: pieces are paced for a DIN wire
// and the kernel may ask us to wait, neither of which may stall the window.
class AlsaOutPort final : public OutputPort {
public:
    AlsaOutPort(AlsaDriver::Client& c, int port, PortEntry dest, OutputSink& sink)
        : c_(c), port_(port), dest_(std::move(dest)), sink_(sink), paced_(alsa::wirePaced(dest_.type)) {
        worker_ = std::thread([this] { work(); });
    }
    // quit_ is set under mu_ so that every wait of the worker sees it; the worker is joined before
    // the sequencer is touched, so no piece goes out after the port is deleted.
    ~AlsaOutPort() override {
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

    // next_ holds one packet only: a send before the worker took the previous one replaces it,
    // token included.
    bool send(const uint8_t* data, size_t n, uint64_t token) override {
        {
            std::lock_guard lock(c_.mu);
            // Nothing is queued when the peer is gone; false is the vanished-device answer of the
            // OutputPort contract.
            if (!c_.exists(dest_)) return false;  // the device has gone
        }
        {
            std::lock_guard lock(mu_);
            next_.assign(data, data + n);
            token_ = token;
            pending_ = true;
        }
        cv_.notify_all();
        return true;
    }

    // Marks the current token as cancelled: a packet not yet taken is dropped, and one in transmit
    // stops at its next wait or piece check, so work reports nothing for it.
    void reset() override {
        {
            std::lock_guard lock(mu_);
            cancelled_ = token_;
            pending_ = false;
        }
        cv_.notify_all();
    }

private:
    // Callers hold mu_: waitUntil's predicate runs under its lock, and the other callers take it
    // first.
    bool stopped(uint64_t token) const { return quit_ || cancelled_ == token; }

    // Waits until `until` unless the packet is abandoned first.
    bool waitUntil(Clock::time_point until, uint64_t token) {
        std::unique_lock lock(mu_);
        // Returns early when the packet is cancelled or the port closes; false then tells the
        // caller to stop.
        cv_.wait_until(lock, until, [&] { return stopped(token); });
        return !stopped(token);
    }

    // Hands one piece to the kernel; false when it would not take it in time.
    bool output(const uint8_t* data, size_t n, uint64_t token) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port_);
        // Sent to the subscribers of our port, which connectedPort made the peer; direct delivery
        // means no queue timing applies.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(n), const_cast<uint8_t*>(data));
        const auto giveUp = Clock::now() + kNoRoomLimit;
        bool queued = false;
        for (;;) {
            int r;
            {
                std::lock_guard lock(c_.mu);
                r = 0;
                // Once the event sits in the library's output buffer it is not output again; later
                // rounds only drain.
                if (!queued) {
                    r = snd_seq_event_output(c_.seq, &ev);
                    queued = r >= 0;
                }
                // A positive result means bytes still wait in the buffer, so the loop pauses 1 ms
                // and drains again.
                if (queued) r = snd_seq_drain_output(c_.seq);
                if (r == 0) return true;
                // -EAGAIN and -ENOMEM mean no room yet and are retried; any other error drops the
                // buffered output and gives the piece up.
                if (r < 0 && r != -EAGAIN && r != -ENOMEM) {
                    snd_seq_drop_output(c_.seq);
                    return false;
                }
            }
            // Ends at kNoRoomLimit, or at once on a cancel or close; the buffered output is
            // dropped so that it cannot leave later.
            if (Clock::now() > giveUp || !waitUntil(Clock::now() + std::chrono::milliseconds(1), token)) {
                std::lock_guard lock(c_.mu);
                snd_seq_drop_output(c_.seq);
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
                // Measured from the start of the whole packet, not from the previous piece.
                auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
                auto wait = alsa::pieceWaitMicros(offset, static_cast<uint64_t>(elapsed.count()), length);
                if (wait > 0 && !waitUntil(Clock::now() + std::chrono::microseconds(wait), token)) return;
            }
            {
                std::lock_guard lock(mu_);
                // Checked before each piece, so a reset during a long packet stops it between
                // pieces.
                if (stopped(token)) return;
            }
            // A piece the kernel will not take is lost, as bytes sent to a device that
            // does not listen; the packet still ends so the sender is not left waiting.
            if (!output(bytes.data() + offset, length, token)) break;
        }
        // Even after a given-up piece, a paced packet is not reported before wireMicros(n) from
        // its start.
        if (paced_) waitUntil(start + std::chrono::microseconds(alsa::wireMicros(n)), token);
    }

    // One packet at a time: the next is taken only after the previous one was reported or
    // abandoned.
    void work() {
        std::vector<uint8_t> bytes;
        for (;;) {
            uint64_t token;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return quit_ || pending_; });
                if (quit_) return;
                // next_ gets the previous packet's storage, which the next send's assign
                // overwrites.
                bytes.swap(next_);
                token = token_;
                pending_ = false;
            }
            transmit(bytes, token);
            std::lock_guard lock(mu_);
            // Reported under our lock, so that after reset() no report can follow.
            if (!stopped(token)) sink_.sent(token);
        }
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
    // Until the first reset, only a packet whose token were UINT64_MAX would count as cancelled.
    uint64_t cancelled_ = UINT64_MAX;
    bool pending_ = false;
    bool quit_ = false;
    std::thread worker_;
};

// -EBUSY becomes MMSYSERR_ALLOCATED, the busy-port code; every other error becomes the general
// one.
MMRESULT openFailure(int err) { return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_ERROR; }

}  // namespace

AlsaDriver& AlsaDriver::instance() {
    // A function-local static: one driver for the program, made on first call.
    static AlsaDriver d;
    return d;
}

AlsaDriver::~AlsaDriver() = default;

// Made once under openMu_; a failed open is not kept, so each later call tries again.
AlsaDriver::Client* AlsaDriver::client() {
    std::lock_guard lock(openMu_);
    if (client_) return client_.get();
    // Without /dev/snd/seq the library would print its complaint; an absent
    // sequencer is an ordinary case here.
    snd_lib_error_set_handler(silent);
    snd_seq_t* seq = nullptr;
    int r = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    // The default handler comes back right after the open, so later library errors are printed as
    // usual.
    snd_lib_error_set_handler(nullptr);
    if (r < 0) return nullptr;
    auto c = std::make_unique<Client>();
    c->seq = seq;
    snd_seq_set_client_name(seq, "Parvolin");
    c->id = snd_seq_client_id(seq);
    snd_seq_set_client_pool_input(seq, kInputPool);
    snd_seq_set_input_buffer_size(seq, kInputBufferBytes);
    c->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure the unique_ptr frees the Client, whose destructor closes the handle, eventfd and
    // decoder; no reader runs yet to join.
    if (c->id < 0 || c->wake < 0 || snd_midi_event_new(16, &c->decoder) < 0) return nullptr;
    // Turns running status off, so each decoded message keeps its status byte.
    snd_midi_event_no_status(c->decoder, 1);
    Client* raw = c.get();
    c->reader = std::thread([raw] { raw->readLoop(); });
    client_ = std::move(c);
    return client_.get();
}

// Rescans and replaces ins under mu; openInput's index refers to this latest list, so an index
// from an earlier list may name another port after a rescan.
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

// Makes our port and connects it with the peer: from the peer for an input,
// to it for an output.
static MMRESULT connectedPort(snd_seq_t* seq, bool output, const PortEntry& peer, int& ours) {
    // Our output port is readable so the peer can take what we send; our input port is writable so
    // the peer can send to it.
    const unsigned caps = output ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                 : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    const int p = snd_seq_create_simple_port(seq, output ? "MIDI OUT" : "MIDI IN", caps,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (p < 0) return MMSYSERR_ERROR;
    const int r = output ? snd_seq_connect_to(seq, p, peer.client, peer.port)
                         : snd_seq_connect_from(seq, p, peer.client, peer.port);
    if (r < 0) {
        // A port whose connection failed is deleted again, so a failed open leaves nothing behind.
        snd_seq_delete_simple_port(seq, p);
        return openFailure(r);
    }
    ours = p;
    return MMSYSERR_NOERROR;
}

// NODRIVER without a sequencer, BADDEVICEID beyond the latest list; mu is held until AlsaInPort
// has registered its route.
MMRESULT AlsaDriver::openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) {
    Client* c = client();
    if (!c) return MMSYSERR_NODRIVER;
    std::lock_guard lock(c->mu);
    if (index >= c->ins.size()) return MMSYSERR_BADDEVICEID;
    const PortEntry source = c->ins[index];
    int p = -1;
    const MMRESULT r = connectedPort(c->seq, false, source, p);
    if (r == MMSYSERR_NOERROR) port = std::make_unique<AlsaInPort>(*c, p, source, sink);
    return r;
}

// As openInput, but the AlsaOutPort starts its worker, which takes mu only when it outputs a
// piece.
MMRESULT AlsaDriver::openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) {
    Client* c = client();
    if (!c) return MMSYSERR_NODRIVER;
    std::lock_guard lock(c->mu);
    if (index >= c->outs.size()) return MMSYSERR_BADDEVICEID;
    const PortEntry dest = c->outs[index];
    int p = -1;
    const MMRESULT r = connectedPort(c->seq, true, dest, p);
    if (r == MMSYSERR_NOERROR) port = std::make_unique<AlsaOutPort>(*c, p, dest, sink);
    return r;
}

}  // namespace midi
