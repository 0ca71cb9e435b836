// The device lists over the kernel's sequencer, as the settings dialog shows
// them: the real clients' ports with their driver's name, the system ports and
// our own left out, long names cut before a whole character.

#include <gtest/gtest.h>

#include <QTreeWidget>

#include "midi/PortLayer.h"
#include "midi/drivers/AlsaDriver.h"
#include "support/AlsaTest.h"
#include "ui/Unit2.h"

namespace {

QStringList captions(QTreeWidget* list) {
    QStringList shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i) shown << list->topLevelItem(i)->text(0);
    return shown;
}

}  // namespace

class AlsaDevices : public AlsaTest {};

TEST_F(AlsaDevices, SettingsDialogListsTheKernelPortsAndNoSystemPort) {
    alsatest::SeqPeer peer;
    // 10 bytes, then two-byte characters: byte 31 is the middle of the eleventh.
    ASSERT_TRUE(peer.open("Peer", "Port ąąąąąąąąąąąąąą", SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    makeWindow();
    Form2->fillPortLists();
    const QStringList ins = captions(Form2->ListView1);
    const QStringList outs = captions(Form2->ListView2);
    const std::string cutPeer = "Peer:Port ąąąąąąąąąą";
    ASSERT_EQ(cutPeer.size(), 30u);

    // "client:port" is 32 bytes for these, one more than a device name holds.
    for (const std::string name : {"Midi Through:Midi Through Port-", "Virtual Raw MIDI 0-0:VirMIDI 0-",
                                   "Virtual Raw MIDI 0-3:VirMIDI 0-", cutPeer.c_str()}) {
        const QString caption = QString::fromUtf8("ALSA - ") + QString::fromStdString(name) + " ";
        EXPECT_TRUE(ins.contains(caption)) << name << " not among the inputs: " << ins.join('|').toStdString();
        EXPECT_TRUE(outs.contains(caption)) << name << " not among the outputs: " << outs.join('|').toStdString();
    }
    EXPECT_EQ(ins.size(), 6) << ins.join('|').toStdString();
    EXPECT_EQ(outs.size(), 6) << outs.join('|').toStdString();
    for (const QString& c : ins + outs) {
        EXPECT_FALSE(c.contains("System")) << c.toStdString();
        EXPECT_FALSE(c.contains(QChar::ReplacementCharacter)) << c.toStdString();
    }
    for (int d = 0; d < w->state.numMidiIn; ++d) EXPECT_EQ(midi::inputDriverName(static_cast<UINT>(d)), "ALSA");
}

TEST_F(AlsaDevices, OurOwnPortsAreNeverOffered) {
    alsatest::RawMidi raw(0);
    ASSERT_TRUE(raw.open());
    makeWindow();
    const int in = inputDevice(raw.portName());
    const int out = outputDevice(alsatest::RawMidi(1).portName());
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    w->state.selectedMidiIn = in + 1;
    w->startRecording();
    ASSERT_TRUE(w->state.recording);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, static_cast<UINT>(out), 0, 0, 0), MMSYSERR_NOERROR);
    // Our client now has a port in each direction; neither may come back as a device.
    auto& alsa = midi::AlsaDriver::instance();
    for (const auto& names : {alsa.inputNames(), alsa.outputNames()}) {
        EXPECT_EQ(names.size(), 5u);
        for (const std::string& n : names) EXPECT_EQ(n.find("Parvolin"), std::string::npos) << n;
    }
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    w->stopRecording();
}
