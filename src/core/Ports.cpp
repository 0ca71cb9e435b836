#include "core/Ports.h"

#include <algorithm>

void listMidiDevices(ProgramState& s) {
    s.numMidiIn = static_cast<int32_t>(midiInGetNumDevs());
    // The tables hold 32 entries, whatever count the system reports.
    for (int32_t d = 0; d < std::min(s.numMidiIn, kDeviceSlots); ++d)
        midiInGetDevCapsA(d, &s.inCaps[d], sizeof(MIDIINCAPSA));
    s.numMidiOut = static_cast<int32_t>(midiOutGetNumDevs());
    for (int32_t d = 0; d < std::min(s.numMidiOut, kDeviceSlots); ++d)
        midiOutGetDevCapsA(d, &s.outCaps[d], sizeof(MIDIOUTCAPSA));
}
