#pragma once
// The real main window over the default drivers, a JACK server of the test
// program's own and a peer client on the other end of Parvolin's ports.

#include <chrono>
#include <functional>
#include <string>

#include "support/JackPeer.h"
#include "support/JackServer.h"
#include "support/WindowTest.h"

class JackTest : public WindowTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Fails the test, with what jackd printed, when the server could not start.
    void SetUp() override;
    void TearDown() override;

    static jacktest::JackServer& server();
    // Position in the window's device table of the device named `name`, or -1.
    int inputDevice(const std::string& name) const;
    int outputDevice(const std::string& name) const;
    // Builds the window and starts a recording from the peer's output.
    void startRecordingFromPeer();
    // The message boxes shown, but for the report of missed server cycles: a
    // busy test machine's server misses cycles now and then without losing a
    // byte (it waits for its clients), and the report is information only.
    std::vector<ShownBox> boxesBesideXruns() const;
    // Handles window events until `done` holds or `limit` passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    jacktest::JackPeer peer;
};
