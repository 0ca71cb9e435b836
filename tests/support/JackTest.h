#pragma once
// The real main window over the default drivers, a JACK server of the test
// program's own and a peer client on the other end of Parvolin's ports.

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
    // Builds the window and starts a recording from the peer's output.
    void startRecordingFromPeer();
    // The message boxes shown, but for the report of missed server cycles: a
    // busy test machine's server misses cycles now and then without losing a
    // byte (it waits for its clients), and the report is information only.
    std::vector<ShownBox> boxesBesideXruns() const;

    // Opens the peer and waits until our driver's lists show its ports: on
    // PipeWire 1.4 and 1.6 another client's new port reaches our client with
    // the server's registry events, a moment after the port was made.
    bool openPeer(jacktest::JackPeer& p, const std::string& name = "peer");
    bool openPeer() { return openPeer(peer); }

    jacktest::JackPeer peer;
};
