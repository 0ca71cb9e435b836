#pragma once
#include "core/ProgramState.h"

// Fills the device tables and counts of both directions from the port layer.
void listMidiDevices(ProgramState& s);
