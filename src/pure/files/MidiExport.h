#pragma once
// The recording as a Standard MIDI File, format 0: one track, one F0 event per
// complete System Exclusive message, timed from the first recorded byte.

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes value as a variable-length number of 1 to 4 bytes at out; bits 28 to
// 31 are dropped. Returns the number of bytes written.
int writeVarLen(uint8_t* out, uint32_t value);

// Tick time of a message starting ms after the first recorded byte: in double,
// rounded to float, truncated.
inline int32_t ticksOf(int32_t ms, int32_t division, float tempoBpm) {
    return static_cast<int32_t>(static_cast<float>((static_cast<double>(ms) * division * 120.0) / (500.0 * tempoBpm)));
}

// Spreads each block's stamp over its bytes, up to the next stamp, in place.
// Uses recTimes[0] to recTimes[recCount].
void interpolateStamps(uint32_t* recTimes, int32_t recCount);

// Bytes of the recording that the export keeps: those of the messages it
// writes, F0 to F7 each. The rest (a message left open, one whose F0 a second
// F0 replaced, bytes between messages) is not in the file.
int32_t exportedBytes(const uint8_t* recBuffer, int32_t recCount);

// Room enough for the file of a recording of recCount bytes.
size_t midiFileCapacity(int32_t recCount);

// Interpolates recTimes in place, then writes the whole file at out, which has
// room for midiFileCapacity(recCount) bytes. Returns the file size.
size_t buildMidiFile(uint8_t* out, const uint8_t* recBuffer, int32_t recCount, uint32_t* recTimes,
                     float tempoBpm, int32_t division);

std::vector<uint8_t> buildMidiFile(const uint8_t* recBuffer, int32_t recCount, uint32_t* recTimes,
                                   float tempoBpm, int32_t division);
