#pragma once
// Where each numeric setting of settings::kSettings lives in the program state.

#include "core/ProgramState.h"
#include "settings/SettingsRules.h"

namespace settings {

struct Field {
    const char* name;
    int32_t ProgramState::*value;
};

#define PARVOLIN_FIELD(n) {#n, &ProgramState::n}

// In the order of kSettings, which the check below holds to.
inline constexpr Field kFields[] = {
    PARVOLIN_FIELD(numBuffers), PARVOLIN_FIELD(BufferSize),  PARVOLIN_FIELD(selectedMidiIn),
    PARVOLIN_FIELD(selectedMidiOut), PARVOLIN_FIELD(packetDelay), PARVOLIN_FIELD(packetSize),
    PARVOLIN_FIELD(recAtom),    PARVOLIN_FIELD(playAtom),    PARVOLIN_FIELD(f7_delay),
};

#undef PARVOLIN_FIELD

constexpr bool fieldsFollowTheTable() {
    if (std::size(kFields) != kSettingCount) return false;
    for (size_t i = 0; i < kSettingCount; ++i)
        if (std::string_view(kFields[i].name) != kSettings[i].name) return false;
    return true;
}
static_assert(fieldsFollowTheTable(), "kFields names the fields of kSettings, in its order");

// The entry of a setting, by its field in the program state.
const Setting& settingOf(int32_t ProgramState::*value);

void applyDefaults(ProgramState& s);
Numbers numbersOf(const ProgramState& s);
void setNumbers(ProgramState& s, const Numbers& n);

}  // namespace settings
