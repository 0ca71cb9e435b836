#pragma once
// Saving the recording raw or as a MIDI file, and loading a file for sending,
// once the user has named the file.

#include <QString>
#include <string>

#include "core/Frontend.h"
#include "core/ProgramState.h"
#include "files/LoadFile.h"
#include "files/MidiImport.h"

class Files {
public:
    Files(ProgramState& state, Host& host) : s_(state), h_(host) {}

    // `fileName` comes as typed and leaves as written: the extension is
    // completed by the chosen filter entry (`SaveFilter`).
    // Both answer false when nothing was written (after telling the problem).
    bool saveRecording(QString& fileName, int filterIndex);
    bool exportMidiFile(const QString& fileName);
    // false when nothing was loaded (after telling the problem); the data loaded
    // before stay then.
    bool loadPlayFile(const QString& fileName);
    // The same by the name's bytes as the system takes them (the command line's).
    bool loadPlayPath(const std::string& path);
    // The same from an open stream, such as standard input, read to its end.
    bool loadPlayStream(int fd);
    // The recording holds bytes that no save has written since they came.
    bool takeUnsaved() const;
    // What the latest load left out: a raw file past kMaxRecording bytes, or a
    // MIDI file's messages from the first that would not fit whole.
    bool loadCut = false;
    // The latest load was a MIDI file, of this many messages.
    bool loadedMidiFile = false;
    int32_t loadedMessages = 0;
    // Why the latest load failed: the system's error number (errno) of a read
    // or open that failed, else 0, and whether the name was not a regular file.
    int loadErrno = 0;
    bool loadNotRegular = false;
    // The latest load was a MIDI file past kLargestMidiFile bytes, and not read.
    bool loadTooLarge = false;

private:
    bool takeLoad(const RawLoad& file, const uint8_t* data);
#ifndef _WIN32
    bool takeLargeMidiFile(const std::string& path);
#endif
    bool mayReplace(const QString& target);
    ProgramState& s_;
    Host& h_;
    Frontend& face() { return h_.face(); }
    // A file is read here whole before its bytes or its messages go to
    // playBuffer, so a load that fails leaves the loaded data as it was. Left
    // unset: a load only reads what it wrote.
    std::array<uint8_t, kMidiFileRoom> fileScratch_;
    MidiReadWork midiWork_;
    // The recording as the latest save wrote it.
    int32_t savedCount_ = 0;
    uint32_t savedGeneration_ = 0;
    void markSaved();
};
