// Saving the recording raw or as a MIDI file, and loading a file for sending.

#include <QDir>
#include <QFile>
#include <algorithm>

#include "core/StatusTexts.h"
#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "ui/Cursor.h"
#include "ui/Unit1.h"

namespace {

// Qt hands out names with '/'; the name rules read the platform's own separators.
std::string nativeName(const QString& s) { return QDir::toNativeSeparators(s).toUtf8().toStdString(); }

// A save that failed must not pass for done: the user may reset the recording next.
const char* const kCannotSave = "Nie można zapisać pliku !";

}  // namespace

void TForm1::saveRecording() {
    if (recCount == 0) return;
    SaveDialog1.FileName.clear();
    if (!SaveDialog1.Execute(this)) return;
    repaint();  // the area under the dialog, before the file is written
    const std::string typed = nativeName(SaveDialog1.FileName);
    LastDir = folderOf(typed);
    // The extension is completed after the dialog: the overwrite question was
    // about the name as typed.
    const SaveTarget target = saveTarget(typed, SaveDialog1.FilterIndex);
    SaveDialog1.FileName = QString::fromStdString(target.fileName);
    if (target.midi) {
        exportMidiFile();
        return;
    }
    setScreenCursor(crHourGlass);
    const bool saved = saveRawFile(SaveDialog1.FileName, recBuffer.data(), recCount);
    setScreenCursor(crDefault);
    if (!saved) messageBox(QString::fromUtf8(kCannotSave), MB_OK | MB_ICONERROR);
}

void TForm1::exportMidiFile() {
    if (!saveMidiFile(SaveDialog1.FileName, recBuffer.data(), recCount, recTimes.data(), tempoBpm, division))
        messageBox(QString::fromUtf8(kCannotSave), MB_OK | MB_ICONERROR);
}

void TForm1::loadPlayFile() {
    if (!OpenDialog1.Execute(this)) return;
    repaint();
    LastDir = folderOf(nativeName(OpenDialog1.FileName));
    QFile file(OpenDialog1.FileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    setScreenCursor(crHourGlass);
    const qint64 want = std::min<qint64>(file.size(), kMaxRecording);
    const qint64 got = file.read(reinterpret_cast<char*>(playBuffer.data()), want);
    playLength = got > 0 ? static_cast<int32_t>(got) : 0;
    playPos = 0;
    playRate = 0.0f;
    file.close();
    setScreenCursor(crDefault);
    paintPlayView();
    setStatusText(0, loadedFileText(playLength));
    setStatusText(1, QString());
}
