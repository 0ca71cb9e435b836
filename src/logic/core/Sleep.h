#pragma once
// The blocking pause of the sender, replaceable so that tests can read the
// pauses asked for without waiting for them.
#include <chrono>
#include <functional>

#include "midi/winmm.h"

// Sleeps until `ms` after `from` (not at all when that has passed) and returns
// that moment.
std::chrono::steady_clock::time_point sleepFrom(std::chrono::steady_clock::time_point from, DWORD ms);
// Called with each pause's `ms` instead of sleeping; nullptr: real sleep.
void setSleepFunction(std::function<void(DWORD)> fn);
