/*
 * A JACK client for tests. Its process callback plays events_ out of "out" within a byte budget
 * for each cycle and echoes input when asked. It also writes each incoming event, after a Header,
 * into a ring buffer. The collector thread moves the ring into got_ under mu_, joins SysEx pieces
 * back together on PipeWire 1.4, and plays the armed reply once the bytes received end with the
 * request. play() hands events to the callback through events_, next_ and a release store of
 * active_.
 */
#ifdef PARVOLIN_HAVE_JACK
#include "support/JackPeer.h"

#include <dlfcn.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace jacktest {
namespace {

// Goes before each event's bytes in the ring; size tells the collector how many bytes follow.
struct Header {
    uint32_t size;
    uint64_t frame;
    uint64_t cycleUsecs;
    uint64_t seenUsecs;
};

// 4,194,304 bytes; an incoming event that finds too little room is not kept.
constexpr size_t kRing = size_t{1} << 22;

}  // namespace

bool serverCutsSysex() {
    static const bool cuts = [] {
        using Fn = const char* (*)();
        // RTLD_DEFAULT searches the libraries already loaded, so the symbol is found only when
        // PipeWire's library serves JACK.
        auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "pw_get_library_version"));
        int major = 0, minor = 0;
        return fn != nullptr && std::sscanf(fn(), "%d.%d", &major, &minor) == 2 && major == 1 && minor == 4;
    }();
    return cuts;
}

namespace {

}  // namespace

bool JackPeer::open(const std::string& name) {
    jack_status_t status;
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_) return false;
    name_ = jack_get_client_name(client_);
    rate_ = jack_get_sample_rate(client_);
    period_ = jack_get_buffer_size(client_);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ring_ = jack_ringbuffer_create(kRing);
    // client_ or the ring may remain after this return; close() releases them.
    if (!out_ || !in_ || !ring_) return false;
    jack_set_process_callback(client_, &JackPeer::process, this);
    jack_set_xrun_callback(
        client_,
        [](void* arg) {
            ++static_cast<JackPeer*>(arg)->xruns_;
            return 0;
        },
        this);
    quit_ = false;
    // Started before activation, so the ring is read from the first cycle.
    collector_ = std::thread([this] { collect(); });
    return jack_activate(client_) == 0;
}

void JackPeer::close() {
    if (client_) {
        // The callback is stopped first, then the collector, and only then is the ring freed.
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }
    if (collector_.joinable()) {
        quit_ = true;
        collector_.join();
    }
    if (ring_) {
        jack_ringbuffer_free(ring_);
        ring_ = nullptr;
    }
    active_ = false;
}

void JackPeer::disconnectAll() {
    if (!client_) return;
    jack_port_disconnect(client_, out_);
    jack_port_disconnect(client_, in_);
}

std::string JackPeer::addPort(const std::string& shortName, bool output, bool physical) {
    unsigned long flags = (output ? JackPortIsOutput : JackPortIsInput) | (physical ? JackPortIsPhysical : 0);
    jack_port_t* p = jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
    if (!p) return {};
    return jack_port_name(p);
}

