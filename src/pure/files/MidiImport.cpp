#include "files/MidiImport.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Kind { End, Error, F0, F7, Other };

struct Event {
    Kind kind;
    uint32_t data = 0;    // first data byte of an F0 or F7 event
    uint32_t length = 0;
};

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A variable-length number of at most four bytes, all within the track.
bool readVarLen(const uint8_t* d, uint32_t& pos, uint32_t end, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4 && pos < end; ++i) {
        const uint8_t b = d[pos++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Reads the track's next event and steps past it.
Event nextEvent(const uint8_t* d, MidiTrackCursor& c) {
    if (c.pos >= c.end) return {Kind::End};
    uint32_t delta = 0;
    if (!readVarLen(d, c.pos, c.end, delta) || c.pos >= c.end) return {Kind::Error};
    c.tick += delta;
    uint8_t status = d[c.pos];
    if (status < 0x80) {
        if (c.running == 0) return {Kind::Error};
        status = c.running;  // running status: the byte is the first data byte
    } else {
        ++c.pos;
    }
    if (status >= 0xF0) c.running = 0;  // SysEx and meta events cancel running status
    if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
        bool endOfTrack = false;
        if (status == 0xFF) {
            if (c.pos >= c.end) return {Kind::Error};
            endOfTrack = d[c.pos++] == 0x2F;
        }
        uint32_t length = 0;
        if (!readVarLen(d, c.pos, c.end, length) || length > c.end - c.pos) return {Kind::Error};
        const uint32_t at = c.pos;
        c.pos += length;
        if (endOfTrack) {
            c.pos = c.end;  // whatever follows End of Track is not played
            return {Kind::End};
        }
        if (status == 0xFF) return {Kind::Other};
        return {status == 0xF0 ? Kind::F0 : Kind::F7, at, length};
    }
    if (status > 0xF0) return {Kind::Error};  // system common and real-time bytes are not file events
    c.running = status;
    const uint32_t n = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure take one
    if (n > c.end - c.pos) return {Kind::Error};
    for (uint32_t k = 0; k < n; ++k)
        if (d[c.pos + k] >= 0x80) return {Kind::Error};
    c.pos += n;
    return {Kind::Other};
}

// Moves the cursor to its track's next F0 event; false at the end of the track.
bool seekMessage(const uint8_t* d, MidiTrackCursor& c) {
    for (;;) {
        const Event e = nextEvent(d, c);
        if (e.kind == Kind::End || e.kind == Kind::Error) return false;
        if (e.kind == Kind::F0) {
            c.msgData = e.data;
            c.msgLength = e.length;
            c.msgTick = c.tick;
            return true;
        }
    }
}

struct Output {
    uint8_t* out;
    size_t cap;
    size_t written = 0;
    bool overflow = false;  // a put found no room: the message being written is not whole
    void put(const uint8_t* bytes, size_t n) {
        if (overflow || n > cap - written) {
            overflow = true;
            return;
        }
        if (n) std::memcpy(out + written, bytes, n);
        written += n;
    }
};

bool endsWithF7(const uint8_t* d, uint32_t data, uint32_t length) { return length > 0 && d[data + length - 1] == 0xF7; }

// Writes the message the cursor stands at with its continuations and moves the
// cursor to the next message; false when the track has none.
bool emitMessage(const uint8_t* d, MidiTrackCursor& c, Output& out) {
    static constexpr uint8_t kF0 = 0xF0;
    out.put(&kF0, 1);
    out.put(d + c.msgData, c.msgLength);
    if (endsWithF7(d, c.msgData, c.msgLength)) return seekMessage(d, c);
    for (;;) {
        const Event e = nextEvent(d, c);
        switch (e.kind) {
        case Kind::F7:
            out.put(d + e.data, e.length);
            if (endsWithF7(d, e.data, e.length)) return seekMessage(d, c);
            break;
        case Kind::F0:  // a new message before the old one ended: the old stays cut short
            c.msgData = e.data;
            c.msgLength = e.length;
            c.msgTick = c.tick;
            return true;
        case Kind::End:
        case Kind::Error:
            return false;
        case Kind::Other:
            break;
        }
    }
}

// Whole track well formed; has an F0 event.
bool checkTrack(const uint8_t* d, uint32_t begin, uint32_t end, bool& hasSysEx) {
    MidiTrackCursor c;
    c.pos = begin;
    c.end = end;
    hasSysEx = false;
    for (;;) {
        const Event e = nextEvent(d, c);
        if (e.kind == Kind::Error) return false;
        if (e.kind == Kind::End) return true;
        if (e.kind == Kind::F0) hasSysEx = true;
    }
}

}  // namespace

bool startsAsMidiFile(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "MThd", 4) == 0; }

int64_t readMidiSysEx(const uint8_t* data, size_t size, uint8_t* out, size_t cap, MidiReadWork& work,
                      MidiSysExCount* count) {
    if (!startsAsMidiFile(data, size) || size < 14 || size > UINT32_MAX) return -1;
    const uint32_t headerLength = be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return -1;
    const uint16_t format = be16(data + 8);
    const uint16_t trackCount = be16(data + 10);
    if (format > 2) return -1;

    // Every track is checked before a byte is written, so a broken file loads nothing.
    int cursors = 0;
    uint64_t at = 8 + uint64_t{headerLength};
    for (int found = 0; found < trackCount;) {
        if (size - at < 8) return -1;
        const uint64_t length = be32(data + at + 4);
        const uint64_t begin = at + 8;
        if (length > size - begin) return -1;
        const uint64_t end = begin + length;
        if (std::memcmp(data + at, "MTrk", 4) == 0) {
            ++found;
            bool hasSysEx = false;
            if (!checkTrack(data, uint32_t(begin), uint32_t(end), hasSysEx)) return -1;
            if (hasSysEx) {
                if (cursors == kMaxSysExTracks) return -1;
                work.tracks[cursors++] = MidiTrackCursor{uint32_t(begin), uint32_t(end)};
            }
        }  // chunks of other types are passed over, as the format asks
        at = end;
    }

    // Merge the tracks' messages by time; the track number breaks ties, and a
    // track's own messages come in its order since their times never fall.
    auto later = [&work](uint16_t a, uint16_t b) {
        const uint64_t ta = work.tracks[a].msgTick, tb = work.tracks[b].msgTick;
        return ta != tb ? ta > tb : a > b;
    };
    int heapSize = 0;
    for (int t = 0; t < cursors; ++t)
        if (seekMessage(data, work.tracks[t])) {
            work.heap[heapSize++] = static_cast<uint16_t>(t);
            std::push_heap(work.heap.begin(), work.heap.begin() + heapSize, later);
        }
    Output o{out, cap};
    MidiSysExCount taken;
    while (heapSize > 0) {
        std::pop_heap(work.heap.begin(), work.heap.begin() + heapSize, later);
        const uint16_t t = work.heap[heapSize - 1];
        const size_t start = o.written;
        const bool more = emitMessage(data, work.tracks[t], o);
        if (o.overflow) {
            o.written = start;
            taken.cut = true;
            break;
        }
        ++taken.messages;
        if (more)
            std::push_heap(work.heap.begin(), work.heap.begin() + heapSize, later);
        else
            --heapSize;
    }
    if (count) *count = taken;
    return static_cast<int64_t>(o.written);
}
