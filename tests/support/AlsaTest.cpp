/*
 * Sets up the window, checks for a kernel sequencer, then uses only the ALSA driver in real time.
 */
#ifdef PARVOLIN_HAVE_ALSA
#include "support/AlsaTest.h"

#include "midi/PortLayer.h"
#include "midi/drivers/AlsaDriver.h"

void AlsaTest::SetUp() {
    WindowTest::SetUp();
    ASSERT_TRUE(alsatest::sequencerPresent())
        << "no ALSA sequencer here (/dev/snd/seq): these tests run inside the machine of scripts/vm";
    midi::setDrivers({&midi::AlsaDriver::instance()});
    useRealTime();
}

void AlsaTest::TearDown() {
    // The window goes before the base teardown.
    destroyWindow();
    WindowTest::TearDown();
}

#endif
