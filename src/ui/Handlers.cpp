// The window's handlers of ports, runs, files and settings: each hands over to
// the logic, which shows and enables through the window's Frontend side.

#include <QCoreApplication>
#include <QPushButton>

#include "core/Ports.h"
#include "core/SettingsStore.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

void TForm1::loadSettings() {
    // The dialog folders follow LastDir only when the settings loaded.
    if (!settings::load(*this)) return;
    SaveDialog1.InitialDir = QString::fromStdString(LastDir);
    OpenDialog1.InitialDir = QString::fromStdString(LastDir);
}

void TForm1::saveSettings() { settings::save(*this); }

void TForm1::listMidiDevices() { ::listMidiDevices(*this); }

bool TForm1::openMidiIn() { return recorder_.openPort(); }

bool TForm1::openMidiOut() { return sender_.openPort(); }

// The input handle in wParam is used only by the data and close messages; the output done message
// ignores it.
void TForm1::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto in = reinterpret_cast<HMIDIIN>(wParam);
    switch (msg) {
        case MM_MIM_OPEN: onInputOpened(); break;
        case MM_MIM_LONGDATA: onInputData(in, reinterpret_cast<MIDIHDR*>(lParam)); break;
        case MM_MIM_CLOSE: onInputClosed(in); break;
        case MM_MOM_DONE: onOutputDone(); break;
        default: break;
    }
}

// Runs every pending event, so a caller may return to state changed by other handlers, which
// Sender's run counter checks for.
void TForm1::pumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TForm1::startRecording() { recorder_.start(); }
void TForm1::onInputOpened() { recorder_.onOpened(); }
void TForm1::onInputData(HMIDIIN from, MIDIHDR* hdr) { recorder_.onData(from, hdr); }
void TForm1::onInputClosed(HMIDIIN from) { recorder_.onClosed(from); }
void TForm1::stopRecording() { recorder_.stop(); }
void TForm1::resetRecording() { recorder_.reset(); }
void TForm1::showRecordCount() { recorder_.showCount(); }
void TForm1::showRecordRate() { recorder_.showRate(); }
void TForm1::checkFraming() { recorder_.checkFraming(); }

void TForm1::Timer1Timer() {
    // Flips the logo on each tick, then passes the tick to the recorder's meter.
    Image_Logo->setVisible(Image_Logo->isHidden());
    recorder_.meterTick();
}

void TForm1::startSending() { sender_.start(); }
void TForm1::sendNextPacket() { sender_.sendNextPacket(); }
void TForm1::onOutputDone() { sender_.onDone(); }
void TForm1::stopSending() { sender_.stop(); }
void TForm1::showPlayRate() { sender_.showRate(); }

void TForm1::Timer2Timer() {
    Image_Logo->setVisible(Image_Logo->isHidden());  // own flag, whether the window is shown or not
    sender_.meterTick();
}

void TForm1::saveRecording() {
    // Nothing is saved from an empty recording. The name is cleared, so the dialog opens without
    // the previous one.
    if (recCount == 0) return;
    SaveDialog1.FileName.clear();
    if (!SaveDialog1.Execute(this)) return;
    repaint();  // the area under the dialog, before the file is written
    files_.saveRecording(SaveDialog1.FileName, SaveDialog1.FilterIndex);
}

// Uses the name from the latest save dialog without showing a dialog.
void TForm1::exportMidiFile() { files_.exportMidiFile(SaveDialog1.FileName); }

void TForm1::loadPlayFile() {
    if (!OpenDialog1.Execute(this)) return;
    // Repaints the area under the dialog before the file is read.
    repaint();
    files_.loadPlayFile(OpenDialog1.FileName);
}

void TForm1::openFile(const QString& fileName) {
    if (!Button6->isEnabled()) return;  // locked by a run, as the button is
    repaint();
    files_.loadPlayFile(fileName);
}
