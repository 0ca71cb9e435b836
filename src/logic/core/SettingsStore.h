#pragma once
// The settings store of the current user. Nothing here is ever reported to the
// user: a store that cannot be read or written leaves the settings as they are.

#include "core/ProgramState.h"

namespace settings {

// Reads the stored values into `s`, each checked by the rules; true when a
// folder was read into LastDir.
bool load(ProgramState& s);
void save(const ProgramState& s);
// The stored language alone, read before anything is built in it; empty when none.
std::string storedLanguage();

}  // namespace settings
