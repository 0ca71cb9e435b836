/*
 * Builds the advanced settings dialog: one track bar for the pause after an F7 byte, a label
 * explaining it, an OK button and a logo. The constructor only lays the widgets out and wires OK
 * to Button1Click, which just closes. Each showing the program itself makes centres the dialog
 * and, through FormShow, loads the engine's f7_delay into the track bar. Every close goes through
 * done, which writes the track bar back into the engine's state with FormClose before the dialog
 * is dismissed.
 */
#include "ui/Unit3.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>

#include "ui/DialogParts.h"
#include "ui/Logo.h"
#include "engine/Engine.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

// Global handle to the dialog; nothing here sets it, so it stays null until assigned elsewhere.
TForm3* Form3 = nullptr;

QString f7InformationText() {
    return Words::tr(
        "Niektóre instrumenty mogą wymagać dodatkowego czasu na przetworzenie odebranego komunikatu "
        "System Exclusive F0 .. F7, jeżeli normalna transmisja przynosi błędy w odbiorze należy "
        "zwiększyć wartość powyższego opóźnienia.");
}

TForm3::TForm3(Engine& engine, QWidget* owner) : QDialog(owner), engine_(engine) {
    setUpSettingsDialog(this, Words::tr("Ustawienia zaawansowane"), 373, 209);

    Shape1 = new TShape(this, QRect(2, 2, 368, 25));
    Panel7 = new THeader(this, Words::tr("Opóźnienie po wysłaniu bajtu F7:"), kBlueHeader,
                         QRect(3, 3, 366, 23));

    TrackBar1 = makeTrackBar(this, QRect(16, 41, 338, 28), &ProgramState::f7_delay);
    // A starting position only; FormShow replaces it from the engine's state at each showing.
    TrackBar1->setValue(5);
    placeScaleLabels(TrackBar1, 70, &ProgramState::f7_delay, 5, " ms");

    Label6 = new QLabel(this);
    Label6->setTextFormat(Qt::PlainText);
    Label6->setGeometry(24, 96, 321, 65);
    Label6->setWordWrap(true);
    Label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(Label6, QColor(0, 0, 128));

    Button1 = new QPushButton("OK", this);
    Button1->setGeometry(8, 176, 97, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Image1 = new TImage(this);
    Image1->setPixmap(logoPixmap());
    Image1->setGeometry(337, 173, 32, 32);

    // Keyboard focus moves from the track bar to OK, the only two controls that take it.
    setTabOrder(TrackBar1, Button1);
    // Accessible names, so a screen reader announces each control by what it sets or does.
    describe(TrackBar1, Words::tr("Opóźnienie po wysłaniu bajtu F7 (w ms)"));
    describe(Button1, "OK");
    describe(Image1, "Parvolin");
}

void TForm3::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;  // a restore from the task bar is no new showing
    centreOnOwner(this);  // at every showing
    FormShow();
}

void TForm3::FormShow() {
    TrackBar1->setFocus();
    showSetting(TrackBar1, engine_.state(), &ProgramState::f7_delay, false);
    // The text is fetched through Words::tr at each showing, not once in the constructor.
    Label6->setText(f7InformationText());
}

void TForm3::FormClose() { takeSetting(TrackBar1, engine_.state(), &ProgramState::f7_delay); }

void TForm3::Button1Click() { close(); }

void TForm3::done(int r) {
    // The value is written back only while the dialog is still shown, so a done on a hidden dialog
    // leaves the engine's state untouched.
    if (isVisible()) FormClose();
    QDialog::done(r);
}
