#pragma once
// The bytes-per-second meter of both directions, over the meter fields of the state.

#include <cstdint>

#include "core/ProgramState.h"

// Starts measuring from `count` bytes, now.
void startMeter(ProgramState& s, int32_t count);

// One tick of the meter's timer: every second tick sets `rate` to the bytes
// per second since the last measure and answers true.
bool tickMeter(ProgramState& s, int32_t count, float& rate);
