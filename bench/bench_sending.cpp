// How closely a sending run keeps its pauses: 200 packets through a virtual
// MIDI OUT device with real sleeps and a real event loop. Each gap between two
// packets' arrival is compared with packetDelay (+ f7_delay after an F7). A
// plain loop of the same sleeps, timed the same way, is the reference.

#include "BenchApp.h"
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"

namespace {

// Each gap between packets is meant to last kPacketDelay ms, plus kF7Delay ms when the earlier
// packet ends in F7: 5 + 3 = 8 ms after each message, 5 ms after each 16-byte run.
constexpr int kPacketDelay = 5;
constexpr int kF7Delay = 3;
constexpr int kPacketSize = 16;
// The check below fails unless every pair arrives as exactly two packets, so 100 pairs must give
// 200.
constexpr int kPairs = 100;  // each pair: a 12-byte message ending in F7, then 16 bytes without

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Each pause is timed from the previous wake-up, not from its own start. The loop's work between
// sleeps therefore counts, as it does between two sent packets.
std::vector<double> referenceErrors(const std::vector<int>& pauses) {
    std::vector<double> errors;
    auto last = Clock::now();
    for (int pause : pauses) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        const auto t = Clock::now();
        errors.push_back(std::fabs(ms(t - last) - pause));
        last = t;
    }
    return errors;
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);

    midi::VirtualDriver& driver = midi::VirtualDriver::instance();
    midi::setDrivers({&driver});
    midi::VirtualOut& out = driver.addOutput("Bench");
    createForms();
    TForm1* w = Form1;
    w->show();
    // Device numbers here start at 1, so this picks the only output added above, "Bench".
    w->state.selectedMidiOut = 1;
    w->state.packetSize = kPacketSize;
    w->state.packetDelay = kPacketDelay;
    w->state.f7_delay = kF7Delay;

    std::vector<uint8_t> data;
    for (int i = 0; i < kPairs; ++i) {
        data.push_back(0xF0);
        for (int k = 0; k < 10; ++k) data.push_back(static_cast<uint8_t>(k));
        data.push_back(0xF7);
        for (int k = 0; k < kPacketSize; ++k) data.push_back(static_cast<uint8_t>(0x10 + k));
    }
    // The play buffer must hold the whole run: 100 pairs of 12 + 16 bytes = 2800 bytes.
    std::copy(data.begin(), data.end(), w->state.playBuffer.begin());
    w->state.playLength = static_cast<int32_t>(data.size());

    QEventLoop loop;
    QTimer poll;
    // Polled every 20 ms. Sending starts from inside loop.exec() through the zero-delay shot, so
    // the whole run goes through a live event loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!w->state.sending) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(0, w, [w] { w->Button3Click(); });
    loop.exec();

    const auto packets = out.packets();
    if (packets.size() != 2 * kPairs) {
        std::fprintf(stderr, "expected %d packets, got %zu\n", 2 * kPairs, packets.size());
        return 1;
    }
    std::vector<double> errors;
    std::vector<int> pauses;
    for (size_t i = 1; i < packets.size(); ++i) {
        // Gap i runs from packet i−1 to packet i. The expected pause follows the last byte of
        // packet i−1.
        const int expected = kPacketDelay + (packets[i - 1].bytes.back() == 0xF7 ? kF7Delay : 0);
        errors.push_back(std::fabs(ms(packets[i].at - packets[i - 1].at) - expected));
        pauses.push_back(expected);
    }
    // The reference replays the same 199 pauses in the same order after the run, so both figures
    // cover the same mix of 5 and 8 ms sleeps.
    const std::vector<double> reference = referenceErrors(pauses);
    destroyForms();

    std::printf("packets: %zu, gaps: %zu, packetDelay %d ms, f7_delay %d ms\n", packets.size(), errors.size(),
                kPacketDelay, kF7Delay);
    std::printf("gap error max: %.3f ms; plain sleep reference max: %.3f ms\n",
                *std::max_element(errors.begin(), errors.end()),
                *std::max_element(reference.begin(), reference.end()));
    std::printf("reference_sleep_error_median_ms: %.3f\n", percentile(reference, 0.5));
    std::printf("reference_sleep_error_p99_ms: %.3f\n", percentile(reference, 0.99));
    std::printf("gap_error_median_ms: %.3f\n", percentile(errors, 0.5));
    std::printf("gap_error_p99_ms: %.3f\n", percentile(errors, 0.99));
    return 0;
}
