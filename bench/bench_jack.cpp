// The JACK driver under the real main window, with a JACK server (dummy backend,
// 256 frames at 48 kHz) and a peer client of this program's own; then the same
// again in a second process of this program under pw-jack, on a headless
// PipeWire at its default period, whose figures begin with "pipewire_" (on
// PipeWire 1.4 "pipewire14_", on 1.6 "pipewire16_": run it in the Debian 13
// root, `bash scripts/debian13 run [--pipewire16] build/debian13/build/bench/bench_jack`):
// - gap error: sending runs with packetDelay from 10 to 21 ms, so that the pauses
//   fall anywhere within a period; each gap between two packets as the peer sees
//   them in frame time, less the pause asked for (packetDelay, plus f7_delay
//   after an F7). The reference is the same pauses slept in a plain loop, timed by the
//   system clock: the error of the sleep alone.
// - recording rate: the highest rate at which a 1,000,000-byte dump is recorded
//   whole at the default 64 buffers of 256 bytes, each block drawn. The rate is
//   the dump's size over the time from its first byte sent to its last byte in
//   the recording, so that a window that catches up only later is not fast.

#ifdef PARVOLIN_HAVE_JACK
#include "PacingRuns.h"
#include "BenchApp.h"
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/Utf8.h"
#include "midi/drivers/JackDriver.h"
#include "support/JackPeer.h"
#include "support/JackServer.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pacing;

using Bytes = std::vector<uint8_t>;

constexpr size_t kDump = 1000000;

template <typename Caps>
int device(const Caps& table, int count, const std::string& name) {
    char cut[MAXPNAMELEN];
    midi::copyName(cut, sizeof cut, name);
    for (int d = 0; d < count && d < kDeviceSlots; ++d)
        if (std::strcmp(table[d].szPname, cut) == 0) return d;
    return -1;
}

// Gap errors in ms of one sending run, or empty when the run failed; the pauses
// asked for are added to `pauses`.
std::vector<double> gapErrors(TForm1& w, jacktest::JackPeer& peer, int packetDelay, std::vector<int>& pauses) {
    Bytes data;
    for (int k = 0; k < kPackets; ++k) {
        Bytes p(kPacketSize, static_cast<uint8_t>(k & 0x7F));
        p.front() = 0xF0;
        if (k % 2 == 0) p.back() = 0xF7;  // every other packet ends a message
        data.insert(data.end(), p.begin(), p.end());
    }
    std::memcpy(w.state.playBuffer.data(), data.data(), data.size());
    w.state.playLength = static_cast<int32_t>(data.size());
    w.state.packetSize = kPacketSize;
    w.state.packetDelay = packetDelay;
    w.state.f7_delay = kF7Delay;
    peer.clearReceived();
    w.startSending();
    if (!runUntil([&] { return !w.state.sending; }, std::chrono::seconds(120))) return {};
    runUntil([&] { return peer.receivedBytes() >= data.size(); }, std::chrono::seconds(5));
    const auto got = peer.received();
    if (got.size() != static_cast<size_t>(kPackets)) {
        std::fprintf(stderr, "expected %d packets, the peer got %zu\n", kPackets, got.size());
        return {};
    }
    std::vector<double> errors;
    const double msPerFrame = 1000.0 / peer.sampleRate();
    for (size_t k = 1; k < got.size(); ++k) {
        const int pause = packetDelay + (got[k - 1].bytes.back() == 0xF7 ? kF7Delay : 0);
        pauses.push_back(pause);
        const double gap = static_cast<double>(got[k].frame - got[k - 1].frame) * msPerFrame;
        errors.push_back(std::fabs(gap - pause));
    }
    return errors;
}

std::vector<double> referenceErrors(const std::vector<int>& pauses) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> errors;
    auto last = Clock::now();
    for (int pause : pauses) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        const auto t = Clock::now();
        errors.push_back(std::fabs(std::chrono::duration<double, std::milli>(t - last).count() - pause));
        last = t;
    }
    return errors;
}

// Records one dump sent at `rate` bytes per second; the recording rate in KB/s
// when every byte arrived, else 0.
double recordRate(TForm1& w, jacktest::JackPeer& peer, double rate, const Bytes& dump) {
    using Clock = std::chrono::steady_clock;
    w.resetRecording();
    w.startRecording();
    if (!w.state.recording) return 0;
    const double perCycle = rate * peer.period() / peer.sampleRate();
    const size_t chunk = std::clamp<size_t>(static_cast<size_t>(perCycle), 1, 32000);
    const auto start = Clock::now();
    peer.play(jacktest::chunked(dump, chunk), chunk);
    // Done when everything came in, or nothing more comes for a while.
    int32_t last = -1;
    auto still = Clock::now();
    runUntil(
        [&] {
            if (static_cast<size_t>(w.state.recCount) >= dump.size()) return true;
            if (w.state.recCount != last) {
                last = w.state.recCount;
                still = Clock::now();
            }
            return !peer.playing() && Clock::now() - still > std::chrono::milliseconds(300);
        },
        std::chrono::seconds(300));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t lost = midi::lostInputBytes(w.state.hMidiIn);
    peer.waitPlayed(std::chrono::seconds(60));
    w.stopRecording();
    runUntil([] { return false; }, std::chrono::milliseconds(50));  // what the stop returned
    const bool whole = static_cast<size_t>(w.state.recCount) == dump.size() &&
                       std::equal(dump.begin(), dump.end(), w.state.recBuffer.begin());
    std::printf("  sent at %8.0f KB/s: %s, %llu bytes counted lost, recorded at %.0f KB/s\n", rate / 1024,
                whole ? "whole" : "bytes missing", static_cast<unsigned long long>(lost),
                static_cast<double>(dump.size()) / 1024 / seconds);
    return whole ? static_cast<double>(dump.size()) / 1024 / seconds : 0;
}

