/*
 * Moves the nine numeric settings between the program state and a Numbers array through the member
 * pointers of kFields, whose order matches kSettings, so index i means the same setting on both
 * sides.
 */
#include "core/SettingsFields.h"

#include <cstdlib>

namespace settings {

const Setting& settingOf(int32_t ProgramState::*value) {
    for (size_t i = 0; i < kSettingCount; ++i)
        if (kFields[i].value == value) return kSettings[i];
    std::abort();  // every caller names one of the nine
}

void applyDefaults(ProgramState& s) { setNumbers(s, defaults()); }

Numbers numbersOf(const ProgramState& s) {
    Numbers n{};
    for (size_t i = 0; i < kSettingCount; ++i) n[i] = s.*kFields[i].value;
    return n;
}

void setNumbers(ProgramState& s, const Numbers& n) {
    for (size_t i = 0; i < kSettingCount; ++i) s.*kFields[i].value = n[i];
}

}  // namespace settings
