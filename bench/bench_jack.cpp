// The JACK driver under the real main window, with a JACK server (dummy backend,
// 256 frames at 48 kHz) and a peer client of this program's own:
// - gap error: sending runs with packetDelay from 10 to 21 ms, so that the pauses
//   fall anywhere within a period; each gap between two packets as the peer sees
//   them in frame time, less the pause asked for (packetDelay, plus f7_delay
//   after an F7). The reference is the JACK period: a packet can only go out at
//   a cycle, so one period is the quantum of any JACK sender.
// - recording rate: the highest rate at which the peer can send a 1,000,000-byte
//   dump with no byte lost, at the default 64 buffers of 256 bytes.

#ifdef PARVOLIN_HAVE_JACK
#include "BenchApp.h"
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/Utf8.h"
#include "midi/drivers/JackDriver.h"
#include "support/JackPeer.h"
#include "support/JackServer.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPackets = 34;  // per run
constexpr int kPacketSize = 64;
constexpr int kFirstDelay = 10;
constexpr int kLastDelay = 21;
constexpr int kF7Delay = 5;
constexpr size_t kDump = 1000000;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Runs the real event loop until `done` holds or `limit` passes.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || std::chrono::steady_clock::now() > until) loop.quit();
    });
    check.start(2);
    if (!done()) loop.exec();
    return done();
}

template <typename Caps>
int device(const Caps& table, int count, const std::string& name) {
    char cut[MAXPNAMELEN];
    midi::copyName(cut, sizeof cut, name);
    for (int d = 0; d < count && d < kDeviceSlots; ++d)
        if (std::strcmp(table[d].szPname, cut) == 0) return d;
    return -1;
}

// Gap errors in ms of one sending run, or empty when the run failed.
std::vector<double> gapErrors(TForm1& w, jacktest::JackPeer& peer, int packetDelay) {
    Bytes data;
    for (int k = 0; k < kPackets; ++k) {
        Bytes p(kPacketSize, static_cast<uint8_t>(k & 0x7F));
        p.front() = 0xF0;
        if (k % 2 == 0) p.back() = 0xF7;  // every other packet ends a message
        data.insert(data.end(), p.begin(), p.end());
    }
    std::memcpy(w.playBuffer.data(), data.data(), data.size());
    w.playLength = static_cast<int32_t>(data.size());
    w.packetSize = kPacketSize;
    w.packetDelay = packetDelay;
    w.f7_delay = kF7Delay;
    peer.clearReceived();
    w.startSending();
    if (!runUntil([&] { return !w.sending; }, std::chrono::seconds(120))) return {};
    runUntil([&] { return peer.receivedBytes() >= data.size(); }, std::chrono::seconds(5));
    const auto got = peer.received();
    if (got.size() != static_cast<size_t>(kPackets)) {
        std::fprintf(stderr, "expected %d packets, the peer got %zu\n", kPackets, got.size());
        return {};
    }
    std::vector<double> errors;
    const double msPerFrame = 1000.0 / peer.sampleRate();
    for (size_t k = 1; k < got.size(); ++k) {
        const double pause = packetDelay + (got[k - 1].bytes.back() == 0xF7 ? kF7Delay : 0);
        const double gap = static_cast<double>(got[k].frame - got[k - 1].frame) * msPerFrame;
        errors.push_back(std::fabs(gap - pause));
    }
    return errors;
}

