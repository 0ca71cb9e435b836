// Sending from the command line (`parvolin send`) to a JACK peer, with the
// same packets and pauses as bench_jack's window runs: packetDelay from 10 to
// 21 ms, 64-byte packets, every other one ending in F7 (5 ms more). Each gap as
// the peer sees it in frame time, less the pause asked for, is the gap error;
// bench_jack's window figures and one JACK period + 1 ms are what it is read
// against.

#ifdef PARVOLIN_HAVE_JACK
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "PacingRuns.h"
#include "support/JackPeer.h"
#include "support/JackServer.h"

namespace {

using namespace pacing;

using Bytes = std::vector<uint8_t>;


// Gap errors in ms of one run of the program, or empty when the run failed.
std::vector<double> gapErrors(jacktest::JackPeer& peer, const QString& file, size_t bytes, int packetDelay) {
    peer.clearReceived();
    QProcess p;
    p.start(PARVOLIN_EXE, {"send", file, "--port", QString::fromStdString(peer.inName()), "--packet-size",
                           QString::number(kPacketSize), "--delay", QString::number(packetDelay), "--f7-delay",
                           QString::number(kF7Delay)});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "the send failed: %s\n", p.readAllStandardError().constData());
        return {};
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (peer.receivedBytes() < bytes && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto got = peer.received();
    if (got.size() != static_cast<size_t>(kPackets)) {
        std::fprintf(stderr, "expected %d packets, the peer got %zu\n", kPackets, got.size());
        return {};
    }
    std::vector<double> errors;
    const double msPerFrame = 1000.0 / peer.sampleRate();
    for (size_t k = 1; k < got.size(); ++k) {
        const int pause = packetDelay + (got[k - 1].bytes.back() == 0xF7 ? kF7Delay : 0);
        const double gap = static_cast<double>(got[k].frame - got[k - 1].frame) * msPerFrame;
        errors.push_back(std::fabs(gap - pause));
    }
    return errors;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;  // also the settings folder: nothing of the user's is read
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);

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

    Bytes data;
    for (int k = 0; k < kPackets; ++k) {
        Bytes p(kPacketSize, static_cast<uint8_t>(k & 0x7F));
        p.front() = 0xF0;
        if (k % 2 == 0) p.back() = 0xF7;  // every other packet ends a message
        data.insert(data.end(), p.begin(), p.end());
    }
    QFile file(dir.filePath("packets.syx"));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) !=
            static_cast<qint64>(data.size()))
        return 1;
    file.close();

    const double periodMs = 1000.0 * peer.period() / peer.sampleRate();
    std::vector<double> errors;
    for (int delay = kFirstDelay; delay <= kLastDelay; ++delay) {
        const auto run = gapErrors(peer, file.fileName(), data.size(), delay);
        if (run.empty()) return 1;
        errors.insert(errors.end(), run.begin(), run.end());
    }
    peer.close();
    server.stop();

    const double median = percentile(errors, 0.5), p99 = percentile(errors, 0.99);
    std::printf("command line gap error over %zu gaps (pauses %d to %d ms): median %.3f ms, p99 %.3f ms, "
                "max %.3f ms; bound one period + 1 ms = %.3f ms\n",
                errors.size(), kFirstDelay, kLastDelay + kF7Delay, median, p99, percentile(errors, 1.0),
                periodMs + 1.0);
    std::printf("cli_gap_error_median_ms: %.3f\n", median);
    std::printf("cli_gap_error_p99_ms: %.3f\n", p99);
    std::printf("jack_period_plus_1ms_bound_ms: %.3f\n", periodMs + 1.0);
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without JACK\n");
    return 1;
}
#endif
