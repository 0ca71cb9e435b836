/*
 * Lists the MIDI drivers this build offers, in order: ALSA and JACK when compiled in, then the
 * virtual driver.
 */
#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#ifdef PARVOLIN_HAVE_ALSA
#include "midi/drivers/AlsaDriver.h"
#endif
#ifdef PARVOLIN_HAVE_JACK
#include "midi/drivers/JackDriver.h"
#endif

namespace midi {

std::vector<Driver*> defaultDrivers() {
    std::vector<Driver*> list;
#ifdef PARVOLIN_HAVE_ALSA
    list.push_back(&AlsaDriver::instance());
#endif
#ifdef PARVOLIN_HAVE_JACK
    list.push_back(&JackDriver::instance());
#endif
    // Added in every build, so the list is never empty.
    list.push_back(&VirtualDriver::instance());
    return list;
}

}  // namespace midi
