#pragma once
// The System Exclusive messages of a Standard MIDI File (formats 0, 1 and 2),
// as the raw bytes F0 … F7 that would go out to a port, in time order.

#include <array>
#include <cstddef>
#include <cstdint>

// Room for a file being read: the MIDI file of any recording fits, since each
// message of n bytes is written as at most n + 6 bytes and is at least 2 long.
constexpr size_t kMidiFileRoom = 2048000;
// A MIDI file larger than the room is read whole into memory of its own for
// its System Exclusive messages (notes and the like make it large), up to this.
constexpr size_t kLargestMidiFile = size_t{256} << 20;
// Tracks with SysEx one file may have; the merge keeps one cursor for each.
constexpr int kMaxSysExTracks = 4096;

struct MidiTrackCursor {
    uint32_t pos = 0;   // next event
    uint32_t end = 0;   // end of the track's data
    uint64_t tick = 0;  // time of the last event read
    uint8_t running = 0;
    // The F0 event that opens the track's next message.
    uint32_t msgData = 0;
    uint32_t msgLength = 0;
    uint64_t msgTick = 0;
};

// Fixed working room, so that reading a file allocates nothing.
struct MidiReadWork {
    std::array<MidiTrackCursor, kMaxSysExTracks> tracks;
    std::array<uint16_t, kMaxSysExTracks> heap;
};

// Files that begin with "MThd" are read as MIDI files, never raw.
bool startsAsMidiFile(const uint8_t* data, size_t size);

// What a read took: whole messages only; `cut` when the room ran out before
// the file's last message.
struct MidiSysExCount {
    int32_t messages = 0;
    bool cut = false;
};

// Writes the messages of the file data[0, size) to out, at most cap bytes: a
// message that would not fit whole is left out with all after it, so that a
// cut never sends half a message. Messages are
// ordered by time; at equal times by track, then by their order in the track.
// An F0 event and the F7 events that continue it form one message; a message
// that its track leaves open is written as far as it goes. F7 events that
// continue nothing (escapes) are not System Exclusive and are left out.
// Returns the number of bytes written, or -1 when the file does not parse:
// out is then untouched.
int64_t readMidiSysEx(const uint8_t* data, size_t size, uint8_t* out, size_t cap, MidiReadWork& work,
                      MidiSysExCount* count = nullptr);
