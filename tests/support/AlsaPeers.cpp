/*
 * Test peers for the ALSA sequencer and the snd-virmidi raw MIDI devices. Inbox keeps what a peer
 * reads, one arrival per read, under a mutex, so the test thread can look at it while a reader
 * thread adds to it. RawMidi and SeqPeer each open their handles and start a reader thread that
 * polls and fills their inbox. Their close() stops and joins that thread before it closes the
 * handles the thread reads from. link and cutConnections open a sequencer handle of their own to
 * add or remove subscriptions between other clients' ports.
 */
#ifdef PARVOLIN_HAVE_ALSA
#include "support/AlsaPeers.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace alsatest {

void Inbox::add(const uint8_t* data, size_t n) {
    // The time is taken before the lock, so waiting on a busy inbox does not make the arrival look
    // later.
    const auto at = Clock::now();
    std::lock_guard lock(mu_);
    got_.push_back({Bytes(data, data + n), at});
    // A running total, so size() need not walk every arrival.
    size_ += n;
}

std::vector<Arrival> Inbox::arrivals() {
    std::lock_guard lock(mu_);
    // Returns a copy, which the caller can keep while the reader thread goes on adding.
    return got_;
}

Bytes Inbox::bytes() {
    std::lock_guard lock(mu_);
    Bytes all;
    for (auto& a : got_) all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    return all;
}

size_t Inbox::size() {
    std::lock_guard lock(mu_);
    return size_;
}

void Inbox::clear() {
    std::lock_guard lock(mu_);
    got_.clear();
    size_ = 0;
}

bool RawMidi::open() {
    // Card 0, device device_: device 1 opens "hw:0,1".
    const std::string name = "hw:0," + std::to_string(device_);
    // Separate opens: reading never waits, writing does until the kernel takes it.
    if (snd_rawmidi_open(&in_, nullptr, name.c_str(), SND_RAWMIDI_NONBLOCK) < 0) return false;
    // If this open fails, in_ stays open; close(), which the destructor also calls, releases it.
    if (snd_rawmidi_open(nullptr, &out_, name.c_str(), 0) < 0) return false;
    // Room for everything a test sends, so that a slow reading thread loses nothing.
    snd_rawmidi_params_t* p;
    snd_rawmidi_params_alloca(&p);
    snd_rawmidi_params_current(in_, p);
    // 1 << 20 is 1,048,576 bytes.
    snd_rawmidi_params_set_buffer_size(in_, p, 1 << 20);
    snd_rawmidi_params(in_, p);
    // The kernel passes nothing on to a device before its first read: read once
    // now, so that what is sent from here on is kept.
    uint8_t first;
    // The handle does not block, so this returns at once when nothing is waiting.
    if (snd_rawmidi_read(in_, &first, 1) == 1) inbox.add(&first, 1);
    // Reset before the thread starts, so the peer can be opened again after a close.
    quit_ = false;
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void RawMidi::close() {
    // The reader sees this within one 20 ms poll and returns. The handles are closed only after
    // the join, because the reader uses in_ until then.
    quit_ = true;
    if (reader_.joinable()) reader_.join();
    if (out_) snd_rawmidi_close(out_);
    if (in_) snd_rawmidi_close(in_);
    // With the handles null, a second close, such as the destructor's, does nothing.
    in_ = out_ = nullptr;
}

void RawMidi::readLoop() {
    pollfd fd{};
    snd_rawmidi_poll_descriptors(in_, &fd, 1);
    uint8_t buf[4096];
    // Each pass reads until the device is empty, then waits up to 20 ms; that timeout bounds how
    // long close() waits.
    while (!quit_) {
        ssize_t n;
        while ((n = snd_rawmidi_read(in_, buf, sizeof buf)) > 0) inbox.add(buf, static_cast<size_t>(n));
        ::poll(&fd, 1, 20);
    }
}

// A short write advances by what was taken, and the next pass sends the rest. With 10 bytes and a
// piece of 4, it writes 4, 4, then 2, draining and pausing after each one.
bool RawMidi::write(const Bytes& bytes, size_t piece, std::chrono::microseconds pause) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(piece, bytes.size() - at);
        const ssize_t r = snd_rawmidi_write(out_, bytes.data() + at, n);
        if (r <= 0) return false;
        at += static_cast<size_t>(r);
        // Drained before the pause, so the pause is a gap after the bytes have left.
        snd_rawmidi_drain(out_);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return true;
}

std::string RawMidi::portName() const {
    // Device 2 gives "Virtual Raw MIDI 0-2:VirMIDI 0-2".
    const std::string n = "0-" + std::to_string(device_);
    return "Virtual Raw MIDI " + n + ":VirMIDI " + n;
}

