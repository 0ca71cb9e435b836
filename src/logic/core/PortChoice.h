#pragma once
#include <string>

#include "core/ProgramState.h"

// Fills the device tables and counts of both directions from the port layer.
void listMidiDevices(ProgramState& s);

// Moves each chosen port to the device of its remembered name, wherever the
// tables now have it; a name no device has leaves the number as it is.
void followPortNames(ProgramState& s);

// The user chose the ports `in` and `out` (0: none) from the tables: the names
// follow, but a remembered name no device has is kept when the choice is none,
// since that device could not be chosen.
void takePortChoice(ProgramState& s, int32_t in, int32_t out);
