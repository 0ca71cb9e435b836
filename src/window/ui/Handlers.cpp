// The window's handlers of ports, runs, files and settings: each hands over to
// the engine's logic, which shows and enables through the window's Frontend side.

#include <QPushButton>

#include "ui/Unit1.h"
#include "ui/Widgets.h"

void TForm1::loadSettings() {
    if (!engine.loadSettings()) return;
    SaveDialog1.InitialDir = QString::fromStdString(state.LastDir);
    OpenDialog1.InitialDir = QString::fromStdString(state.LastDir);
}

void TForm1::saveSettings() { engine.saveSettings(); }

void TForm1::listMidiDevices() { engine.listDevices(); }

bool TForm1::openMidiIn() { return engine.recorder().openPort(); }

bool TForm1::openMidiOut() { return engine.sender().openPort(); }

// Ports opened with the window's own handle notify it; the engine handles them.
void TForm1::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) { engine.dispatch(msg, wParam, lParam); }

void TForm1::pumpMessages() { engine.pumpMessages(); }

void TForm1::startRecording() { engine.recorder().start(); }
void TForm1::onInputOpened() { engine.recorder().onOpened(); }
void TForm1::onInputData(HMIDIIN from, MIDIHDR* hdr) { engine.recorder().onData(from, hdr); }
void TForm1::onInputClosed(HMIDIIN from) { engine.recorder().onClosed(from); }
void TForm1::stopRecording() { engine.recorder().stop(); }
void TForm1::resetRecording() { engine.recorder().reset(); }
void TForm1::showRecordCount() { engine.recorder().showCount(); }
void TForm1::showRecordRate() { engine.recorder().showRate(); }
void TForm1::checkFraming() { engine.recorder().checkFraming(); }

void TForm1::Timer1Timer() {
    Image_Logo->setVisible(Image_Logo->isHidden());
    engine.recorder().meterTick();
}

void TForm1::startSending() { engine.sender().start(); }
void TForm1::sendNextPacket() { engine.sender().sendNextPacket(); }
void TForm1::onOutputDone() { engine.sender().onDone(); }
void TForm1::stopSending() { engine.sender().stop(); }
void TForm1::showPlayRate() { engine.sender().showRate(); }

void TForm1::Timer2Timer() {
    Image_Logo->setVisible(Image_Logo->isHidden());  // own flag, whether the window is shown or not
    engine.sender().meterTick();
}

void TForm1::saveRecording() {
    if (state.recCount == 0) return;
    SaveDialog1.FileName.clear();
    if (!SaveDialog1.Execute(this)) return;
    repaint();  // the area under the dialog, before the file is written
    engine.files().saveRecording(SaveDialog1.FileName, SaveDialog1.FilterIndex);
}

void TForm1::exportMidiFile() { engine.files().exportMidiFile(SaveDialog1.FileName); }

void TForm1::loadPlayFile() {
    if (!OpenDialog1.Execute(this)) return;
    repaint();
    loadNamed(OpenDialog1.FileName);
}

void TForm1::loadNamed(const QString& fileName) {
    loadingFile_ = fileName;
    engine.files().loadPlayFile(fileName);
    loadingFile_.clear();
}

void TForm1::openFile(const QString& fileName) {
    if (!Button6->isEnabled()) return;  // locked by a run, as the button is
    repaint();
    loadNamed(fileName);
}

#ifndef _WIN32
void TForm1::openPath(const std::string& path) {
    if (!Button6->isEnabled()) return;
    repaint();
    engine.files().loadPlayPath(path);
}
#endif
