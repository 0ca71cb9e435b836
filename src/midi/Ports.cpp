// The main window's side of the MIDI ports: device tables, opening with its
// failure messages, routing of the driver notifications, the message pump.

#include <QCoreApplication>
#include <algorithm>

#include "ui/Unit1.h"

// The counts keep whatever the system reports, even above kDeviceSlots, while only the first
// kDeviceSlots table entries are filled; any index into inCaps or outCaps needs the same bound.
void TForm1::listMidiDevices() {
    numMidiIn = static_cast<int32_t>(midiInGetNumDevs());
    // The tables hold 32 entries, whatever count the system reports.
    for (int32_t d = 0; d < std::min(numMidiIn, kDeviceSlots); ++d)
        midiInGetDevCapsA(d, &inCaps[d], sizeof(MIDIINCAPSA));
    numMidiOut = static_cast<int32_t>(midiOutGetNumDevs());
    for (int32_t d = 0; d < std::min(numMidiOut, kDeviceSlots); ++d)
        midiOutGetDevCapsA(d, &outCaps[d], sizeof(MIDIOUTCAPSA));
}

bool TForm1::openMidiIn() {
    hMidiIn = nullptr;
    // The selection counts from 1, so the device id is one less; notifications reach WndProc
    // through this window's handle.
    MMRESULT r = midiInOpen(&hMidiIn, static_cast<UINT>(selectedMidiIn - 1),
                            reinterpret_cast<DWORD_PTR>(Handle()), 0, CALLBACK_WINDOW);
    if (r == MMSYSERR_NOERROR) return true;
    // Reset after a failure so that a null handle always means no open port, as other code tests
    // it.
    hMidiIn = nullptr;
    // MMSYSERR_ALLOCATED, a port held elsewhere, gets its own message; every other code gets the
    // general one.
    messageBox(r == MMSYSERR_ALLOCATED ? QString::fromUtf8("Port MIDI IN zajęty !")
                                       : QString::fromUtf8("Nie można otworzyć portu MIDI IN !"),
               MB_OK | MB_ICONERROR);
    return false;
}

bool TForm1::openMidiOut() {
    hMidiOut = nullptr;
    MMRESULT r = midiOutOpen(&hMidiOut, static_cast<UINT>(selectedMidiOut - 1),
                             reinterpret_cast<DWORD_PTR>(Handle()), 0, CALLBACK_WINDOW);
    if (r == MMSYSERR_NOERROR) return true;
    hMidiOut = nullptr;
    messageBox(r == MMSYSERR_ALLOCATED ? QString::fromUtf8("Port MIDI OUT zajęty przez inną aplikację !")
                                       : QString::fromUtf8("Nie można otworzyć portu MIDI OUT !"),
               MB_OK | MB_ICONERROR);
    return false;
}

// Only input opened, input data and output done are routed; any other message is ignored.
void TForm1::WndProc(UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
        case MM_MIM_OPEN: onInputOpened(); break;
        case MM_MIM_LONGDATA: onInputData(reinterpret_cast<MIDIHDR*>(lParam)); break;
        case MM_MOM_DONE: onOutputDone(); break;
        default: break;
    }
}

// Handles the pending events once and returns without waiting for new ones; a handler run inside
// it may still enter a modal loop of its own.
void TForm1::pumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
