/*
 * Supplies one set of MIDI API names to the rest of the program on every platform: the Windows
 * system headers, or, elsewhere, fixed-width typedefs, opaque handle types, result and flag
 * constants, the header and capability structs, and the function prototypes.
 */
#pragma once
// The multimedia MIDI API the program is written against. On Windows this is the
// system's own header; elsewhere we declare the same names, values and layouts
// and the port layer (PortLayer.cpp) implements them over our drivers.

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#else
#include <cstdint>

typedef uint32_t UINT;
typedef uint32_t DWORD;
// DWORD_PTR is pointer-sized, so the dwCallback and dwInstance arguments of the open calls can
// carry a pointer.
typedef uintptr_t DWORD_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef UINT MMRESULT;
typedef char* LPSTR;
typedef uint16_t WORD;
typedef uint32_t MMVERSION;

// Each handle points to its own incomplete tag struct, so an input handle and an output handle are
// distinct types and cannot be swapped without a cast.
struct HwndTag;
typedef HwndTag* HWND;
struct HMidiInTag;
typedef HMidiInTag* HMIDIIN;
struct HMidiOutTag;
typedef HMidiOutTag* HMIDIOUT;
typedef HMIDIIN* LPHMIDIIN;
typedef HMIDIOUT* LPHMIDIOUT;

// Open results travel as these codes; VirtualIn::setOpenResult and VirtualOut::setOpenResult take
// one so tests can make an open fail.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOTREADY = 67;

// Passed in fdwOpen of midiInOpen and midiOutOpen to choose how the port reports its events.
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;

// Single bits, combined in MIDIHDR::dwFlags.
constexpr DWORD MHDR_DONE = 0x00000001;
constexpr DWORD MHDR_PREPARED = 0x00000002;
constexpr DWORD MHDR_INQUEUE = 0x00000004;

// MM_MIM_ values are input-port messages and MM_MOM_ values are output-port messages.
constexpr UINT MM_MIM_OPEN = 0x3C1;
constexpr UINT MM_MIM_CLOSE = 0x3C2;
constexpr UINT MM_MIM_DATA = 0x3C3;
constexpr UINT MM_MIM_LONGDATA = 0x3C4;
constexpr UINT MM_MIM_ERROR = 0x3C5;
constexpr UINT MM_MIM_LONGERROR = 0x3C6;
constexpr UINT MM_MOM_OPEN = 0x3C7;
constexpr UINT MM_MOM_CLOSE = 0x3C8;
constexpr UINT MM_MOM_DONE = 0x3C9;

// Fixed size of szPname in both capability structs.
constexpr int MAXPNAMELEN = 32;

struct MIDIHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    MIDIHDR* lpNext;
    DWORD_PTR reserved;
    DWORD dwOffset;
    DWORD_PTR dwReserved[8];
};
typedef MIDIHDR* LPMIDIHDR;

struct MIDIINCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwSupport;
};

struct MIDIOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    char szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};

// Declared ahead of the capability queries, whose device id parameter uses it.
typedef uintptr_t UINT_PTR;

// Device ids run from 0 to the count from the matching GetNumDevs call minus one.
UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsA(UINT_PTR uDeviceID, MIDIINCAPSA* pmic, UINT cbmic);
MMRESULT midiInOpen(LPHMIDIIN phmi, UINT uDeviceID, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT midiInPrepareHeader(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiInUnprepareHeader(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiInAddBuffer(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiInStart(HMIDIIN hmi);
MMRESULT midiInStop(HMIDIIN hmi);
MMRESULT midiInReset(HMIDIIN hmi);
MMRESULT midiInClose(HMIDIIN hmi);

UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsA(UINT_PTR uDeviceID, MIDIOUTCAPSA* pmoc, UINT cbmoc);
MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
MMRESULT midiOutReset(HMIDIOUT hmo);
MMRESULT midiOutClose(HMIDIOUT hmo);

// Milliseconds as a 32-bit DWORD, so the value wraps around.
DWORD timeGetTime();
#endif
