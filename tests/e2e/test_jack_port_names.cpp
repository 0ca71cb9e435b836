// Ports that follow their name through the real JACK driver: a peer chosen in
// an earlier run starts after the program, behind another peer's ports; the
// settings dialog lists it and chooses it again, and the recording comes
// through it.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QTreeWidget>
#include <algorithm>

#include "support/JackTest.h"
#include "ui/Unit2.h"

class JackPortNames : public JackTest {
protected:
    void chooseInSettingsDialog(int inDevice, int outDevice) {
        Form2->show();
        settle();
        Form2->ListView1->setCurrentItem(Form2->ListView1->topLevelItem(inDevice));
        Form2->ListView2->setCurrentItem(Form2->ListView2->topLevelItem(outDevice));
        Form2->close();
        w->saveSettings();
    }
};

TEST_F(JackPortNames, APeerThatStartsAfterTheProgramIsChosenAgainByItsName) {
    // An earlier run: the peer's ports chosen in the settings dialog.
    makeWindow();
    ASSERT_GE(inputDevice(peer.outName()), 0);
    chooseInSettingsDialog(inputDevice(peer.outName()), outputDevice(peer.inName()));
    destroyWindow();
    peer.close();

    // This run starts with only another peer; the number alone would point at it.
    jacktest::JackPeer other;
    ASSERT_TRUE(other.open("early"));
    makeWindow();
    ASSERT_EQ(inputDevice(peer.outName()), -1);

    ASSERT_TRUE(openPeer());
    Form2->show();
    settle();
    const int in = inputDevice(peer.outName());
    const int out = outputDevice(peer.inName());
    ASSERT_GE(in, 0) << "the late peer is not listed when the dialog opens";
    EXPECT_TRUE(Form2->ListView1->topLevelItem(in)->isSelected());
    Form2->close();
    EXPECT_EQ(w->state.selectedMidiIn, in + 1);
    EXPECT_EQ(w->state.selectedMidiOut, out + 1);

    w->startRecording();
    ASSERT_TRUE(w->state.recording);
    const std::vector<uint8_t> dump = jacktest::sysex(3000, 7);
    peer.play(jacktest::chunked(dump, 128), 128);
    other.play({{0xF0, 0x66, 0x66, 0xF7}}, 0);  // not the chosen port
    ASSERT_TRUE(pumpUntil([&] { return !peer.playing() && !other.playing(); }, std::chrono::seconds(30)));
    pumpUntil([&] { return w->state.recCount >= 3000; }, std::chrono::seconds(10));
    w->stopRecording();
    settle();
    ASSERT_EQ(w->state.recCount, 3000);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), w->state.recBuffer.begin()));
    destroyWindow();
    other.close();
}
#endif