// Records one dump sent at `rate` bytes per second; true when every byte arrived.
bool recordsWhole(TForm1& w, jacktest::JackPeer& peer, double rate, const Bytes& dump) {
    w.resetRecording();
    w.startRecording();
    if (!w.recording) return false;
    const double perCycle = rate * peer.period() / peer.sampleRate();
    const size_t chunk = std::clamp<size_t>(static_cast<size_t>(perCycle), 1, 32000);
    peer.play(jacktest::chunked(dump, chunk), chunk);
    runUntil([&] { return !peer.playing(); }, std::chrono::seconds(300));
    // Done when everything came in, or nothing more comes for a while.
    int32_t last = -1;
    auto still = std::chrono::steady_clock::now();
    runUntil(
        [&] {
            if (static_cast<size_t>(w.recCount) >= dump.size()) return true;
            if (w.recCount != last) {
                last = w.recCount;
                still = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - still > std::chrono::milliseconds(300);
        },
        std::chrono::seconds(30));
    w.stopRecording();
    return static_cast<size_t>(w.recCount) == dump.size() &&
           std::equal(dump.begin(), dump.end(), w.recBuffer.begin());
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);

    jacktest::JackServer server;
    if (!server.start()) {
        std::fprintf(stderr, "jackd could not be started: %s\n", server.error().c_str());
        return 1;
    }
    jacktest::JackPeer peer;
    if (!peer.open()) {
        std::fprintf(stderr, "the peer client could not connect\n");
        return 1;
    }
    TForm1::messageBoxHook = [](const QString&, const QString&, unsigned) { return IDOK; };
    midi::setDrivers(midi::defaultDrivers());
    createForms();
    TForm1& w = *Form1;
    const int in = device(w.inCaps, w.numMidiIn, peer.outName());
    const int out = device(w.outCaps, w.numMidiOut, peer.inName());
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "the peer's ports are not listed\n");
        return 1;
    }
    w.selectedMidiIn = in + 1;
    w.selectedMidiOut = out + 1;
    w.numBuffers = 64;
    w.BufferSize = 256;

    const double periodMs = 1000.0 * peer.period() / peer.sampleRate();
    std::printf("JACK period: %u frames at %u Hz = %.3f ms\n", peer.period(), peer.sampleRate(), periodMs);

    std::vector<double> errors;
    for (int delay = kFirstDelay; delay <= kLastDelay; ++delay) {
        const auto run = gapErrors(w, peer, delay);
        if (run.empty()) return 1;
        errors.insert(errors.end(), run.begin(), run.end());
    }
    const double median = percentile(errors, 0.5), p99 = percentile(errors, 0.99);
    std::printf("gap error over %zu gaps (pauses %d to %d ms): median %.3f ms, p99 %.3f ms, max %.3f ms; "
                "target under %.3f ms (one period + 1 ms)\n",
                errors.size(), kFirstDelay, kLastDelay + kF7Delay, median, p99, percentile(errors, 1.0),
                periodMs + 1.0);

    Bytes dump(kDump);
    for (size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>((i * 13) & 0x7F);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // Double the rate until bytes are lost, then narrow the step down.
    double good = 0, bad = 0;
    for (double rate = 128 * 1024.0; rate <= 64 * 1024 * 1024.0; rate *= 2) {
        const bool whole = recordsWhole(w, peer, rate, dump);
        std::printf("  %8.0f KB/s: %s\n", rate / 1024, whole ? "whole" : "bytes lost");
        if (!whole) {
            bad = rate;
            break;
        }
        good = rate;
    }
    if (good == 0) {  // not even the first rate: search below it
        bad = 128 * 1024.0;
        good = 0;
    }
    for (int step = 0; step < 5 && bad > 0; ++step) {
        const double rate = (good + bad) / 2;
        const bool whole = recordsWhole(w, peer, rate, dump);
        std::printf("  %8.0f KB/s: %s\n", rate / 1024, whole ? "whole" : "bytes lost");
        (whole ? good : bad) = rate;
    }

    destroyForms();
    peer.close();
    midi::JackDriver::instance().disconnect();
    server.stop();

    std::printf("jack_gap_error_median_ms: %.3f\n", median);
    std::printf("jack_gap_error_p99_ms: %.3f\n", p99);
    std::printf("jack_record_max_rate_kbps: %.0f\n", good / 1024);
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without JACK\n");
    return 1;
}
#endif
