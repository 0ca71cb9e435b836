#include "core/Ports.h"

#include <algorithm>
#include <cstring>

namespace {

// The tables hold 32 entries, whatever count the system reports.
int32_t listed(int32_t count) { return std::clamp(count, 0, kDeviceSlots); }

// The name field holds 32 bytes and need not end in a zero.
std::string nameOf(const char (&szPname)[MAXPNAMELEN]) { return std::string(szPname, strnlen(szPname, MAXPNAMELEN)); }

// The port of the device named `name`: `current` when it already is one (two
// devices may share a name), else the first; 0 when no device has the name.
template <typename Caps>
int32_t portNamed(const std::string& name, int32_t current, const std::array<Caps, kDeviceSlots>& caps,
                  int32_t count) {
    const int32_t n = listed(count);
    if (current >= 1 && current <= n && name == nameOf(caps[current - 1].szPname)) return current;
    for (int32_t d = 0; d < n; ++d)
        if (name == nameOf(caps[d].szPname)) return d + 1;
    return 0;
}

template <typename Caps>
void follow(int32_t& number, const std::string& name, const std::array<Caps, kDeviceSlots>& caps, int32_t count) {
    if (name.empty()) return;
    if (const int32_t port = portNamed(name, number, caps, count)) number = port;
}

template <typename Caps>
void take(int32_t& number, std::string& name, int32_t chosen, const std::array<Caps, kDeviceSlots>& caps,
          int32_t count) {
    number = chosen;
    if (chosen >= 1 && chosen <= listed(count))
        name = nameOf(caps[chosen - 1].szPname);
    else if (portNamed(name, 0, caps, count) != 0)
        name.clear();
}

}  // namespace

void listMidiDevices(ProgramState& s) {
    s.numMidiIn = static_cast<int32_t>(midiInGetNumDevs());
    for (int32_t d = 0; d < listed(s.numMidiIn); ++d)
        midiInGetDevCapsA(d, &s.inCaps[d], sizeof(MIDIINCAPSA));
    s.numMidiOut = static_cast<int32_t>(midiOutGetNumDevs());
    for (int32_t d = 0; d < listed(s.numMidiOut); ++d)
        midiOutGetDevCapsA(d, &s.outCaps[d], sizeof(MIDIOUTCAPSA));
}

void followPortNames(ProgramState& s) {
    follow(s.selectedMidiIn, s.selectedMidiInName, s.inCaps, s.numMidiIn);
    follow(s.selectedMidiOut, s.selectedMidiOutName, s.outCaps, s.numMidiOut);
}

void takePortChoice(ProgramState& s, int32_t in, int32_t out) {
    take(s.selectedMidiIn, s.selectedMidiInName, in, s.inCaps, s.numMidiIn);
    take(s.selectedMidiOut, s.selectedMidiOutName, out, s.outCaps, s.numMidiOut);
}