bool SeqPeer::open(const std::string& clientName, const std::string& portName, unsigned type) {
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_set_client_name(seq_, clientName.c_str());
    snd_seq_set_client_pool_input(seq_, 2000);
    // Readable and writable with subscription, so other ports can connect to it either way.
    port_ = snd_seq_create_simple_port(seq_, portName.c_str(),
                                       SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                                           SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       type);
    // seq_ stays open on this path; close() releases it.
    if (port_ < 0) return false;
    clientName_ = clientName;
    portName_ = portName;
    quit_ = false;
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void SeqPeer::close() {
    quit_ = true;
    if (reader_.joinable()) reader_.join();
    if (seq_) snd_seq_close(seq_);
    seq_ = nullptr;
}

bool SeqPeer::connect(const std::string& address, bool from) {
    snd_seq_addr_t a;
    // The handle is shared with the reader thread, so every call on it is made under mu_.
    std::lock_guard lock(mu_);
    if (snd_seq_parse_address(seq_, &a, address.c_str()) < 0) return false;
    return (from ? snd_seq_connect_from(seq_, port_, a.client, a.port) : snd_seq_connect_to(seq_, port_, a.client, a.port)) == 0;
}

bool SeqPeer::send(const Bytes& event) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, port_);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_midi_event_t* enc = nullptr;
    if (event.empty()) return false;
    // A message led by F0, or a piece that goes on with a SysEx's data bytes, is sent unencoded as
    // a SysEx event.
    if (event[0] == 0xF0 || event[0] < 0x80) {
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(event.size()), const_cast<uint8_t*>(event.data()));
    } else {
        if (snd_midi_event_new(16, &enc) < 0) return false;
        const long n = snd_midi_event_encode(enc, event.data(), static_cast<long>(event.size()), &ev);
        snd_midi_event_free(enc);
        // The encoder must take every byte and complete one event; a cut message leaves the type
        // NONE and is refused.
        if (n != static_cast<long>(event.size()) || ev.type == SND_SEQ_EVENT_NONE) return false;
    }
    std::lock_guard lock(mu_);
    for (;;) {
        int r = snd_seq_event_output_direct(seq_, &ev);
        if (r >= 0) return true;
        // For a non-blocking client, -EAGAIN and -ENOMEM mean the output pool is full. The call
        // waits 500 µs and tries again, with no limit.
        if (r != -EAGAIN && r != -ENOMEM) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void SeqPeer::readLoop() {
    std::vector<pollfd> fds;
    {
        std::lock_guard lock(mu_);
        fds.resize(static_cast<size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    }
    snd_midi_event_t* dec = nullptr;
    snd_midi_event_new(16, &dec);
    // Running status off, so each decoded message keeps its own status byte.
    snd_midi_event_no_status(dec, 1);
    while (!quit_) {
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            int r;
            {
                std::lock_guard lock(mu_);
                r = snd_seq_event_input(seq_, &ev);
            }
            // -ENOSPC reports an overrun of the input pool; reading goes on with what is left.
            if (r == -ENOSPC) continue;
            // Nothing left to read: back to poll.
            if (r < 0 || !ev) break;
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                inbox.add(static_cast<const uint8_t*>(ev->data.ext.ptr), ev->data.ext.len);
            } else {
                uint8_t b[16];
                const long n = snd_midi_event_decode(dec, b, sizeof b, ev);
                if (n > 0) inbox.add(b, static_cast<size_t>(n));
            }
        }
    }
    snd_midi_event_free(dec);
}

bool sequencerPresent() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

bool link(const std::string& from, const std::string& to) {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return false;
    snd_seq_addr_t a, b;
    bool ok = snd_seq_parse_address(seq, &a, from.c_str()) == 0 && snd_seq_parse_address(seq, &b, to.c_str()) == 0;
    if (ok) {
        snd_seq_port_subscribe_t* sub;
        snd_seq_port_subscribe_alloca(&sub);
        snd_seq_port_subscribe_set_sender(sub, &a);
        snd_seq_port_subscribe_set_dest(sub, &b);
        // A direct subscription from sender to destination, so it joins two other clients' ports.
        ok = snd_seq_subscribe_port(seq, sub) == 0;
    }
    snd_seq_close(seq);
    return ok;
}

bool cutConnections(const std::string& address) {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return false;
    snd_seq_addr_t root;
    std::vector<std::pair<snd_seq_addr_t, snd_seq_addr_t>> links;  // sender, destination
    if (snd_seq_parse_address(seq, &root, address.c_str()) == 0) {
        snd_seq_query_subscribe_t* q;
        snd_seq_query_subscribe_alloca(&q);
        snd_seq_query_subscribe_set_root(q, &root);
        // For READ, root is the sender; for WRITE, root is the destination.
        for (auto type : {SND_SEQ_QUERY_SUBS_READ, SND_SEQ_QUERY_SUBS_WRITE}) {
            snd_seq_query_subscribe_set_type(q, type);
            for (int i = 0;; ++i) {
                snd_seq_query_subscribe_set_index(q, i);
                if (snd_seq_query_port_subscribers(seq, q) < 0) break;
                const snd_seq_addr_t other = *snd_seq_query_subscribe_get_addr(q);
                links.emplace_back(type == SND_SEQ_QUERY_SUBS_READ ? root : other,
                                   type == SND_SEQ_QUERY_SUBS_READ ? other : root);
            }
        }
    }
    // The links are gathered before any is removed, so removing one does not shift the indexes
    // still to be queried. With no links the result is false.
    bool cut = !links.empty();
    for (auto& [from, to] : links) {
        snd_seq_port_subscribe_t* sub;
        snd_seq_port_subscribe_alloca(&sub);
        snd_seq_port_subscribe_set_sender(sub, &from);
        snd_seq_port_subscribe_set_dest(sub, &to);
        // The call comes before && cut, so every link is still tried after a failure; a single
        // failure makes the result false.
        cut = snd_seq_unsubscribe_port(seq, sub) == 0 && cut;
    }
    snd_seq_close(seq);
    return cut;
}

}  // namespace alsatest

#endif