// "pipewire" for Debian 12's 0.3, "pipewire14" for 1.4 and so on: the figures
// of each version keep names of their own.
std::string pipeWirePrefix() {
    using Fn = const char* (*)();
    auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "pw_get_library_version"));
    int major = 0, minor = 0;
    if (fn == nullptr || std::sscanf(fn(), "%d.%d", &major, &minor) != 2 || major == 0) return "pipewire";
    return "pipewire" + std::to_string(major) + std::to_string(minor);
}

// Runs this program again under pw-jack against a PipeWire of its own; its
// figure lines end its output.
bool runOnPipeWire() {
    std::fflush(stdout);
    // pw-jack is a script: /proc/self/exe would name its shell by then.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    ::setenv("PARVOLIN_TEST_SERVER", "pipewire", 1);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const char* argv[] = {"pw-jack", self, nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        std::fprintf(stderr, "pw-jack could not be run (scripts/setup installs pipewire-jack)\n");
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);
    const bool pipeWire = jacktest::JackServer::kind() == jacktest::JackServer::Kind::PipeWire;

    jacktest::JackServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s could not be started: %s\n", jacktest::JackServer::kindName(), server.error().c_str());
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
    const int in = device(w.state.inCaps, w.state.numMidiIn, peer.outName());
    const int out = device(w.state.outCaps, w.state.numMidiOut, peer.inName());
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "the peer's ports are not listed\n");
        return 1;
    }
    w.state.selectedMidiIn = in + 1;
    w.state.selectedMidiOut = out + 1;
    w.state.numBuffers = 64;
    w.state.BufferSize = 256;

    const double periodMs = 1000.0 * peer.period() / peer.sampleRate();
    std::printf("%s period: %u frames at %u Hz = %.3f ms\n", jacktest::JackServer::kindName(), peer.period(),
                peer.sampleRate(), periodMs);

    std::vector<double> errors;
    std::vector<int> pauses;
    for (int delay = kFirstDelay; delay <= kLastDelay; ++delay) {
        const auto run = gapErrors(w, peer, delay, pauses);
        if (run.empty()) return 1;
        errors.insert(errors.end(), run.begin(), run.end());
    }
    const double median = percentile(errors, 0.5), p99 = percentile(errors, 0.99);
    const std::vector<double> reference = referenceErrors(pauses);
    std::printf("gap error over %zu gaps (pauses %d to %d ms): median %.3f ms, p99 %.3f ms, max %.3f ms; "
                "plain sleeps of the same pauses: median %.3f ms, p99 %.3f ms\n",
                errors.size(), kFirstDelay, kLastDelay + kF7Delay, median, p99, percentile(errors, 1.0),
                percentile(reference, 0.5), percentile(reference, 0.99));

    w.show();  // from here every recorded block is drawn, as a user sees it
    Bytes dump(kDump);
    for (size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>((i * 13) & 0x7F);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // Faster and faster until the peer cannot send faster (32,000 bytes a cycle).
    double best = 0;
    for (double rate = 128 * 1024.0; rate <= 8 * 1024 * 1024.0; rate *= 2) best = std::max(best, recordRate(w, peer, rate, dump));

    destroyForms();
    peer.close();
    midi::JackDriver::instance().disconnect();
    server.stop();

    if (pipeWire) {
        const std::string prefix = pipeWirePrefix();
        std::printf("%s_gap_error_median_ms: %.3f\n", prefix.c_str(), median);
        std::printf("%s_gap_error_p99_ms: %.3f\n", prefix.c_str(), p99);
        std::printf("%s_record_max_rate_kbps: %.0f\n", prefix.c_str(), best);
        return 0;
    }
    std::printf("\n");
    if (!runOnPipeWire()) {
        std::fprintf(stderr, "the run on PipeWire failed\n");
        return 1;
    }
    std::printf("jack_gap_error_median_ms: %.3f\n", median);
    std::printf("jack_gap_error_p99_ms: %.3f\n", p99);
    std::printf("jack_record_max_rate_kbps: %.0f\n", best);
    std::printf("reference_sleep_error_p99_ms: %.3f\n", percentile(reference, 0.99));
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without JACK\n");
    return 1;
}
#endif
