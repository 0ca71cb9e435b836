// The main window's own commands: the close guard, the menu commands and the logo.

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/MessageInspector.h"
#include "ui/IdentifyDialog.h"
#include "ui/RequestDialog.h"
#include "ui/Forms.h"
#include "ui/Texts.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

void TForm1::FormClose(TCloseAction& Action) {
    if (state.sending) {
        Action = caNone;
        // Also in a stalled run, where nothing else shows why the window stays.
        messageBox(Words::tr("Trwa wysyłanie, najpierw naciśnij Zatrzymaj !"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (state.recording) {
        if (messageBox(Words::tr("Czy chcesz zamknąć program ?"), MB_YESNO | MB_ICONQUESTION) == IDNO) {
            Action = caNone;
        } else {
            stopRecording();
            busyWait(100);
        }
    }
    // A take no save has written would end with the program.
    if (Action != caNone && engine.files().takeUnsaved() &&
        messageBox(unsavedCloseQuestion(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        Action = caNone;
    saveSettings();
}

int32_t TForm1::busyWait(int32_t ms) {
    const DWORD t0 = timeGetTime();
    DWORD t = t0;
    while (ms > static_cast<int32_t>(t - t0)) t = timeGetTime();
    return static_cast<int32_t>(t - t0);
}

void TForm1::Image_LogoClick() { Panel3->setVisible(Panel3->isHidden()); }

void TForm1::Zakocz1Click() { close(); }

void TForm1::Ustawienia1Click() {
    Form2->exec();
    showWhereTo();
    saveSettings();
}

void TForm1::Ustawieniazaawansowane1Click() { Form3->exec(); }

void TForm1::Podgladkomunikatow1Click() {
    messageInspector->show();
    messageInspector->raise();
    messageInspector->activateWindow();
}

void TForm1::Zadaniezrzutu1Click() {
    if (requestDialog->exec() != QDialog::Accepted) return;
    // The answer starts a take of its own, and so does each take of a verified run.
    if (engine.files().takeUnsaved() &&
        messageBox(unsavedRequestQuestion(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (requestDialog->takes() == 1) {
        startRequest(requestDialog->request(), requestDialog->requestLength(), requestDialog->rule());
        return;
    }
    VerifiedRequest& verified = engine.verified();
    verified.start(requestDialog->request(), requestDialog->requestLength(), requestDialog->rule(),
                   requestDialog->takes(), [this, &verified] {
                       setOptionsEnabled(true);
                       const BoxText box = verdictBox(verified.verdict());
                       messageBox(box.text, box.type);
                   });
}

void TForm1::Ktojestpodlaczony1Click() { identifyDialog->exec(); }

bool TForm1::startRequest(const uint8_t* request, int32_t length, StopRule rule) {
    return engine.request().start(request, length, rule);
}

void TForm1::chooseLanguage(const QString& code) {
    state.Language = code.toStdString();
    saveSettings();
    if (code == language()) return;
    setLanguage(code);
    // Not from inside this window's own menu: it is made anew.
    QTimer::singleShot(0, qApp, [] { rebuildForms(); });
}
