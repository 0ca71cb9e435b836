#pragma once
// The blocking pause of the sender, replaceable so that tests can read the
// pauses asked for without waiting for them.
#include <functional>

#include "midi/winmm.h"

void Sleep(DWORD ms);
void setSleepFunction(std::function<void(DWORD)> fn);  // nullptr: real sleep
