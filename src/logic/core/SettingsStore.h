#pragma once
// The settings store of the current user. A store that cannot be read or
// written leaves the settings as they are; the window never tells it, the
// command line's --save does.

#include "core/ProgramState.h"

namespace settings {

// Reads the stored values into `s`, each checked by the rules; true when a
// folder was read into LastDir.
bool load(ProgramState& s);
// False when the store could not be written.
bool save(const ProgramState& s);
// The stored language alone, read before anything is built in it; empty when none.
std::string storedLanguage();

}  // namespace settings
