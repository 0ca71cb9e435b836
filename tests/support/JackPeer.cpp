#ifdef PARVOLIN_HAVE_JACK
#include "support/JackPeer.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstring>

namespace jacktest {
namespace {

struct Header {
    uint32_t size;
    uint64_t frame;
    uint64_t cycleUsecs;
    uint64_t seenUsecs;
};

constexpr size_t kRing = size_t{1} << 22;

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
    collector_ = std::thread([this] { collect(); });
    return jack_activate(client_) == 0;
}

void JackPeer::close() {
    if (client_) {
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

void JackPeer::play(std::vector<std::vector<uint8_t>> events, size_t bytesPerCycle) {
    waitPlayed(std::chrono::seconds(60));
    events_ = std::move(events);
    bytesPerCycle_ = bytesPerCycle;
    next_.store(0, std::memory_order_relaxed);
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
            if (wrote && ev.size() > budget) break;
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
            got_.push_back(std::move(e));
            if (!request_.empty() && sinceArmed_.size() >= request_.size() &&
                std::equal(request_.rbegin(), request_.rend(), sinceArmed_.rbegin())) {
                const size_t n = std::min(static_cast<size_t>(answered_), replies_.size() - 1);
                ++answered_;
                auto reply = repeat_ ? replies_[n] : std::move(replies_[n]);
                JackPeer* from = from_ ? from_ : this;
                sinceArmed_.clear();
                if (!repeat_) request_.clear();
                lock.unlock();
                from->play(std::move(reply), replyBytesPerCycle_);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void JackPeer::echo(size_t bytesPerSecond, size_t burst, int copies) {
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
        if (echoFrame_ != 0)
            echoTokens_ += static_cast<double>(frame - echoFrame_) * static_cast<double>(echoRate_) / rate_;
        echoFrame_ = frame;
        echoTokens_ = std::min(echoTokens_, static_cast<double>(echoBurst_));
        if (static_cast<double>(ev.size) > echoTokens_) {
            echoDropped_ += ev.size;
            return;
        }
        echoTokens_ -= static_cast<double>(ev.size);
    }
    for (int k = 0; k < echoCopies_; ++k)
        if (jack_midi_event_write(out, ev.time, ev.buffer, ev.size) != 0) echoDropped_ += ev.size;
}

void JackPeer::answer(std::vector<uint8_t> request, std::vector<std::vector<uint8_t>> reply, size_t bytesPerCycle) {
    std::lock_guard lock(mu_);
    request_ = std::move(request);
    replies_ = {std::move(reply)};
    replyBytesPerCycle_ = bytesPerCycle;
    repeat_ = false;
    answered_ = 0;
    from_ = nullptr;
    sinceArmed_.clear();
}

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
    return gotBytes_;
}

void JackPeer::clearReceived() {
    std::lock_guard lock(mu_);
    got_.clear();
    gotBytes_ = 0;
}

}  // namespace jacktest
#endif