namespace {

// What a JACK client must write for PipeWire 1.4 to pass its SysEx on: one
// message or piece of one an event, at most 2,048 bytes; a piece that goes on
// with a SysEx led by F7 (which the server drops); no event of an F0 alone;
// and no more than about 8,000 bytes a cycle (play() keeps to 4,096 and the
// event that passes it).
std::vector<std::vector<uint8_t>> forUmp(const std::vector<std::vector<uint8_t>>& events) {
    constexpr size_t kPiece = 2048;
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> piece;
    bool open = false;
    // A lone F0 is neither sent nor cleared, so the bytes that follow join it.
    auto finish = [&] {
        if (piece.empty() || (piece.size() == 1 && piece[0] == 0xF0)) return;
        out.push_back(std::move(piece));
        piece.clear();
    };
    for (const auto& ev : events) {
        finish();
        for (const uint8_t b : ev) {
            // A new piece starts at 2,048 bytes or at any status byte other than F7.
            if (!piece.empty() && (piece.size() >= kPiece || (b >= 0x80 && b != 0xF7))) finish();
            // A 5,000-byte SysEx gives F0 plus 2,047 data bytes, then F7 plus 2,047, then F7 with
            // the last 904 data bytes and the closing F7.
            if (piece.empty() && open && (b < 0x80 || b == 0xF7)) piece.push_back(0xF7);
            piece.push_back(b);
            // F0 opens a SysEx, any other non-real-time status byte closes it, and real-time bytes
            // leave it as it is.
            if (b == 0xF0) open = true;
            else if (b >= 0x80 && b < 0xF8) open = false;
            if (b == 0xF7 || b >= 0xF8) finish();  // a real-time byte stands alone
        }
    }
    finish();
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

}  // namespace

void JackPeer::play(std::vector<std::vector<uint8_t>> events, size_t bytesPerCycle) {
    // Waits for earlier playback to end, so events_ is not replaced while the callback reads it.
    waitPlayed(std::chrono::seconds(60));
    if (serverCutsSysex()) {
        events = forUmp(events);
        bytesPerCycle = std::min<size_t>(bytesPerCycle, 4096);
    }
    events_ = std::move(events);
    bytesPerCycle_ = bytesPerCycle;
    next_.store(0, std::memory_order_relaxed);
    // Stored last: the callback's acquire load then sees events_ and the budget complete. An empty
    // list never turns playback on.
    active_.store(!events_.empty(), std::memory_order_release);
}

bool JackPeer::waitPlayed(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (playing()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int JackPeer::process(jack_nframes_t frames, void* arg) {
    auto* p = static_cast<JackPeer*>(arg);
    const uint64_t seen = jack_get_time();
    jack_nframes_t cycleFrames;
    jack_time_t cycleUsecs, nextUsecs;
    float periodUsecs;
    if (jack_get_cycle_times(p->client_, &cycleFrames, &cycleUsecs, &nextUsecs, &periodUsecs) != 0)
        cycleUsecs = seen;

    void* out = jack_port_get_buffer(p->out_, frames);
    jack_midi_clear_buffer(out);
    if (p->active_.load(std::memory_order_acquire)) {
        size_t budget = p->bytesPerCycle_;
        size_t i = p->next_.load(std::memory_order_relaxed);
        bool wrote = false;
        while (i < p->events_.size()) {
            const auto& ev = p->events_[i];
            // The first event of a cycle always goes; later ones go only while they fit. With a
            // budget of 4,096 and two events of 3,000, the second waits for the next cycle.
            if (wrote && ev.size() > budget) break;
            // All events go at frame 0; a full buffer stops this cycle and the rest follow in the
            // next.
            if (jack_midi_event_write(out, 0, ev.data(), ev.size()) != 0) break;
            budget = ev.size() > budget ? 0 : budget - ev.size();
            wrote = true;
            ++i;
        }
        p->next_.store(i, std::memory_order_relaxed);
        if (i >= p->events_.size()) p->active_.store(false, std::memory_order_release);
    }

    void* in = jack_port_get_buffer(p->in_, frames);
    const uint32_t count = jack_midi_get_event_count(in);
    const jack_nframes_t base = jack_last_frame_time(p->client_);
    for (uint32_t j = 0; j < count; ++j) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, in, j) != 0) continue;
        if (p->echo_.load(std::memory_order_acquire)) p->echoEvent(out, ev, base);
        // The event's absolute frame: the cycle's first frame plus its offset.
        Header h{static_cast<uint32_t>(ev.size), base + ev.time, cycleUsecs, seen};
        if (jack_ringbuffer_write_space(p->ring_) < sizeof h + ev.size) continue;
        jack_ringbuffer_write(p->ring_, reinterpret_cast<const char*>(&h), sizeof h);
        jack_ringbuffer_write(p->ring_, reinterpret_cast<const char*>(ev.buffer), ev.size);
    }
    return 0;
}

