#include "core/Sleep.h"

#include <chrono>
#include <thread>

namespace {
std::function<void(DWORD)>& sleepFn() {
    static std::function<void(DWORD)> fn;
    return fn;
}
}  // namespace

void Sleep(DWORD ms) {
    if (sleepFn()) {
        sleepFn()(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setSleepFunction(std::function<void(DWORD)> fn) { sleepFn() = std::move(fn); }
