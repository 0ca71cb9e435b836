#pragma once
// What the pacing benchmarks share: the same packets and pauses for every
// driver and for the command line, so their gap figures can be read together.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

namespace pacing {

constexpr int kPackets = 34;  // per run
constexpr int kPacketSize = 64;
// packetDelay runs over this range so that the pauses fall anywhere within a period
constexpr int kFirstDelay = 10;
constexpr int kLastDelay = 21;
constexpr int kF7Delay = 5;

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Runs the real event loop until `done` holds or `limit` passes.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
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

}  // namespace pacing
