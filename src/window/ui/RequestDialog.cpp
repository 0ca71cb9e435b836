/*
 * Runs the request dialog. The constructor lays out the widgets and connects their signals. Each
 * showing from the program clears the old fault and names the chosen ports. The file button reads
 * raw bytes into bytes_ and writes them back into the edit as hex. The send button parses the edit
 * into bytes_ and accepts only when that succeeds. The edit's text is always what is sent: bytes_
 * is filled by both buttons, and only SendButtonClick sets length_. The caller reads request(),
 * requestLength(), rule() and takes() after the dialog is accepted.
 */
#include "ui/RequestDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <cstring>

#include "files/LoadFile.h"
#include "ui/DialogParts.h"
#include "ui/Logo.h"
#include "engine/Engine.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

RequestDialog* requestDialog = nullptr;

// Maps each fault of readHex to the sentence shown in FaultLabel. HexRead::None falls out of the
// switch and gives an empty string, so the result can be set on the label without first checking
// the fault.
QString hexFaultText(const HexRead& r) {
    switch (r.fault) {
    case HexRead::Empty: return Words::tr("Wpisz komunikat żądania !");
    case HexRead::BadCharacter:
        return Words::tr("Niedozwolony znak „%1” na pozycji %2 !").arg(r.character).arg(r.position);
    case HexRead::HalfByte: return Words::tr("Niepełny bajt na pozycji %1 !").arg(r.position);
    case HexRead::TooLong:
        return Words::tr("Komunikat żądania jest za długi, najwyżej %1 bajtów !").arg(kRequestRoom);
    case HexRead::None: break;
    }
    return {};
}

namespace {
// The port name is a fixed-size char array, so strnlen stops at MAXPNAMELEN even when no
// terminator follows. When no port is chosen the name is ignored, and callers pass "" for it.
QString portText(const char* name, bool chosen) {
    return chosen ? QString::fromUtf8(name, static_cast<qsizetype>(strnlen(name, MAXPNAMELEN)))
                  : Words::tr("nie wybrano");
}
}  // namespace

RequestDialog::RequestDialog(Engine& engine, QWidget* owner) : QDialog(owner), engine_(engine) {
    setUpSettingsDialog(this, Words::tr("Żądanie zrzutu"), 420, 264);

    Shape1 = new TShape(this, QRect(2, 2, 415, 25));
    Panel7 = new THeader(this, Words::tr("Komunikat żądania (szesnastkowo):"), kBlueHeader,
                         QRect(3, 3, 413, 23));
    RequestEdit = new QLineEdit(this);
    RequestEdit->setGeometry(8, 36, 312, 23);
    RequestEdit->setPlaceholderText(Words::tr("F0 41 10 42 11 … F7"));
    FileButton = new QPushButton(Words::tr("Z &pliku..."), this);
    FileButton->setGeometry(326, 35, 86, 25);
    FaultLabel = new QLabel(this);
    FaultLabel->setTextFormat(Qt::PlainText);
    FaultLabel->setGeometry(8, 62, 404, 18);
    setTextColour(FaultLabel, kRedHeader);

    Shape2 = new TShape(this, QRect(2, 86, 415, 25));
    Panel8 = new THeader(this, Words::tr("Koniec nagrywania odpowiedzi:"), kBlueHeader, QRect(3, 87, 413, 23));
    IdleRadio = new QRadioButton(Words::tr("po"), this);
    IdleRadio->setGeometry(16, 120, 44, 22);
    IdleSpin = new QSpinBox(this);
    IdleSpin->setGeometry(62, 120, 64, 22);
    // The only way to turn a spin box value into milliseconds is rule(), which multiplies it, so
    // this range gives 1 000 to 60 000 ms of silence.
    IdleSpin->setRange(1, 60);
    IdleSpin->setValue(2);
    makeLabel(this, Words::tr("s bez danych"), 132, 124);
    CountRadio = new QRadioButton(Words::tr("po"), this);
    CountRadio->setGeometry(16, 148, 44, 22);
    CountSpin = new QSpinBox(this);
    CountSpin->setGeometry(62, 148, 90, 22);
    CountSpin->setRange(1, kMaxRecording);
    CountSpin->setValue(1024);
    makeLabel(this, Words::tr("bajtach"), 158, 152);
    // The two radio buttons share a parent and exclude each other, so exactly one rule is chosen
    // from the start, and rule() zeroes the other one.
    IdleRadio->setChecked(true);
    VerifyCheck = new QCheckBox(Words::tr("&Sprawdź zrzut: zażądaj"), this);
    VerifyCheck->setGeometry(16, 176, 170, 22);
    VerifySpin = new QSpinBox(this);
    VerifySpin->setGeometry(188, 176, 64, 22);
    // Starts at 2, because a dump that is checked is only compared when it is taken at least
    // twice.
    VerifySpin->setRange(2, 100);
    VerifySpin->setValue(2);
    makeLabel(this, Words::tr("razy i porównaj"), 258, 180);

    PortsLabel = new QLabel(this);
    PortsLabel->setTextFormat(Qt::PlainText);
    PortsLabel->setGeometry(8, 204, 404, 18);
    setTextColour(PortsLabel, QColor(0, 0, 128));

    SendButton = new QPushButton(Words::tr("&Wyślij i nagraj"), this);
    SendButton->setGeometry(8, 231, 120, 25);
    SendButton->setDefault(true);
    CancelButton = new QPushButton(Words::tr("&Anuluj"), this);
    CancelButton->setGeometry(136, 231, 97, 25);
    Image1 = new TImage(this);
    Image1->setPixmap(logoPixmap());
    Image1->setGeometry(384, 228, 32, 32);

    connect(FileButton, &QPushButton::clicked, this, [this] { FileButtonClick(); });
    connect(SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    // textEdited fires only on typing, not on setText, so FileButtonClick clears the label itself
    // after filling the edit.
    connect(RequestEdit, &QLineEdit::textEdited, FaultLabel, &QLabel::clear);
    setTabOrder(RequestEdit, FileButton);
    setTabOrder(FileButton, IdleRadio);
    setTabOrder(IdleRadio, IdleSpin);
    setTabOrder(IdleSpin, CountRadio);
    setTabOrder(CountRadio, CountSpin);
    setTabOrder(CountSpin, VerifyCheck);
    setTabOrder(VerifyCheck, VerifySpin);
    setTabOrder(VerifySpin, SendButton);
    setTabOrder(SendButton, CancelButton);
    describe(RequestEdit, Words::tr("Komunikat żądania (szesnastkowo)"));
    describe(FileButton, Words::tr("Z pliku"));
    describe(IdleRadio, Words::tr("Koniec po sekundach bez danych"));
    describe(IdleSpin, Words::tr("Sekundy bez danych"));
    describe(CountRadio, Words::tr("Koniec po liczbie bajtów"));
    describe(CountSpin, Words::tr("Liczba bajtów"));
    describe(VerifyCheck, Words::tr("Sprawdź zrzut"));
    describe(VerifySpin, Words::tr("Ile razy zażądać"));
    describe(SendButton, Words::tr("Wyślij i nagraj"));
    describe(CancelButton, Words::tr("Anuluj"));
    describe(Image1, "Parvolin");

    OpenDialog.Title = Words::tr("Wczytaj komunikat żądania ...");
    OpenDialog.Filter = Words::tr("System Exclusive (*.syx)|*.syx|Wszystkie pliki (*.*)|*.*");
    OpenDialog.Options = FileDialog::ofHideReadOnly | FileDialog::ofPathMustExist | FileDialog::ofFileMustExist |
                         FileDialog::ofEnableSizing;
}

void RequestDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Shows from the window system, such as a restore after minimising, keep the place, the fault
    // and the focus. Only a show from the program resets them.
    if (e->spontaneous()) return;
    centreOnOwner(this);  // at every showing
    FaultLabel->clear();
    const ProgramState& s = engine_.state();
    // The selected indexes count from 1, and 0 means none. The check against numMidiOut and
    // numMidiIn comes before the -1 index into the caps arrays.
    const bool out = s.selectedMidiOut > 0 && s.selectedMidiOut <= s.numMidiOut;
    const bool in = s.selectedMidiIn > 0 && s.selectedMidiIn <= s.numMidiIn;
    PortsLabel->setText(Words::tr("MIDI OUT: %1, MIDI IN: %2")
                            .arg(portText(out ? s.outCaps[s.selectedMidiOut - 1].szPname : "", out),
                                 portText(in ? s.inCaps[s.selectedMidiIn - 1].szPname : "", in)));
    RequestEdit->setFocus();
}

