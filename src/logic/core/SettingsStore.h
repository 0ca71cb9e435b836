#pragma once
// The settings store of the current user. Nothing here is ever reported to the
// user: a store that cannot be read or written leaves the settings as they are.

#include "core/ProgramState.h"

namespace settings {

// Reads the stored values into `s`, each checked by the rules; true when a
// folder was read into LastDir.
bool load(ProgramState& s);
void save(const ProgramState& s);

}  // namespace settings
