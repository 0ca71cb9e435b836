// The ALSA driver under the real main window, against the kernel's sequencer
// (run it inside the machine of scripts/vm), each figure beside a plain
// alsa-lib client doing the same work in the same run. The machine is
// emulated, so only the ratios compare with anything.
// - recording rate: the highest rate at which a peer can write a 200,000-byte
//   dump into the raw device behind VirMIDI 0-0 with no byte lost (the rate its
//   writer reached, which the kernel may hold below the rate asked): the window
//   at its default 64 buffers of 256 bytes, the plain client reading events
//   from a port subscribed to VirMIDI 0-0 with the same input pool.
// - gap error: sending runs of 64-byte packets with packetDelay from 10 to 21 ms
//   (5 ms more after an F7) to a sequencer port that timestamps what it reads;
//   each gap between two arrivals less the pause asked for. The plain client
//   sends the same packets with the same pauses (send, then sleep).

#ifdef PARVOLIN_HAVE_ALSA
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "PacingRuns.h"
#include "BenchApp.h"
#include "midi/PortLayer.h"
#include "midi/Utf8.h"
#include "midi/drivers/AlsaDriver.h"
#include "support/AlsaPeers.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"

namespace {

using namespace pacing;

using alsatest::Bytes;
using alsatest::Clock;

constexpr size_t kDump = 200000;
constexpr size_t kWritePiece = 256;

template <typename Caps>
int device(const Caps& table, int count, const std::string& name) {
    char cut[MAXPNAMELEN];
    midi::copyName(cut, sizeof cut, name);
    for (int d = 0; d < count && d < kDeviceSlots; ++d)
        if (std::strcmp(table[d].szPname, cut) == 0) return d;
    return -1;
}

Bytes packetRun() {
    Bytes data;
    for (int k = 0; k < kPackets; ++k) {
        Bytes p(kPacketSize, static_cast<uint8_t>(k & 0x7F));
        p.front() = 0xF0;
        if (k % 2 == 0) p.back() = 0xF7;  // every other packet ends a message
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

// |gap - pause| in ms between the packets that `receiver` read, or empty when
// they did not arrive one read each.
std::vector<double> gapErrors(alsatest::Inbox& inbox, int packetDelay) {
    const auto got = inbox.arrivals();
    if (got.size() != static_cast<size_t>(kPackets)) {
        std::fprintf(stderr, "expected %d packets, the receiver read %zu times\n", kPackets, got.size());
        return {};
    }
    std::vector<double> errors;
    for (size_t k = 1; k < got.size(); ++k) {
        const double pause = packetDelay + (got[k - 1].bytes.back() == 0xF7 ? kF7Delay : 0);
        const double gap = std::chrono::duration<double, std::milli>(got[k].at - got[k - 1].at).count();
        errors.push_back(std::fabs(gap - pause));
    }
    return errors;
}

std::vector<double> windowGapErrors(TForm1& w, alsatest::SeqPeer& receiver, int packetDelay) {
    const Bytes data = packetRun();
    std::memcpy(w.playBuffer.data(), data.data(), data.size());
    w.playLength = static_cast<int32_t>(data.size());
    w.packetSize = kPacketSize;
    w.packetDelay = packetDelay;
    w.f7_delay = kF7Delay;
    receiver.inbox.clear();
    w.startSending();
    if (!runUntil([&] { return !w.sending; }, std::chrono::seconds(120))) return {};
    runUntil([&] { return receiver.inbox.size() >= data.size(); }, std::chrono::seconds(5));
    return gapErrors(receiver.inbox, packetDelay);
}

std::vector<double> plainGapErrors(alsatest::SeqPeer& sender, alsatest::SeqPeer& receiver, int packetDelay) {
    const Bytes data = packetRun();
    receiver.inbox.clear();
    for (int k = 0; k < kPackets; ++k) {
        const Bytes p(data.begin() + k * kPacketSize, data.begin() + (k + 1) * kPacketSize);
        if (!sender.send(p)) return {};
        const int pause = packetDelay + (p.back() == 0xF7 ? kF7Delay : 0);
        if (k + 1 < kPackets) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (receiver.inbox.size() < data.size() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return gapErrors(receiver.inbox, packetDelay);
}

// Writes the dump into the raw device at `rate` bytes per second, on its own
// thread, while `wait` runs; returns the rate the writer reached.
double writeAt(alsatest::RawMidi& raw, const Bytes& dump, double rate, const std::function<void()>& wait) {
    double reached = 0;
    std::thread writer([&] {
        const auto start = Clock::now();
        for (size_t at = 0; at < dump.size(); at += kWritePiece) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(at * 1e6 / rate)));
            const Bytes piece(dump.begin() + static_cast<long>(at),
                              dump.begin() + static_cast<long>(std::min(dump.size(), at + kWritePiece)));
            raw.write(piece);
        }
        reached = static_cast<double>(dump.size()) / std::chrono::duration<double>(Clock::now() - start).count();
    });
    wait();
    writer.join();
    return reached;
}

// Waits until `count` reaches `want` or stays still for a while.
std::function<void()> settles(const std::function<size_t()>& count, size_t want, bool pumpWindow) {
    return [=] {
        size_t last = SIZE_MAX;
        auto still = Clock::now();
        auto done = [&] {
            const size_t n = count();
            if (n >= want) return true;
            if (n != last) {
                last = n;
                still = Clock::now();
            }
            return Clock::now() - still > std::chrono::milliseconds(500);
        };
        if (pumpWindow) {
            runUntil(done, std::chrono::seconds(300));
        } else {
            while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
}

// The rate the writer reached when every byte arrived, 0 when bytes were lost.
double windowRecordsWhole(TForm1& w, alsatest::RawMidi& raw, const Bytes& dump, double rate) {
    w.resetRecording();
    w.startRecording();
    if (!w.recording) return 0;
    const double reached =
        writeAt(raw, dump, rate, settles([&] { return static_cast<size_t>(w.recCount); }, dump.size(), true));
    w.stopRecording();
    const bool whole = static_cast<size_t>(w.recCount) == dump.size() &&
                       std::equal(dump.begin(), dump.end(), w.recBuffer.begin());
    return whole ? reached : 0;
}

double plainRecordsWhole(alsatest::SeqPeer& reader, alsatest::RawMidi& raw, const Bytes& dump, double rate) {
    reader.inbox.clear();
    const double reached = writeAt(raw, dump, rate, settles([&] { return reader.inbox.size(); }, dump.size(), false));
    return reader.inbox.bytes() == dump ? reached : 0;
}

// Doubles the asked-for rate from 32 KB/s until bytes are lost or the writer
// falls behind (the kernel takes no more), then narrows the step. Returns the
// highest rate reached with nothing lost.
double highestWholeRate(const char* who, const std::function<double(double)>& whole) {
    double good = 0, bad = 0, best = 0;
    auto attempt = [&](double rate) {
        const double reached = whole(rate);
        std::printf("  %-6s asked %8.0f KB/s, reached %8.0f KB/s: %s\n", who, rate / 1024, reached / 1024,
                    reached > 0 ? "whole" : "bytes lost");
        best = std::max(best, reached);
        return reached;
    };
    for (double rate = 32 * 1024.0; rate <= 64 * 1024 * 1024.0; rate *= 2) {
        const double reached = attempt(rate);
        if (reached == 0) {
            bad = rate;
            break;
        }
        good = rate;
        if (reached < rate / 2) return best;  // the writer's limit, not the reader's
    }
    for (int step = 0; step < 4 && bad > 0; ++step) {
        const double rate = (good + bad) / 2;
        (attempt(rate) > 0 ? good : bad) = rate;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);
    if (!alsatest::sequencerPresent()) {
        std::fprintf(stderr, "no ALSA sequencer here: run it inside the machine, bash scripts/vm %s\n", argv[0]);
        return 1;
    }
    alsatest::RawMidi raw(0);
    alsatest::SeqPeer receiver, plain;
    const unsigned software = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    if (!raw.open() || !receiver.open("Receiver", "IN", software) || !plain.open("Plain", "IO", software) ||
        !plain.connect(receiver.address(), false)) {
        std::fprintf(stderr, "cannot open the peers\n");
        return 1;
    }
    TForm1::messageBoxHook = [](const QString&, const QString&, unsigned) { return IDOK; };
    midi::setDrivers({&midi::AlsaDriver::instance()});
    createForms();
    TForm1& w = *Form1;
    const int in = device(w.inCaps, w.numMidiIn, raw.portName());
    const int out = device(w.outCaps, w.numMidiOut, receiver.name());
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "the peers' ports are not listed\n");
        return 1;
    }
    w.selectedMidiIn = in + 1;
    w.selectedMidiOut = out + 1;
    w.numBuffers = 64;
    w.BufferSize = 256;

    std::vector<double> ours, theirs;
    for (int delay = kFirstDelay; delay <= kLastDelay; ++delay) {
        const auto a = windowGapErrors(w, receiver, delay);
        const auto b = plainGapErrors(plain, receiver, delay);
        if (a.empty() || b.empty()) return 1;
        ours.insert(ours.end(), a.begin(), a.end());
        theirs.insert(theirs.end(), b.begin(), b.end());
    }
    for (auto [who, e] : {std::pair{"window", &ours}, std::pair{"plain client", &theirs}})
        std::printf("gap error, %s, over %zu gaps: median %.3f ms, p99 %.3f ms, max %.3f ms\n", who, e->size(),
                    percentile(*e, 0.5), percentile(*e, 0.99), percentile(*e, 1.0));

    Bytes dump(kDump);
    for (size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>((i * 13) & 0x7F);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    const double windowRate = highestWholeRate("window", [&](double r) { return windowRecordsWhole(w, raw, dump, r); });
    destroyForms();
    if (!plain.connect(raw.address(), true)) return 1;
    const double plainRate = highestWholeRate("plain", [&](double r) { return plainRecordsWhole(plain, raw, dump, r); });

    std::printf("alsa_record_max_rate_kbps: %.0f\n", windowRate / 1024);
    std::printf("alsa_plain_record_max_rate_kbps: %.0f\n", plainRate / 1024);
    std::printf("alsa_record_vs_plain_ratio: %.3f\n", plainRate > 0 ? windowRate / plainRate : 0.0);
    std::printf("alsa_gap_error_p99_ms: %.3f\n", percentile(ours, 0.99));
    std::printf("alsa_plain_gap_error_p99_ms: %.3f\n", percentile(theirs, 0.99));
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without ALSA\n");
    return 1;
}
#endif
