// Who is there, in the window: "Kto jest podłączony..." asks every MIDI OUT in
// turn while every MIDI IN listens, over virtual devices and the test clock;
// two instruments that answer on each other's input, with device IDs of their
// own, are listed with the ports they belong to.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "engine/Engine.h"
#include "support/WindowTest.h"
#include "ui/IdentifyDialog.h"

namespace {

// The identity request every scanned output must receive; allBytes is compared with it whole, so a
// port asked twice or sent anything more fails the test.
const std::vector<uint8_t> kRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

class IdentifyTest : public WindowTest {
protected:
    // Presses "&Szukaj" in the dialog and runs the scan to its end: each
    // instrument answers the first request that reaches it, on `answerOn`.
    void search(const std::function<void(QListWidget*, QLabel*)>& look) {
        // The menu action opens the dialog modally; the second lambda runs inside that modal loop,
        // and the dialog must be the identify dialog.
        withModal([&] { w->Ktojestpodlaczony1Click(); },
                  [&](QDialog* d) {
                      EXPECT_EQ(d, identifyDialog);
                      identifyDialog->SearchButton->click();
                      // The search button stays disabled while the scan runs, and its return to
                      // enabled is what ends the pumping loop below.
                      EXPECT_FALSE(identifyDialog->SearchButton->isEnabled());
                      std::vector<bool> answered(instruments.size(), false);
                      // Each pass answers any instrument whose output has now been asked, then
                      // advances the test clock by 10 so the scan's waits can expire; after 10
                      // seconds the expectation fails instead of hanging.
                      EXPECT_TRUE(pumpUntil(
                          [&] {
                              for (size_t i = 0; i < instruments.size(); ++i) {
                                  const Instrument& k = instruments[i];
                                  // Skipping answered instruments keeps each reply to a single
                                  // one, and an empty output means that instrument has not been
                                  // asked yet.
                                  if (answered[i] || k.out->packetCount() == 0) continue;
                                  EXPECT_EQ(k.out->allBytes(), kRequest);
                                  // The reply goes in on the other instrument's input, so the
                                  // listed pairs can only be right if every input listens while
                                  // each output is asked.
                                  k.answerOn->inject(k.reply);
                                  answered[i] = true;
                              }
                              now += 10;
                              return identifyDialog->SearchButton->isEnabled();
                          },
                          std::chrono::seconds(10)));
                      // The list and label are read before Close so they still hold the scan's
                      // result.
                      look(identifyDialog->DeviceList, identifyDialog->StatusLabel);
                      identifyDialog->CloseButton->click();
                  });
    }
    struct Instrument {
        midi::VirtualOut* out;
        midi::VirtualIn* answerOn;
        std::vector<uint8_t> reply;
    };
    std::vector<Instrument> instruments;
};

TEST_F(IdentifyTest, TwoInstrumentsOnCrossedPortsAreListedWithTheirPairs) {
    midi::VirtualIn& inA = addIn("Synth A");
    midi::VirtualIn& inB = addIn("Synth B");
    midi::VirtualOut& outA = addOut("Synth A");
    midi::VirtualOut& silent = addOut("Nobody");
    midi::VirtualOut& outB = addOut("Synth B");
    // The first reply carries a one-byte maker code and device ID 10, the second a three-byte
    // maker code and device ID 00, matching the two expected rows.
    instruments = {
        {&outA, &inB, {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7}},
        {&outB, &inA, {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x33, 0x01, 0x00, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7}},
    };
    makeWindow();
    search([&](QListWidget* list, QLabel* status) {
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text(),
                  QString::fromUtf8("Roland (41), rodzina 42 01, model 03 00, wersja 00 01 00 00, ID urządzenia 10\n"
                                    "MIDI OUT: Synth A, MIDI IN: Synth B"));
        EXPECT_EQ(list->item(1)->text(),
                  QString::fromUtf8("Access Music (00 20 33), rodzina 01 00, model 05 00, wersja 01 02 03 04, "
                                    "ID urządzenia 00\nMIDI OUT: Synth B, MIDI IN: Synth A"));
        EXPECT_EQ(status->text(), QString::fromUtf8("Znalezione urządzenia: 2"));
    });
    // The port nobody answers on still received exactly one request.
    EXPECT_EQ(silent.allBytes(), kRequest) << "every output is asked";
    // After the scan every port it opened is closed again.
    EXPECT_FALSE(inA.isOpen());
    EXPECT_FALSE(inB.isOpen());
    EXPECT_FALSE(outA.isOpen());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(IdentifyTest, NoAnswerAndAPortThatDoesNotOpenAreSaid) {
    addIn("Synth A");
    // This input refuses to open, so the scan counts it as not opened instead of failing, and the
    // status line reports one such port.
    addIn("Busy").setOpenResult(MMSYSERR_ALLOCATED);
    addOut("Nobody");
    makeWindow();
    search([&](QListWidget* list, QLabel* status) {
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(status->text(), QString::fromUtf8("Żadne urządzenie nie odpowiedziało. Nie otwarto portów: 1."));
    });
    EXPECT_TRUE(w->engine.identify().inputsNotOpened == std::vector<int32_t>{2});
}

}  // namespace
