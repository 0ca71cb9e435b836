#include "core/PortChoice.h"

#include <algorithm>
#include <cstring>

#include "midi/PortLayer.h"

namespace {

// The tables hold 32 entries, whatever count the system reports.
int32_t listed(int32_t count) { return std::clamp(count, 0, kDeviceSlots); }

// The name field holds 32 bytes and need not end in a zero.
std::string nameOf(const char (&szPname)[MAXPNAMELEN]) { return std::string(szPname, strnlen(szPname, MAXPNAMELEN)); }

// The port of the device named `name`: `current` when it already is one (the
// same device may be listed by two drivers), else the first; 0 when no device
// has the name. A name stored by an older version is a cut name: it counts only
// when it names one device alone, so that it never picks the wrong one.
template <typename Caps>
int32_t portNamed(const std::string& name, int32_t current, const std::array<std::string, kDeviceSlots>& full,
                  const std::array<Caps, kDeviceSlots>& caps, int32_t count) {
    const int32_t n = listed(count);
    if (current >= 1 && current <= n && name == full[current - 1]) return current;
    for (int32_t d = 0; d < n; ++d)
        if (name == full[d]) return d + 1;
    int32_t cutMatch = 0;
    for (int32_t d = 0; d < n; ++d) {
        if (name != nameOf(caps[d].szPname)) continue;
        if (cutMatch != 0) return 0;
        cutMatch = d + 1;
    }
    return cutMatch;
}

template <typename Caps>
void follow(int32_t& number, std::string& name, const std::array<std::string, kDeviceSlots>& full,
            const std::array<Caps, kDeviceSlots>& caps, int32_t count) {
    if (name.empty()) return;
    if (const int32_t port = portNamed(name, number, full, caps, count)) {
        number = port;
        name = full[port - 1];
    }
}

template <typename Caps>
void take(int32_t& number, std::string& name, int32_t chosen, const std::array<std::string, kDeviceSlots>& full,
          const std::array<Caps, kDeviceSlots>& caps, int32_t count) {
    number = chosen;
    if (chosen >= 1 && chosen <= listed(count))
        name = full[chosen - 1];
    else if (portNamed(name, 0, full, caps, count) != 0)
        name.clear();
}

}  // namespace

void listMidiDevices(ProgramState& s) {
    s.numMidiIn = static_cast<int32_t>(midiInGetNumDevs());
    for (int32_t d = 0; d < listed(s.numMidiIn); ++d) {
        midiInGetDevCapsA(d, &s.inCaps[d], sizeof(MIDIINCAPSA));
        s.inFullNames[d] = midi::inputFullName(static_cast<UINT>(d));
    }
    s.numMidiOut = static_cast<int32_t>(midiOutGetNumDevs());
    for (int32_t d = 0; d < listed(s.numMidiOut); ++d) {
        midiOutGetDevCapsA(d, &s.outCaps[d], sizeof(MIDIOUTCAPSA));
        s.outFullNames[d] = midi::outputFullName(static_cast<UINT>(d));
    }
}

void followPortNames(ProgramState& s) {
    follow(s.selectedMidiIn, s.selectedMidiInName, s.inFullNames, s.inCaps, s.numMidiIn);
    follow(s.selectedMidiOut, s.selectedMidiOutName, s.outFullNames, s.outCaps, s.numMidiOut);
}

void takePortChoice(ProgramState& s, int32_t in, int32_t out) {
    take(s.selectedMidiIn, s.selectedMidiInName, in, s.inFullNames, s.inCaps, s.numMidiIn);
    take(s.selectedMidiOut, s.selectedMidiOutName, out, s.outFullNames, s.outCaps, s.numMidiOut);
}
