#include "files/Files.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "core/StatusTexts.h"
#include "files/FileNames.h"
#include "files/MidiImport.h"
#include "files/SaveFile.h"

namespace {

// Qt hands out names with '/'; the name rules read the platform's own separators.
std::string nativeName(const QString& s) { return QDir::toNativeSeparators(s).toUtf8().toStdString(); }

// A save that failed must not pass for done: the user may reset the recording next.
const char* const kCannotSave = "Nie można zapisać pliku !";
// A file that begins as a MIDI file but is not one loads nothing.
const char* const kBrokenMidiFile = "Nie można odczytać pliku MIDI !";

}  // namespace

void Files::saveRecording(QString& fileName, int filterIndex) {
    const std::string typed = nativeName(fileName);
    s_.LastDir = folderOf(typed);
    // The extension is completed after the dialog: the overwrite question was
    // about the name as typed.
    const SaveTarget target = saveTarget(typed, filterIndex);
    fileName = QString::fromStdString(target.fileName);
    if (target.midi) {
        exportMidiFile(fileName);
        return;
    }
    f_.setBusy(true);
    const bool saved = saveRawFile(fileName, s_.recBuffer.data(), s_.recCount);
    f_.setBusy(false);
    if (!saved) f_.messageBox(QString::fromUtf8(kCannotSave), MB_OK | MB_ICONERROR);
}

void Files::exportMidiFile(const QString& fileName) {
    if (!saveMidiFile(fileName, s_.recBuffer.data(), s_.recCount, s_.recTimes.data(), s_.tempoBpm, s_.division))
        f_.messageBox(QString::fromUtf8(kCannotSave), MB_OK | MB_ICONERROR);
}

void Files::loadPlayFile(const QString& fileName) {
    s_.LastDir = folderOf(nativeName(fileName));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    f_.setBusy(true);
    uint8_t head[4] = {};
    if (file.peek(reinterpret_cast<char*>(head), 4) == 4 && startsAsMidiFile(head, 4)) {
        const qint64 got = file.read(reinterpret_cast<char*>(fileScratch_.data()), kMidiFileRoom);
        const int64_t length = readMidiSysEx(fileScratch_.data(), got > 0 ? size_t(got) : 0,
                                             s_.playBuffer.data(), kMaxRecording, midiWork_);
        if (length < 0) {
            f_.setBusy(false);
            f_.messageBox(QString::fromUtf8(kBrokenMidiFile), MB_OK | MB_ICONERROR);
            return;
        }
        s_.playLength = static_cast<int32_t>(length);
    } else {
        const qint64 want = std::min<qint64>(file.size(), kMaxRecording);
        const qint64 got = file.read(reinterpret_cast<char*>(s_.playBuffer.data()), want);
        s_.playLength = got > 0 ? static_cast<int32_t>(got) : 0;
    }
    s_.playPos = 0;
    s_.playRate = 0.0f;
    file.close();
    f_.setBusy(false);
    f_.paintPlayView();
    f_.setStatusText(0, loadedFileText(s_.playLength));
    f_.setStatusText(1, QString());
}
