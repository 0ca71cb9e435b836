#include "files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "files/FileNames.h"
#include "files/LoadFile.h"
#include "files/MidiImport.h"
#include "files/SaveFile.h"

namespace {

// Qt hands out names with '/'; the name rules read the platform's own separators.
std::string nativeName(const QString& s) { return QDir::toNativeSeparators(s).toUtf8().toStdString(); }

static_assert(kMidiFileRoom > kMaxRecording);

}  // namespace

// One question before any file is replaced, whether the name was typed whole
// or completed after the dialog, which asks nothing itself.
bool Files::mayReplace(const QString& target) {
    const QFileInfo info(target);
    if (!(info.exists() || info.isSymLink())) return true;
    return face().confirmReplace(target);
}

bool Files::takeUnsaved() const {
    return s_.recCount > 0 && (s_.recCount != savedCount_ || s_.recGeneration != savedGeneration_);
}

void Files::markSaved() {
    savedCount_ = s_.recCount;
    savedGeneration_ = s_.recGeneration;
}

bool Files::saveRecording(QString& fileName, int filterIndex) {
    const std::string typed = nativeName(fileName);
    const SaveTarget target = saveTarget(typed, filterIndex);
    if (!mayReplace(QString::fromStdString(target.fileName))) return false;
    s_.LastDir = folderOf(typed);
    fileName = QString::fromStdString(target.fileName);
    if (target.midi) return exportMidiFile(fileName);
    face().busy(true);
    const bool saved = saveRawFile(fileName, s_.recBuffer.data(), s_.recCount);
    face().busy(false);
    // A save that failed must not pass for done: the user may reset the recording next.
    if (!saved) face().problem(Problem::CannotSave);
    if (saved) markSaved();
    return saved;
}

bool Files::exportMidiFile(const QString& fileName) {
    const bool saved =
        saveMidiFile(fileName, s_.recBuffer.data(), s_.recCount, s_.recTimes.data(), s_.tempoBpm, s_.division);
    if (!saved) face().problem(Problem::CannotSave);
    if (saved) markSaved();
    return saved;
}

bool Files::loadPlayFile(const QString& fileName) {
#ifdef _WIN32
    s_.LastDir = folderOf(nativeName(fileName));
    face().busy(true);
    return takeLoad(loadRawFile(fileName, fileScratch_.data(), kMidiFileRoom), fileScratch_.data());
#else
    return loadPlayPath(QFile::encodeName(fileName).toStdString());
#endif
}

#ifndef _WIN32
bool Files::loadPlayPath(const std::string& path) {
    s_.LastDir = folderOf(path);
    loadErrno = 0;
    loadNotRegular = false;
    loadTooLarge = false;
    face().busy(true);
    // Read whole into the scratch first, so that a load that fails keeps the
    // data loaded before.
    const RawLoad file = loadRawFile(path, fileScratch_.data(), kMidiFileRoom);
    if (file.ok && file.cut && startsAsMidiFile(fileScratch_.data(), static_cast<size_t>(file.count)))
        return takeLargeMidiFile(path);
    return takeLoad(file, fileScratch_.data());
}

// A MIDI file past the scratch: read whole once more, into memory of its own.
bool Files::takeLargeMidiFile(const std::string& path) {
    std::vector<uint8_t> whole;
    RawLoad file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        file.error = errno;
    } else if (static_cast<uint64_t>(st.st_size) >= kLargestMidiFile) {
        file.ok = true;  // refused below, for its size
    } else {
        // One byte more than the size, so that a file that grew shows it.
        whole.resize(static_cast<size_t>(st.st_size) + 1);
        const RawLoad read = loadRawFile(path, whole.data(), static_cast<int32_t>(whole.size() - 1));
        file = read;
    }
    if (fd >= 0) ::close(fd);
    if (file.ok && (whole.empty() || file.cut)) {
        loadTooLarge = true;
        face().busy(false);
        face().problem(Problem::BrokenMidiFile);
        return false;
    }
    return takeLoad(file, whole.data());
}
#endif

#ifndef _WIN32
bool Files::loadPlayStream(int fd) {
    loadErrno = 0;
    loadNotRegular = false;
    loadTooLarge = false;
    face().busy(true);
    return takeLoad(loadRawStream(fd, fileScratch_.data(), kMidiFileRoom), fileScratch_.data());
}
#endif

bool Files::takeLoad(const RawLoad& file, const uint8_t* data) {
    const auto size = static_cast<size_t>(file.count);
    // Without the refusal a failed load passes for done, and the sending sends the previous file.
    std::optional<Problem> refusal;
    if (!file.ok) refusal = Problem::CannotLoad;
    loadCut = false;
    loadedMidiFile = false;
    loadedMessages = 0;
    loadErrno = file.error;
    loadNotRegular = !file.ok && file.error == 0;
    if (file.ok && file.cut && startsAsMidiFile(data, size)) {
        loadTooLarge = true;  // a stream past the room, which is not read twice
        refusal = Problem::BrokenMidiFile;
    } else if (file.ok && startsAsMidiFile(data, size)) {
        MidiSysExCount count;
        const int64_t length = readMidiSysEx(data, size, s_.playBuffer.data(), kMaxRecording, midiWork_, &count);
        if (length < 0) {
            refusal = Problem::BrokenMidiFile;
        } else {
            s_.playLength = static_cast<int32_t>(length);
            loadCut = count.cut;
            loadedMidiFile = true;
            loadedMessages = count.messages;
        }
    } else if (file.ok) {
        loadCut = file.cut || file.count > kMaxRecording;
        s_.playLength = std::min(file.count, kMaxRecording);
        std::memcpy(s_.playBuffer.data(), data, static_cast<size_t>(s_.playLength));
    }
    face().busy(false);
    if (refusal) {
        face().problem(*refusal);
        return false;
    }
    s_.playPos = 0;
    ++s_.playGeneration;
    s_.playRate = 0.0f;
    face().loaded(Loaded{s_.playLength, loadedMidiFile, loadedMessages, loadCut});
    return true;
}