void JackPeer::collect() {
    while (!quit_) {
        Header h;
        // The callback writes an event's header before its bytes: both must be there.
        while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&h), sizeof h) == sizeof h &&
               jack_ringbuffer_read_space(ring_) >= sizeof h + h.size) {
            jack_ringbuffer_read_advance(ring_, sizeof h);
            Event e{std::vector<uint8_t>(h.size), h.frame, h.cycleUsecs, h.seenUsecs};
            jack_ringbuffer_read(ring_, reinterpret_cast<char*>(e.bytes.data()), h.size);
            std::unique_lock lock(mu_);
            gotBytes_ += h.size;
            if (!request_.empty()) sinceArmed_.insert(sinceArmed_.end(), e.bytes.begin(), e.bytes.end());
            // Such pieces are put back together into the event they were.
            if (serverCutsSysex() && !got_.empty() && got_.back().frame == e.frame && !e.bytes.empty() &&
                e.bytes.front() < 0x80 && !got_.back().bytes.empty() && got_.back().bytes.back() != 0xF7)
                got_.back().bytes.insert(got_.back().bytes.end(), e.bytes.begin(), e.bytes.end());
            else
                got_.push_back(std::move(e));
            // Compares the tail of what came since arming: request F0 41 F7 matches after 00 F0 41
            // F7.
            if (!request_.empty() && sinceArmed_.size() >= request_.size() &&
                std::equal(request_.rbegin(), request_.rend(), sinceArmed_.rbegin())) {
                // With two replies, the third match plays the second again.
                const size_t n = std::min(static_cast<size_t>(answered_), replies_.size() - 1);
                ++answered_;
                // A one-shot reply is moved out and its request cleared, so it fires once.
                auto reply = repeat_ ? replies_[n] : std::move(replies_[n]);
                JackPeer* from = from_ ? from_ : this;
                sinceArmed_.clear();
                if (!repeat_) request_.clear();
                // Unlocked first, since play() may wait up to 60 s, and received() needs mu_.
                lock.unlock();
                from->play(std::move(reply), replyBytesPerCycle_);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void JackPeer::echo(size_t bytesPerSecond, size_t burst, int copies) {
    // Set before the release store of echo_, which the callback must see before it reads them.
    echoCopies_ = copies;
    echoRate_ = bytesPerSecond;
    echoBurst_ = burst;
    echoTokens_ = static_cast<double>(burst);
    echoFrame_ = 0;
    echoDropped_ = 0;
    echo_.store(true, std::memory_order_release);
}

void JackPeer::echoEvent(void* out, const jack_midi_event_t& ev, jack_nframes_t base) {
    if (echoRate_ > 0) {
        const uint64_t frame = uint64_t{base} + ev.time;
        // Refills with frame time: at 48,000 frames a second and 4,800 bytes a second, 480 frames
        // add 48 tokens. The first event adds none.
        if (echoFrame_ != 0)
            echoTokens_ += static_cast<double>(frame - echoFrame_) * static_cast<double>(echoRate_) / rate_;
        echoFrame_ = frame;
        echoTokens_ = std::min(echoTokens_, static_cast<double>(echoBurst_));
        // An event larger than the tokens is dropped whole and counted.
        if (static_cast<double>(ev.size) > echoTokens_) {
            echoDropped_ += ev.size;
            return;
        }
        echoTokens_ -= static_cast<double>(ev.size);
    }
    // On 1.4 a piece that goes on with a SysEx is passed on only led by F7.
    const bool lead = serverCutsSysex() && echoSysex_ && ev.size > 0 && (ev.buffer[0] < 0x80 || ev.buffer[0] == 0xF7);
    for (size_t i = 0; i < ev.size; ++i) {
        if (ev.buffer[i] == 0xF0)
            echoSysex_ = true;
        else if (ev.buffer[i] >= 0x80 && ev.buffer[i] < 0xF8)
            echoSysex_ = false;
    }
    for (int k = 0; k < echoCopies_; ++k) {
        // A full buffer drops that copy and counts its bytes.
        jack_midi_data_t* dst = jack_midi_event_reserve(out, ev.time, ev.size + (lead ? 1 : 0));
        if (dst == nullptr) {
            echoDropped_ += ev.size;
            continue;
        }
        if (lead) *dst++ = 0xF7;
        std::memcpy(dst, ev.buffer, ev.size);
    }
}

void JackPeer::answer(std::vector<uint8_t> request, std::vector<std::vector<uint8_t>> reply, size_t bytesPerCycle) {
    // Replaces any armed answer; bytes from before this call never count toward a match.
    std::lock_guard lock(mu_);
    request_ = std::move(request);
    replies_ = {std::move(reply)};
    replyBytesPerCycle_ = bytesPerCycle;
    repeat_ = false;
    answered_ = 0;
    from_ = nullptr;
    sinceArmed_.clear();
}

// collect() indexes up to replies.size() - 1, so replies needs at least one entry.
void JackPeer::answerEach(std::vector<uint8_t> request, std::vector<std::vector<std::vector<uint8_t>>> replies,
                          size_t bytesPerCycle, JackPeer* from) {
    std::lock_guard lock(mu_);
    request_ = std::move(request);
    replies_ = std::move(replies);
    replyBytesPerCycle_ = bytesPerCycle;
    repeat_ = true;
    answered_ = 0;
    from_ = from;
    sinceArmed_.clear();
}

int JackPeer::answered() {
    std::lock_guard lock(mu_);
    return answered_;
}

std::vector<JackPeer::Event> JackPeer::received() {
    std::lock_guard lock(mu_);
    return got_;
}

size_t JackPeer::receivedBytes() {
    std::lock_guard lock(mu_);
    // Counts each piece as it arrived, joined to an earlier event or not.
    return gotBytes_;
}

void JackPeer::clearReceived() {
    std::lock_guard lock(mu_);
    got_.clear();
    gotBytes_ = 0;
}

}  // namespace jacktest
#endif
