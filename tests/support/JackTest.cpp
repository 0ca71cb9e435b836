#ifdef PARVOLIN_HAVE_JACK
#include "support/JackTest.h"

#include <QCoreApplication>
#include <cstring>
#include <thread>

#include "core/Sleep.h"
#include "midi/PortLayer.h"
#include "midi/Utf8.h"
#include "midi/drivers/JackDriver.h"

namespace {

template <typename Caps>
int find(const Caps& table, int count, const std::string& name) {
    char cut[MAXPNAMELEN];
    midi::copyName(cut, sizeof cut, name);
    for (int d = 0; d < count && d < kDeviceSlots; ++d)
        if (std::strcmp(table[d].szPname, cut) == 0) return d;
    return -1;
}

}  // namespace

jacktest::JackServer& JackTest::server() {
    static jacktest::JackServer s;
    return s;
}

void JackTest::SetUpTestSuite() { server().start(); }

void JackTest::TearDownTestSuite() {
    midi::JackDriver::instance().disconnect();
    server().stop();
}

void JackTest::SetUp() {
    WindowTest::SetUp();
    ASSERT_TRUE(server().running()) << "jackd could not be started: " << server().error();
    midi::setDrivers(midi::defaultDrivers());
    midi::setClock(nullptr);
    setSleepFunction([this](DWORD ms) {
        sleeps.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    ASSERT_TRUE(peer.open()) << "the peer client could not connect to jackd";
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
    w->selectedMidiIn = in + 1;
    w->startRecording();
    ASSERT_TRUE(w->recording);
}

int JackTest::inputDevice(const std::string& name) const { return find(w->inCaps, w->numMidiIn, name); }

int JackTest::outputDevice(const std::string& name) const { return find(w->outCaps, w->numMidiOut, name); }

std::vector<ShownBox> JackTest::boxesBesideXruns() const {
    std::vector<ShownBox> shown;
    for (const ShownBox& b : boxes)
        if (!b.text.startsWith(QString::fromUtf8("Przerwy w pracy serwera JACK"))) shown.push_back(b);
    return shown;
}

bool JackTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
#endif
