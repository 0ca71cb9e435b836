/*
 * Measures bytes per second every second tick, against a baseline that startMeter sets and each
 * measure replaces.
 */
#include "core/RateMeter.h"

void startMeter(ProgramState& s, int32_t count) {
    s.meterTicks = 0;
    s.meterLastCount = count;
    s.meterLastTime = timeGetTime();
}

bool tickMeter(ProgramState& s, int32_t count, float& rate) {
    if (++s.meterTicks < 2) return false;
    s.meterTicks = 0;
    const DWORD now = timeGetTime();
    const int32_t elapsed = static_cast<int32_t>(now - s.meterLastTime);
    const int32_t bytes = count - s.meterLastCount;
    s.meterLastCount = count;
    s.meterLastTime = timeGetTime();
    // For example, 3000 bytes over 1500 ms gives 3000 / 1.5 = 2000 bytes per second.
    rate = static_cast<float>(bytes / (elapsed * 0.001));
    return true;
}
