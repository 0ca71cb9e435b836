/*
 * Runs each JACK test suite against one shared server, started at suite setup and stopped after
 * the suite. Each test gets a real-time window over the default drivers and a peer client whose
 * ports the driver already lists. A failed start is not reported at suite setup: each test's SetUp
 * asserts on it and prints the server's error.
 */
#ifdef PARVOLIN_HAVE_JACK
#include "support/JackTest.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "midi/PortLayer.h"
#include "midi/drivers/JackDriver.h"

jacktest::JackServer& JackTest::server() {
    // A function-local static, so the server is built on first use, and its destructor stops it at
    // program exit if the suite teardown has not.
    static jacktest::JackServer s;
    return s;
}

void JackTest::SetUpTestSuite() { server().start(); }

void JackTest::TearDownTestSuite() {
    // The driver's connection is dropped before the server is stopped, so its client is closed
    // while the server still runs.
    midi::JackDriver::instance().disconnect();
    server().stop();
}

void JackTest::SetUp() {
    WindowTest::SetUp();
    ASSERT_TRUE(server().running()) << jacktest::JackServer::kindName() << " could not be started: " << server().error();
    midi::setDrivers(midi::defaultDrivers());
    useRealTime();
    ASSERT_TRUE(openPeer()) << "the peer client could not connect to jackd";
}

bool JackTest::openPeer(jacktest::JackPeer& p, const std::string& name) {
    if (!p.open(name)) return false;
    auto& driver = midi::JackDriver::instance();
    const auto has = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every 10 ms for up to 2 s until the peer's output is among our inputs and its input
    // among our outputs; on timeout it still returns true.
    while (!has(driver.inputNames(), p.outName()) || !has(driver.outputNames(), p.inName())) {
        if (std::chrono::steady_clock::now() > until) break;  // the test's own check says what is missing
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void JackTest::TearDown() {
    destroyWindow();
    peer.close();
    WindowTest::TearDown();
}

void JackTest::startRecordingFromPeer() {
    makeWindow();
    const int in = inputDevice(peer.outName());
    ASSERT_GE(in, 0) << "the peer's output is not among the MIDI IN devices";
    w->state.selectedMidiIn = in + 1;
    w->startRecording();
    ASSERT_TRUE(w->state.recording);
}

std::vector<ShownBox> JackTest::boxesBesideXruns() const {
    std::vector<ShownBox> shown;
    for (const ShownBox& b : boxes)
        if (!b.text.startsWith(QString::fromUtf8("Przerwy w pracy serwera JACK"))) shown.push_back(b);
    return shown;
}
#endif
