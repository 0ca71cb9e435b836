// Request and record in the window: the dialog that takes the request and
// refuses what is not hex, and the run that records from before the request
// leaves until its rule ends it, over virtual MIDI devices and the test clock.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "support/WindowTest.h"
#include "engine/Engine.h"
#include "ui/RequestDialog.h"

namespace {

// The fixture drives requests through the real dialog, with one virtual input and one virtual
// output both named Synth.
class RequestTest : public WindowTest {
protected:
    // Fills the dialog as `fill` says and presses "&Wyślij i nagraj"; answers
    // whether the dialog closed.
    bool request(const std::function<void()>& fill) {
        bool closed = false;
        // withModal runs the menu handler that opens the modal request dialog and gives the second
        // lambda the dialog to work on.
        withModal([&] { w->Zadaniezrzutu1Click(); },
                  [&](QDialog* d) {
                      EXPECT_EQ(d, requestDialog);
                      fill();
                      requestDialog->SendButton->click();
                      // A refused request leaves the dialog visible. It is then cancelled so the
                      // modal call returns, and the answer is false.
                      closed = !requestDialog->isVisible();
                      if (!closed) requestDialog->CancelButton->click();
                  });
        return closed;
    }
    void open() {
        in = &addIn("Synth");
        out = &addOut("Synth");
        makeWindow();
        // The port number is 1-based, so both choices point at the single device.
        w->state.selectedMidiIn = 1;
        w->state.selectedMidiOut = 1;
    }
    // Runs the window's events until the request run has ended.
    bool ended() {
        // Runs events for at most five seconds, so a run that never ends fails instead of hanging.
        return pumpUntil([&] { return !w->requestActive(); }, std::chrono::seconds(5));
    }
    midi::VirtualIn* in = nullptr;
    midi::VirtualOut* out = nullptr;
};

// Each refusal names the place by character, spaces included. In "F0 41 1G F7", G is character 8.
// In "F0 7E 7F 0 6 01 F7", the lone 0 at character 10 is half a byte.
TEST_F(RequestTest, TheDialogRefusesWhatIsNotHexAndStartsNothing) {
    open();
    struct Case {
        const char* typed;
        const char* refusal;
    };
    const Case table[] = {
        {"F0 41 1G F7", "Niedozwolony znak „G” na pozycji 8 !"},
        {"F0 7E 7F 0 6 01 F7", "Niepełny bajt na pozycji 10 !"},
        {"   ", "Wpisz komunikat żądania !"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.typed);
        QString shown;
        withModal([&] { w->Zadaniezrzutu1Click(); },
                  [&](QDialog*) {
                      requestDialog->RequestEdit->setText(QString::fromUtf8(c.typed));
                      requestDialog->SendButton->click();
                      EXPECT_TRUE(requestDialog->isVisible());
                      shown = requestDialog->FaultLabel->text();
                      requestDialog->CancelButton->click();
                  });
        EXPECT_EQ(shown, QString::fromUtf8(c.refusal));
    }
    EXPECT_FALSE(w->state.recording);
    // A refused request never opens the output port.
    EXPECT_EQ(out->opens(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RequestTest, RecordsFromBeforeTheRequestUntilNoDataCameForTheChosenTime) {
    open();
    // A loaded file, which the request must leave as it is.
    const std::vector<uint8_t> loaded = {0xF0, 0x43, 0x10, 0xF7};
    // playBuffer, playLength and playPos are set by hand as a loaded file would leave them. The
    // request must keep all three.
    std::copy(loaded.begin(), loaded.end(), w->state.playBuffer.begin());
    w->state.playLength = 4;
    w->state.playPos = 2;
    const std::vector<uint8_t> asked = {0xF0, 0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xF7};
    ASSERT_TRUE(request([&] {
        // Spaces are optional: "400000 000001" is read two digits per byte, which gives the 13
        // bytes of asked.
        requestDialog->RequestEdit->setText("F0 41 10 42 11 400000 000001 3F F7");
        requestDialog->IdleRadio->setChecked(true);
        requestDialog->IdleSpin->setValue(3);
    }));
    ASSERT_TRUE(w->state.recording);
    ASSERT_TRUE(pumpUntil([&] { return w->requestSent(); }, std::chrono::seconds(5)));
    // Once the request has gone out, sending is over but the run goes on.
    EXPECT_FALSE(w->state.sending);
    EXPECT_EQ(out->allBytes(), asked);
    EXPECT_TRUE(w->requestActive());
    // The request is out: the buttons as a recording has them.
    EXPECT_TRUE(w->Button2->isEnabled());
    EXPECT_FALSE(w->Button3->isEnabled());
    EXPECT_FALSE(w->Button6->isEnabled());
    EXPECT_FALSE(w->optionsEnabled());

    const std::vector<uint8_t> answer = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xF7};
    // The answer comes 500 ms after the request. The idle time is counted from the last data.
    now += 500;
    in->inject(answer);
    settle();
    // 2999 ms without data does not end the run. The next millisecond reaches the 3000 ms chosen
    // in the dialog and ends it.
    now += 2999;  // not quite three seconds without data
    EXPECT_FALSE(pumpUntil([&] { return !w->requestActive(); }, std::chrono::milliseconds(100)));
    now += 1;
    ASSERT_TRUE(ended());
    EXPECT_FALSE(w->state.recording);
    // The recording holds only the answer, since the request itself went out, not in.
    EXPECT_EQ(std::vector<uint8_t>(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount), answer);
    EXPECT_EQ(std::vector<uint8_t>(w->state.playBuffer.begin(), w->state.playBuffer.begin() + 4), loaded);
    EXPECT_EQ(w->state.playLength, 4);
    EXPECT_EQ(w->state.playPos, 2);
    EXPECT_TRUE(w->Button3->isEnabled());
    EXPECT_TRUE(w->Button5->isEnabled());
    EXPECT_TRUE(w->optionsEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RequestTest, ACountEndsTheRunAndSoDoesStop) {
    open();
    ASSERT_TRUE(request([&] {
        requestDialog->RequestEdit->setText("F0 7E 7F 06 01 F7");
        requestDialog->CountRadio->setChecked(true);
        requestDialog->CountSpin->setValue(100);
    }));
    // The first 60 bytes open a message: F0 followed by 59 bytes of 0x10.
    std::vector<uint8_t> half(60, 0x10);
    half.front() = 0xF0;
    in->inject(half);
    settle();
    // A minute with no data does not end a count run.
    now += 60000;  // the count alone ends this run
    EXPECT_FALSE(pumpUntil([&] { return !w->requestActive(); }, std::chrono::milliseconds(100)));
    half.front() = 0x10;
    half.back() = 0xF7;
    // The second half closes the message with F7. Together 120 bytes pass the count of 100, the
    // run ends, and the whole block is kept.
    in->inject(half);
    ASSERT_TRUE(ended());
    EXPECT_EQ(w->state.recCount, 120);

    // "&Stop" ends the run.
    ASSERT_TRUE(request([&] { requestDialog->IdleRadio->setChecked(true); }));
    EXPECT_EQ(out->allBytes().size(), 12u);
    // Button2Click ("&Stop") ends the request run as it ends a recording.
    w->Button2Click();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(w->Button1->isEnabled());
}

// An answer is a take of its own: a take no save has written is replaced only
// after a question whose default keeps it; a request nothing answered says so.
TEST_F(RequestTest, TheAnswerStartsAFreshTakeAfterAQuestionWhenTheOldOneIsUnsaved) {
    open();
    QTemporaryDir tmp;
    // The save dialog is answered with a file in the temporary folder, so Button5Click can write
    // the take.
    FileDialog::hook = [&](FileDialog& d) {
        d.FileName = tmp.filePath("take.syx");
        return true;
    };
    struct Case {
        const char* name;
        bool save;      // the take was saved before the request
        int answer;     // to the question, when asked
        bool asked;
        bool runs;
    };
    const Case cases[] = {
        {"unsaved, kept", false, IDNO, true, false},
        {"unsaved, replaced", false, IDYES, true, true},
        {"saved", true, IDNO, false, true},
    };
    const std::vector<uint8_t> take = {0xF0, 0x43, 0x10, 0xF7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->resetRecording();
        // Each case first records the 4-byte take with Button1Click, injecting it and stopping
        // with Button2Click.
        w->Button1Click();
        in->inject(take);
        settle();
        w->Button2Click();
        if (c.save) w->Button5Click();
        boxes.clear();
        // answers feeds the reply to the question. MB_DEFBUTTON2 makes "no", which keeps the take,
        // the default.
        answers = {c.answer};
        const size_t sentBefore = out->allBytes().size();
        ASSERT_TRUE(request([&] {
            requestDialog->RequestEdit->setText("F0 7E 7F 06 01 F7");
            requestDialog->IdleRadio->setChecked(true);
            requestDialog->IdleSpin->setValue(1);
        }));
        if (c.asked) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      QString::fromUtf8("Nagranie nie zostało zapisane. Czy chcesz je zastąpić odpowiedzią ?"));
            EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(w->requestActive(), c.runs);
        // A take kept after "no" means no run and nothing sent, and the 4 bytes remain.
        if (!c.runs) {
            EXPECT_EQ(out->allBytes().size(), sentBefore);
            EXPECT_EQ(w->state.recCount, 4);
            continue;
        }
        // A run that starts empties the recording at once, before any answer comes.
        EXPECT_EQ(w->state.recCount, 0);
        ASSERT_TRUE(pumpUntil([&] { return w->requestSent(); }, std::chrono::seconds(5)));
        // No answer arrives, so one second of idle ends the run and the status says so.
        now += 1000;
        ASSERT_TRUE(ended());
        EXPECT_EQ(w->state.recCount, 0);
        EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Zarejestrowano: 0 bajtów."));
        EXPECT_EQ(w->statusText(1), QString::fromUtf8(" Brak odpowiedzi."));
    }
}

TEST_F(RequestTest, APortThatCannotBeUsedStartsNoRecording) {
    open();
    const std::vector<uint8_t> asked = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    w->state.selectedMidiOut = 0;
    // startRequest is called directly with a default StopRule. Missing out port, busy out port and
    // busy in port each give their own box, in that order.
    EXPECT_FALSE(w->startRequest(asked.data(), 6, StopRule{}));
    w->state.selectedMidiOut = 1;
    out->setOpenResult(MMSYSERR_ALLOCATED);
    EXPECT_FALSE(w->startRequest(asked.data(), 6, StopRule{}));
    in->setOpenResult(MMSYSERR_ALLOCATED);
    out->setOpenResult(MMSYSERR_NOERROR);
    EXPECT_FALSE(w->startRequest(asked.data(), 6, StopRule{}));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie wybrano portu MIDI OUT (Opcje > Ustawienia...) !"));
    EXPECT_EQ(boxes[1].text, QString::fromUtf8("Port MIDI OUT zajęty przez inną aplikację !"));
    EXPECT_EQ(boxes[2].text, QString::fromUtf8("Port MIDI IN zajęty !"));
    // None of the failures leave a recording, a send or a run behind, and the controls stay
    // enabled.
    EXPECT_FALSE(w->state.recording);
    EXPECT_FALSE(w->state.sending);
    EXPECT_FALSE(w->requestActive());
    EXPECT_TRUE(out->allBytes().empty());
    for (QPushButton* b : {w->Button1, w->Button3, w->Button6}) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(w->optionsEnabled());
}

TEST_F(RequestTest, TheRequestCanComeFromAFile) {
    open();
    QTemporaryDir tmp;
    QFile f(tmp.filePath("identity.syx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("F07E7F0601F7"));
    f.close();
    FileDialog::hook = [&](FileDialog& d) {
        d.FileName = f.fileName();
        return true;
    };
    // The file button reads the file's bytes into the edit as spaced hex, and those bytes are what
    // goes out.
    ASSERT_TRUE(request([&] { requestDialog->FileButton->click(); }));
    EXPECT_EQ(requestDialog->RequestEdit->text(), "F0 7E 7F 06 01 F7");
    // The run is stopped as soon as the request is out, since the instrument never answers.
    ASSERT_TRUE(pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(5)));
    EXPECT_EQ(out->allBytes(), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    w->Button2Click();
    ASSERT_TRUE(ended());
}

}  // namespace

namespace {

// A verified dump: the dialog's request made three times, each answer compared
// with the first; the instrument answers each request as `answers` says.
class VerifyTest : public RequestTest {
protected:
    const Verdict& verify(const std::vector<std::vector<uint8_t>>& answers) {
        // Each request of this dialog is 13 bytes. An answer is injected only once request number
        // asked+1 has gone out in full.
        const size_t before = out->allBytes().size();
        EXPECT_TRUE(request([&] {
            requestDialog->RequestEdit->setText("F0 41 10 42 11 48 00 00 00 1D 10 0B F7");
            requestDialog->IdleRadio->setChecked(true);
            requestDialog->IdleSpin->setValue(1);
            requestDialog->VerifyCheck->setChecked(true);
            requestDialog->VerifySpin->setValue(3);
        }));
        size_t asked = 0;
        EXPECT_TRUE(pumpUntil(
            [&] {
                // Answered once each request is out, then a second without data ends the take.
                if (w->requestActive() && w->requestSent() && asked < answers.size() &&
                    out->allBytes().size() == before + 13 * (asked + 1)) {
                    in->inject(answers[asked++]);
                    settle();
                }
                // Each pass advances the clock by 100 ms, so after each answer ten passes give the
                // one second of idle that ends a take.
                now += 100;
                // Shut between the takes too, where no run is under way.
                if (w->engine.verified().active()) {
                    EXPECT_FALSE(w->optionsEnabled());
                }
                return !w->engine.verified().active();
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(asked, answers.size());
        EXPECT_TRUE(w->optionsEnabled());
        // The verdict is read from the engine once the verified run is no longer active.
        return w->engine.verified().verdict();
    }
};

// Builds a 50-byte message: 8 header bytes, 40 data bytes, the checksum and F7. The sum runs from
// the byte at index 5 onward. The checksum is (128 - sum % 128) % 128, so a sum that is already a
// multiple of 128 gives 0, not 128.
std::vector<uint8_t> rolandSet(uint8_t address, uint8_t data) {
    std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, address, 0x00};
    for (int i = 0; i < 40; ++i) m.push_back(static_cast<uint8_t>((data + i) & 0x7F));
    unsigned sum = 0;
    for (size_t i = 5; i < m.size(); ++i) sum += m[i];
    m.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

TEST_F(VerifyTest, ThreeAlikeAnswersAreVerified) {
    open();
    const std::vector<uint8_t> dump = rolandSet(0, 5);
    // Three equal answers are verified: 50 bytes, one checksum checked, and the recording holds
    // the last take alone.
    const Verdict& v = verify({dump, dump, dump});
    EXPECT_TRUE(v.verified()) << boxes.front().text.toStdString();
    EXPECT_EQ(v.made, 3);
    EXPECT_EQ(v.sums.checked, 1);
    EXPECT_EQ(std::vector<uint8_t>(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount), dump)
        << "the recording holds the last take alone";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Zrzut sprawdzony: wszystkie pobrania (3) zgodne, bajtów: 50, "
                                               "poprawne sumy kontrolne: 1."));
}

TEST_F(VerifyTest, OneChangedByteOrAWrongSumIsCaught) {
    open();
    const std::vector<uint8_t> dump = rolandSet(0, 5);
    std::vector<uint8_t> changed = dump;
    // One bit is flipped at offset 20 of the second take. The box prints both bytes in hex, first
    // take first.
    changed[20] ^= 0x01;
    const Verdict& v = verify({dump, changed, dump});
    EXPECT_FALSE(v.verified());
    EXPECT_EQ(v.differing, 2);
    EXPECT_EQ(v.difference.offset, 20);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QString::fromUtf8("Zrzut NIE jest sprawdzony !\nPobranie 2 różni się od pierwszego na bajcie 20: ") +
                  QString::asprintf("%02X / %02X.", dump[20], changed[20]));

    boxes.clear();
    std::vector<uint8_t> badSum = dump;
    // The checksum byte sits just before F7. With it flipped in every take, the takes still agree
    // but the sum is faulty.
    badSum[badSum.size() - 2] ^= 0x01;
    // The first verified run's take was never saved, so this run asks the question again before
    // replacing it.
    const Verdict& w2 = verify({badSum, badSum, badSum});
    EXPECT_EQ(std::vector<uint8_t>(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount), badSum)
        << "the unsaved take before was replaced, after the question";
    EXPECT_FALSE(w2.verified());
    EXPECT_EQ(w2.differing, 0);
    EXPECT_EQ(w2.sums.faulty, 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nagranie nie zostało zapisane. Czy chcesz je zastąpić odpowiedzią ?"));
    EXPECT_TRUE(boxes[1].text.contains(QString::fromUtf8("Błędne sumy kontrolne: 1 z 1; pierwsza w komunikacie 1 (bajt 0)")))
        << boxes[1].text.toStdString();
}

}  // namespace

namespace {

// The takes of a verified run replace the recording as a single answer does:
// an unsaved take is kept when the question is answered no.
TEST_F(VerifyTest, AnUnsavedTakeIsKeptWhenTheQuestionSaysSo) {
    open();
    const std::vector<uint8_t> take = {0xF0, 0x43, 0x10, 0xF7};
    w->Button1Click();
    in->inject(take);
    settle();
    w->Button2Click();
    // The question is answered "no": the take is kept, no run starts and nothing is sent.
    answers = {IDNO};
    ASSERT_TRUE(request([&] {
        requestDialog->RequestEdit->setText("F0 7E 7F 06 01 F7");
        requestDialog->VerifyCheck->setChecked(true);
    }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_FALSE(w->engine.verified().active());
    EXPECT_TRUE(out->allBytes().empty());
    EXPECT_EQ(std::vector<uint8_t>(w->state.recBuffer.begin(), w->state.recBuffer.begin() + w->state.recCount), take);
}

TEST_F(VerifyTest, StopEndsTheRunUnverified) {
    open();
    ASSERT_TRUE(request([&] {
        requestDialog->RequestEdit->setText("F0 7E 7F 06 01 F7");
        requestDialog->VerifyCheck->setChecked(true);
    }));
    ASSERT_TRUE(pumpUntil([&] { return w->requestSent(); }, std::chrono::seconds(5)));
    in->inject(rolandSet(0, 5));
    settle();
    // Stop after the first answer ends the run unverified, so no second request goes out.
    w->Button2->click();  // "&Stop"
    ASSERT_TRUE(pumpUntil([&] { return !w->engine.verified().active(); }, std::chrono::seconds(5)));
    EXPECT_EQ(out->allBytes().size(), 6u) << "no second request after the stop";
    EXPECT_FALSE(w->engine.verified().verdict().verified());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("Zrzut NIE jest sprawdzony !\nWykonano 0 z 2 pobrań.")))
        << boxes[0].text.toStdString();
}

}  // namespace
