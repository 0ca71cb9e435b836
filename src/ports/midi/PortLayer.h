#pragma once
// What the port layer offers beside the WinMM functions of winmm.h: the hooks
// that stand in for window messages, the driver list, and test seams.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "midi/Driver.h"
#include "midi/Utf8.h"
#include "midi/winmm.h"

namespace midi {

// Delivers one notification to a window, from any thread, in order of arrival.
using MessagePoster = std::function<void(HWND, UINT msg, WPARAM, LPARAM)>;
void setMessagePoster(MessagePoster poster);

// The drivers whose devices are listed, in this order. The default list is
// ALSA, JACK (where built), then the virtual driver.
void setDrivers(std::vector<Driver*> drivers);
std::vector<Driver*> defaultDrivers();

// Driver name of a device of the latest list ("ALSA", "JACK", "VIRT").
std::string inputDriverName(UINT device);
std::string outputDriverName(UINT device);
// The device's whole name as its driver gives it; the capability records hold
// it cut to MAXPNAMELEN - 1 bytes, so two devices may share a cut name.
std::string inputFullName(UINT device);
std::string outputFullName(UINT device);

// Buffers queued at an open input (for sources that wait for room).
int queuedInputBuffers(HMIDIIN h);
// SysEx bytes an open input received but could hand to no buffer: dropped by a
// full backlog or by the driver, or still waiting when the input was reset.
uint64_t lostInputBytes(HMIDIIN h);
// Cycles the driver missed since the port opened (JACK's xruns): bytes may have
// been lost in them on the way in or out.
uint32_t inputXruns(HMIDIIN h);
uint32_t outputXruns(HMIDIOUT h);
// The driver dropped received bytes it could not count (a system buffer overran).
bool inputOverran(HMIDIIN h);
// What the driver said when the device went away while open; empty before.
std::string inputGoneReason(HMIDIIN h);
// The packet last returned by MM_MOM_DONE did not all go out: the device went
// away during it. Counts as a refused packet.
bool outputCutShort(HMIDIOUT h);
// When the driver returned the packet last returned by MM_MOM_DONE; the epoch
// for a port that returned none.
std::chrono::steady_clock::time_point outputDoneAt(HMIDIOUT h);
// Other programs write to the device too (ours never share one: a second open
// for sending, in any process, is refused as busy).
bool outputShared(HMIDIOUT h);

// The reason of this thread's latest failed open or refused packet, as the
// driver or the system gave it; empty when none was given.
std::string failureReason();

// The millisecond clock; tests replace it. nullptr restores the system clock.
void setClock(std::function<DWORD()> clock);
DWORD systemMilliseconds();

// Closes every port that posts to this window; the window is going away.
void closePortsOf(HWND window);

}  // namespace midi
