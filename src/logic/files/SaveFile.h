#pragma once
// Saves that write a temporary file beside the target and rename it over the
// target only when it is complete, so a failed save never spoils a good file.

#include <QString>
#include <cstdint>

// false when the file could not be created, written or finished, or when the
// name is taken by something other than a plain file (a pipe, a device).
bool saveRawFile(const QString& fileName, const uint8_t* data, int32_t count);

// As saveRawFile, for the recording as a MIDI file. recTimes is rewritten in
// place by the export, but only once the target could be created.
bool saveMidiFile(const QString& fileName, const uint8_t* recBuffer, int32_t recCount, uint32_t* recTimes,
                  float tempoBpm, int32_t division);
