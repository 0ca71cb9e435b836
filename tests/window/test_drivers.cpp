// The real main window over the default driver list: it starts whatever MIDI the
// machine has (here: no /dev/snd/seq), and lists what a JACK server offers.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "midi/PortLayer.h"
#include "support/WindowTest.h"
#include "ui/Unit2.h"

#ifdef PARVOLIN_HAVE_ALSA
#include "midi/drivers/AlsaDriver.h"
#endif
#ifdef PARVOLIN_HAVE_JACK
#include "midi/drivers/JackDriver.h"
#include "support/JackTest.h"
#endif

namespace {

// Which counts of devices to expect depends on whether this device node exists.
bool sequencerPresent() { return ::access("/dev/snd/seq", F_OK) == 0; }

// Collects what is written to the process's stderr while it lives.
class StderrCapture {
public:
    // Flushes stderr first so that output buffered earlier goes to the terminal, then points
    // descriptor 2 at a file made by mkstemp, keeping a duplicate of the old descriptor to put
    // back.
    StderrCapture() {
        std::fflush(stderr);
        char path[] = "/tmp/parvolin-stderr-XXXXXX";
        fd_ = ::mkstemp(path);
        path_ = path;
        saved_ = ::dup(2);
        ::dup2(fd_, 2);
    }
    // Restores before unlinking, so the temporary file is removed even if text was never called.
    ~StderrCapture() {
        restore();
        ::unlink(path_.c_str());
    }
    // Restores first so that buffered output is flushed into the file and later writes go back to
    // the terminal, then reads the whole file.
    std::string text() {
        restore();
        std::ifstream f(path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    // A negative saved_ means the restore has already run, so text and the destructor can both
    // call it. The flush must come before dup2, or buffered text would land on the terminal.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fd_);
        saved_ = -1;
    }
    int fd_ = -1, saved_ = -1;
    std::string path_;
};

// The cast to unsigned char keeps bytes above 0x7F within the range that tolower accepts.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// A build without ALSA or JACK fails here instead of skipping, and the virtual driver must come
// last.
TEST(DriverList, AlsaThenJackThenVirtual) {
    std::vector<std::string> names;
    for (midi::Driver* d : midi::defaultDrivers()) names.push_back(d->name());
    std::vector<std::string> want;
#ifdef PARVOLIN_HAVE_ALSA
    want.push_back("ALSA");
#else
    ADD_FAILURE() << "built without ALSA";
#endif
#ifdef PARVOLIN_HAVE_JACK
    want.push_back("JACK");
#else
    ADD_FAILURE() << "built without JACK";
#endif
    want.push_back("VIRT");
    EXPECT_EQ(names, want);
}

class DriversWithoutServer : public WindowTest {};

TEST_F(DriversWithoutServer, ProgramStartsQuietlyAndOpeningFailsPolitely) {
#ifdef PARVOLIN_HAVE_JACK
    // Set before the window starts its drivers, so that JACK finds no server to connect to.
    jacktest::useAbsentServer();
#endif
    // Installed before makeWindow, which lists the devices of these drivers.
    midi::setDrivers(midi::defaultDrivers());
    std::string printed;
    {
        // Only the making of the window is captured; the text is read while the capture still
        // exists.
        StderrCapture capture;
        makeWindow();
        printed = capture.text();
    }
    ASSERT_NE(w, nullptr);
    // With no JACK server, every device listed must come from ALSA.
    for (int d = 0; d < w->state.numMidiIn; ++d) EXPECT_EQ(midi::inputDriverName(static_cast<UINT>(d)), "ALSA");
    for (int d = 0; d < w->state.numMidiOut; ++d) EXPECT_EQ(midi::outputDriverName(static_cast<UINT>(d)), "ALSA");
    if (!sequencerPresent()) {
        EXPECT_EQ(w->state.numMidiIn, 0);
        EXPECT_EQ(w->state.numMidiOut, 0);
    }
    // Neither library may complain on the terminal about what is simply absent.
    for (const char* word : {"jack", "alsa", "server", "/dev/snd"})
        EXPECT_EQ(lower(printed).find(word), std::string::npos) << "printed at start-up:\n" << printed;

    // The rest needs no inputs at all: choosing input 1 then gives exactly one message box, and
    // recording stays off.
    if (sequencerPresent()) return;
    w->state.selectedMidiIn = 1;
    w->Button1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można otworzyć portu MIDI IN !"));
    EXPECT_FALSE(w->state.recording);
}

#ifdef PARVOLIN_HAVE_ALSA
// Runs only where no sequencer exists. Opening port 0 must return an error and leave both port
// pointers empty; the sinks do nothing and only meet the open calls' signatures.
TEST(AlsaDriverWithoutSequencer, OffersNothingAndOpensNothing) {
    if (sequencerPresent()) GTEST_SKIP() << "this machine has an ALSA sequencer";
    auto& alsa = midi::AlsaDriver::instance();
    EXPECT_TRUE(alsa.inputNames().empty());
    EXPECT_TRUE(alsa.outputNames().empty());
    struct : midi::InputSink {
        void receive(const uint8_t*, size_t) override {}
    } in;
    struct : midi::OutputSink {
        void sent(uint64_t) override {}
    } out;
    std::unique_ptr<midi::InputPort> inPort;
    std::unique_ptr<midi::OutputPort> outPort;
    EXPECT_NE(alsa.openInput(0, in, inPort), MMSYSERR_NOERROR);
    EXPECT_NE(alsa.openOutput(0, out, outPort), MMSYSERR_NOERROR);
    EXPECT_FALSE(inPort);
    EXPECT_FALSE(outPort);
}
#endif

#ifdef PARVOLIN_HAVE_JACK
class DriversWithJack : public JackTest {};

TEST_F(DriversWithJack, ListsJackPortsPhysicalFirstWithCutNames) {
    // A port of more than 31 bytes with Polish letters tests how names are cut.
    const std::string physical = peer.addPort("capture_1", true, true);
    const std::string longName = peer.addPort("Wyjście bardzo długie xąęśćżź", true, false);
    ASSERT_FALSE(physical.empty());
    ASSERT_FALSE(longName.empty());
    ASSERT_GT(longName.size(), 31u);
    makeWindow();

    // Zero means no ALSA inputs can exist, so every input must be a JACK one; -1 leaves the count
    // open.
    const int alsaIns = sequencerPresent() ? -1 : 0;
    std::vector<std::string> jackIns;
    // Once a JACK name has been collected, any further ALSA entry fails, which keeps all ALSA
    // devices before the JACK ones.
    for (int d = 0; d < w->state.numMidiIn; ++d)
        if (midi::inputDriverName(static_cast<UINT>(d)) == "JACK") {
            jackIns.push_back(w->state.inCaps[d].szPname);
        } else {
            EXPECT_LT(jackIns.size(), 1u) << "ALSA devices come before JACK ones";
        }
    if (alsaIns == 0) {
        EXPECT_EQ(static_cast<int>(jackIns.size()), w->state.numMidiIn);
    }
    // At least the two added ports and the peer's own output port must be listed.
    ASSERT_GE(jackIns.size(), 3u);
    EXPECT_EQ(jackIns[0], physical) << "a physical port is listed first";
    EXPECT_NE(std::find(jackIns.begin(), jackIns.end(), peer.outName()), jackIns.end());

    // The long name is cut to 31 bytes before a whole character.
    auto cut = std::find_if(jackIns.begin(), jackIns.end(),
                            [&](const std::string& n) { return n != physical && longName.rfind(n, 0) == 0 && n != peer.outName(); });
    ASSERT_NE(cut, jackIns.end());
    // Cut at 31 bytes, or one byte less when byte 31 would fall inside a two-byte letter; the byte
    // after the cut must not be a UTF-8 continuation byte (10xxxxxx).
    EXPECT_LE(cut->size(), 31u);
    EXPECT_GE(cut->size(), 30u);
    EXPECT_NE(static_cast<unsigned char>(longName[cut->size()]) & 0xC0, 0x80u) << "a character was split";

    // The peer's input port must be found among the outputs and come from JACK.
    const int out = outputDevice(peer.inName());
    ASSERT_GE(out, 0);
    EXPECT_EQ(midi::outputDriverName(static_cast<UINT>(out)), "JACK");

    // What the settings dialog shows the user.
    Form2->fillPortLists();
    QStringList shown;
    for (int i = 0; i < Form2->ListView1->topLevelItemCount(); ++i) shown << Form2->ListView1->topLevelItem(i)->text(0);
    EXPECT_TRUE(shown.contains(QString::fromStdString("JACK - " + peer.outName() + " "))) << shown.join('|').toStdString();
    // A caption with a replacement character would mean a name was cut inside a UTF-8 sequence.
    for (const QString& caption : shown) EXPECT_FALSE(caption.contains(QChar::ReplacementCharacter)) << caption.toStdString();
}

TEST_F(DriversWithJack, OurOwnPortIsNeverOffered) {
    // While recording, the program's own JACK input exists, and it must not appear among the
    // outputs under the program's name prefix.
    ASSERT_NO_FATAL_FAILURE(startRecordingFromPeer());
    // Our recording port is a JACK input now; it must not show up as an output.
    for (const std::string& n : midi::JackDriver::instance().outputNames())
        EXPECT_NE(n.rfind("Parvolin", 0), 0u) << n;
    w->stopRecording();
}
#endif