StopRule RequestDialog::rule() const {
    StopRule r;
    // The rule that is not chosen is 0. For example, idle chosen with 2 gives idleMs 2000 and
    // count 0.
    r.idleMs = IdleRadio->isChecked() ? IdleSpin->value() * 1000 : 0;
    r.count = CountRadio->isChecked() ? CountSpin->value() : 0;
    return r;
}

int32_t RequestDialog::takes() const { return VerifyCheck->isChecked() ? VerifySpin->value() : 1; }

void RequestDialog::FileButtonClick() {
    // Clearing the name keeps the dialog from offering the file picked last time, and it opens in
    // the program's last directory.
    OpenDialog.FileName.clear();
    OpenDialog.InitialDir = QString::fromStdString(engine_.state().LastDir);
    if (!OpenDialog.Execute(this)) return;
    // An empty file is treated as a failed read, since it gives no request.
    const RawLoad load = loadRawFile(OpenDialog.FileName, bytes_.data(), kRequestRoom);
    if (!load.ok || load.count == 0) {
        FaultLabel->setText(Words::tr("Nie można wczytać pliku !"));
        return;
    }
    // A file larger than kRequestRoom gets the same refusal as a typed request that is too long.
    // bytes_ may then hold the file's first bytes, but the edit is unchanged and is parsed again
    // before sending.
    if (load.cut) {
        HexRead tooLong;
        tooLong.fault = HexRead::TooLong;
        FaultLabel->setText(hexFaultText(tooLong));
        return;
    }
    RequestEdit->setText(hexText(bytes_.data(), load.count));
    FaultLabel->clear();
}

void RequestDialog::SendButtonClick() {
    // readHex writes straight into bytes_, so a refused request can leave partial bytes there.
    // length_ = 0 keeps requestLength() empty until a request parses.
    const HexRead r = readHex(RequestEdit->text(), bytes_.data(), kRequestRoom);
    if (r.fault != HexRead::None) {
        length_ = 0;
        FaultLabel->setText(hexFaultText(r));
        RequestEdit->setFocus();
        return;
    }
    length_ = r.length;
    accept();
}
