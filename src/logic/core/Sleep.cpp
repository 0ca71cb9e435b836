/*
 * Works out when each pause ends from a given start, then either sleeps until then or passes the
 * pause to the function set by setSleepFunction.
 */
#include "core/Sleep.h"

#include <thread>

namespace {
std::function<void(DWORD)>& sleepFn() {
    static std::function<void(DWORD)> fn;
    return fn;
}
}  // namespace

std::chrono::steady_clock::time_point sleepFrom(std::chrono::steady_clock::time_point from, DWORD ms) {
    const auto until = from + std::chrono::milliseconds(ms);
    if (sleepFn())
        sleepFn()(ms);
    else
        std::this_thread::sleep_until(until);
    // The planned end is returned, not the wake time, so pauses chained from it do not add up
    // oversleeping.
    return until;
}

void setSleepFunction(std::function<void(DWORD)> fn) { sleepFn() = std::move(fn); }
