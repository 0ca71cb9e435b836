#pragma once
// The real main window over the ALSA driver and the kernel's sequencer, with
// the peers of AlsaPeers.h on the other end. Runs inside the machine of
// scripts/vm; anywhere without /dev/snd/seq every test fails.

#include "support/AlsaPeers.h"
#include "support/WindowTest.h"

class AlsaTest : public WindowTest {
protected:
    // Fails the test where there is no kernel sequencer.
    void SetUp() override;
    void TearDown() override;
};
