// The ALSA driver's kernel-free parts: which ports are offered, how received
// SysEx chunks join into the wire's byte stream, how packets are cut and paced.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_ALSA
#include <alsa/asoundlib.h>

#include <cstring>

#include "midi/Utf8.h"
#include "midi/drivers/AlsaChunks.h"
#include "midi/winmm.h"

using namespace midi::alsa;
using Bytes = std::vector<uint8_t>;

namespace {

// A port is offered as an input only with both read bits, and as an output only with both write
// bits, as the cases that leave out one bit of a pair show.
constexpr unsigned kIn = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kOut = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Client number passed as the program's own; a port of this client is offered neither way.
constexpr int kOwn = 128;

struct Received {
    bool sysex;  // a SYSEX event, or any other event already turned into bytes
    Bytes bytes;
};

// What the driver hands the layer for a run of received events.
Bytes join(const std::vector<Received>& events) {
    // For a SYSEX event the joiner names the slice of its bytes that belongs in the stream,
    // leaving out continuation markers. Any other event is only reported to it, since it can close
    // an open message, and its bytes go in whole.
    SysexJoiner j;
    Bytes stream;
    for (auto& e : events) {
        if (e.sysex) {
            auto s = j.sysexEvent(e.bytes.data(), e.bytes.size());
            stream.insert(stream.end(), e.bytes.begin() + static_cast<long>(s.offset),
                          e.bytes.begin() + static_cast<long>(s.offset + s.length));
        } else {
            j.otherEvent(e.bytes.data(), e.bytes.size());
            stream.insert(stream.end(), e.bytes.begin(), e.bytes.end());
        }
    }
    return stream;
}

// A message of length bytes counting both ends, with data bytes below 0x80 so none reads as a
// status. Length 2 gives just F0 F7; length 5 gives F0 01 02 03 F7.
Bytes message(size_t length) {
    Bytes m{0xF0};
    for (size_t i = 1; i + 1 < length; ++i) m.push_back(static_cast<uint8_t>(i & 0x7F));
    m.push_back(0xF7);
    return m;
}

// Cuts m into SYSEX events of chunk bytes, the last one shorter: 600 bytes in chunks of 256 give
// events of 256, 256 and 88.
std::vector<Received> kernelChunks(const Bytes& m, size_t chunk) {
    std::vector<Received> events;
    for (size_t at = 0; at < m.size(); at += chunk)
        events.push_back({true, Bytes(m.begin() + static_cast<long>(at),
                                      m.begin() + static_cast<long>(std::min(m.size(), at + chunk)))});
    return events;
}

}  // namespace

// Client 0 and the program's own client are refused whatever their bits, as are ports marked not
// exported or inactive; client 14 is offered both ways.
TEST(AlsaPorts, OnlyOtherClientsRoutablePortsAreOffered) {
    struct Case {
        const char* what;
        int client;
        unsigned caps;
        bool input, output;
    };
    const Case cases[] = {
        {"duplex interface port", 24, kIn | kOut | SND_SEQ_PORT_CAP_DUPLEX, true, true},
        {"readable only", 24, kIn, true, false},
        {"writable only", 24, kOut, false, true},
        {"read without subscription", 24, SND_SEQ_PORT_CAP_READ | kOut, false, true},
        {"write without subscription", 24, kIn | SND_SEQ_PORT_CAP_WRITE, true, false},
        {"no export", 24, kIn | kOut | SND_SEQ_PORT_CAP_NO_EXPORT, false, false},
        {"inactive group", 24, kIn | kOut | kCapInactive, false, false},
        {"system client", 0, kIn | kOut, false, false},
        {"our own client", kOwn, kIn | kOut, false, false},
        {"Midi Through", 14, kIn | kOut, true, true},
    };
    for (const Case& c : cases) {
        PortEntry p;
        p.client = c.client;
        p.capability = c.caps;
        EXPECT_EQ(offeredAsInput(p, kOwn), c.input) << c.what;
        EXPECT_EQ(offeredAsOutput(p, kOwn), c.output) << c.what;
    }
}

// The driver gives the whole name; the capability record holds it cut.
TEST(AlsaPorts, NamesAreClientColonPortCutWholeCharacters) {
    struct Case {
        std::string client, port, shown;
    };
    const Case cases[] = {
        {"UM-ONE", "UM-ONE MIDI 1", "UM-ONE:UM-ONE MIDI 1"},
        {"Scarlett 2i4 USB", "Scarlett 2i4 USB MIDI 1", "Scarlett 2i4 USB:Scarlett 2i4 U"},
        // "ł" takes bytes 30 and 31 and fits; "ó" would take 31 and 32 and goes whole.
        {"Syntezator", "Wejście MIDI 1234ł5", "Syntezator:Wejście MIDI 1234ł"},
        {"Syntezator", "Wejście MIDI 12345ó", "Syntezator:Wejście MIDI 12345"},
    };
    for (const Case& c : cases) {
        PortEntry p;
        p.clientName = c.client;
        p.portName = c.port;
        EXPECT_EQ(fullName(p), c.client + ":" + c.port);
        // The cut name must keep to 31 bytes: "UM-ONE:UM-ONE MIDI 1" at 20 bytes passes whole,
        // while the Scarlett name stops at its 31st byte.
        char cut[MAXPNAMELEN];
        midi::copyName(cut, sizeof cut, fullName(p));
        EXPECT_EQ(std::string(cut), c.shown);
        EXPECT_LE(std::strlen(cut), 31u);
    }
}

// Lengths and chunk sizes sit on either side of 256, so a message ends exactly on, just before and
// just after a chunk boundary. A chunk of 1000 takes most of these messages in one event. The
// second copy checks that the joiner is back at its start once the first F7 has gone through.
TEST(AlsaSysexJoiner, ChunksOfAnySizeGiveTheWireStream) {
    for (size_t length : {2u, 3u, 255u, 256u, 257u, 600u, 4096u}) {
        const Bytes m = message(length);
        for (size_t chunk : {1u, 2u, 7u, 255u, 256u, 1000u}) {
            auto events = kernelChunks(m, chunk);
            // Two messages back to back, the second cut the same way.
            auto second = kernelChunks(m, chunk);
            events.insert(events.end(), second.begin(), second.end());
            Bytes want = m;
            want.insert(want.end(), m.begin(), m.end());
            EXPECT_EQ(join(events), want) << "length " << length << ", chunks of " << chunk;
        }
    }
}

TEST(AlsaSysexJoiner, ContinuationMarkersInsideAMessageAreDropped) {
    struct Case {
        const char* what;
        std::vector<Received> events;
        Bytes stream;
    };
    // A continuation piece may end in F0, and the next may start with F7; those markers vanish
    // from the stream. An F7 after a message has ended, a short message, and an F0 inside an open
    // message are passed on as they are.
    const Case cases[] = {
        {"RFC 6295 pieces",
         {{true, {0xF0, 0x01, 0x02, 0xF0}}, {true, {0xF7, 0x03, 0x04, 0xF0}}, {true, {0xF7, 0x05, 0xF7}}},
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}},
        {"kernel start, F7-marked continuations",
         {{true, {0xF0, 0x01, 0x02}}, {true, {0xF7, 0x03}}, {true, {0xF7, 0x04, 0xF7}}},
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}},
        {"clock between pieces keeps the message open",
         {{true, {0xF0, 0x01, 0xF0}}, {false, {0xF8}}, {true, {0xF7, 0x02, 0xF7}}},
         {0xF0, 0x01, 0xF8, 0x02, 0xF7}},
        {"real-time inside a piece",
         {{true, {0xF0, 0x01, 0xFE}}, {true, {0xF7, 0x02, 0xF7}}},
         {0xF0, 0x01, 0xFE, 0x02, 0xF7}},
        {"last piece with no data", {{true, {0xF0, 0x01, 0xF0}}, {true, {0xF7, 0xF7}}}, {0xF0, 0x01, 0xF7}},
        {"a lone F7 is the end", {{true, {0xF0, 0x01}}, {true, {0xF7}}}, {0xF0, 0x01, 0xF7}},
        {"after the end, F7 starts nothing",
         {{true, {0xF0, 0x01, 0xF7}}, {true, {0xF7, 0x02, 0xF7}}},
         {0xF0, 0x01, 0xF7, 0xF7, 0x02, 0xF7}},
        {"a short message ends the open one",
         {{true, {0xF0, 0x01}}, {false, {0x90, 0x40, 0x7F}}, {true, {0xF7, 0x02, 0xF7}}},
         {0xF0, 0x01, 0x90, 0x40, 0x7F, 0xF7, 0x02, 0xF7}},
        {"a message starting inside another", {{true, {0xF0, 0x01}}, {true, {0xF0, 0x02, 0xF7}}},
         {0xF0, 0x01, 0xF0, 0x02, 0xF7}},
    };
    for (const Case& c : cases) EXPECT_EQ(join(c.events), c.stream) << c.what;
}

// For every size, including 0, which gives no pieces, the pieces must follow on without gaps and
// hold 1 to kMaxPiece bytes each. Their number must be the ceiling of n over kMaxPiece, so
// kMaxPiece + 1 bytes take two.
TEST(AlsaOutput, PiecesCoverThePacketInOrderAndFitTheKernel) {
    for (size_t n : {0u, 1u, 255u, 256u, 257u, 8192u, 1000000u}) {
        size_t next = 0;
        const size_t count = pieceCount(n);
        for (size_t i = 0; i < count; ++i) {
            size_t offset, length;
            piece(n, i, offset, length);
            ASSERT_EQ(offset, next);
            ASSERT_GT(length, 0u);
            ASSERT_LE(length, kMaxPiece);
            next += length;
        }
        EXPECT_EQ(next, n);
        EXPECT_EQ(count, (n + kMaxPiece - 1) / kMaxPiece);
    }
}

TEST(AlsaOutput, HardwarePortsArePacedAtWireSpeed) {
    EXPECT_TRUE(wirePaced(SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT));
    EXPECT_FALSE(wirePaced(SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_PORT));
    EXPECT_FALSE(wirePaced(SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
    // 320 microseconds a byte is ten bits at 31250 bits a second, so 3125 bytes fill exactly one
    // second of wire.
    EXPECT_EQ(wireMicros(1), 320u);
    EXPECT_EQ(wireMicros(3125), 1000000u);

    // Hand an 8 KB packet over as the driver does: the backlog waiting for the
    // wire never exceeds what the kernel's buffer holds, and no wait is longer
    // than needed.
    const size_t n = 8192;
    // Time moves only by the waits asked for, as if the driver slept and then handed the piece
    // over at once.
    uint64_t now = 0;
    for (size_t i = 0; i < pieceCount(n); ++i) {
        size_t offset, length;
        piece(n, i, offset, length);
        const uint64_t wait = pieceWaitMicros(offset, now, length);
        now += wait;
        // Bytes already on the wire by now, which cannot exceed what had been handed over before
        // this piece.
        const uint64_t onWire = std::min<uint64_t>(offset, now / kWireMicrosPerByte);
        EXPECT_LE(offset - onWire + length, kWireBacklog) << "piece " << i;
        // Starting one microsecond earlier must cost exactly one microsecond more, which holds
        // only if the wait ends at the first moment the piece fits.
        if (wait > 0) {
            EXPECT_EQ(pieceWaitMicros(offset, now - 1, length), 1u) << "piece " << i;
        }
    }
    // An empty backlog at time zero takes a full piece with no wait.
    EXPECT_EQ(pieceWaitMicros(0, 0, kMaxPiece), 0u);
}

// A hardware port of the kernel's MIDI client is reached through its raw MIDI
// device, whose figures the kernel shows in /proc for the open subdevices.
TEST(AlsaRawMidi, HardwarePortsMapToTheirDeviceAndFigures) {
    // Client 24, port 33 on card 2, typed as hardware. Port 33 gives device 1, subdevice 1 in the
    // raw MIDI name, and device 1's file under card2.
    PortEntry usb{24, 33, kOut, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT, 2,
                  "Test Synth", "Test Synth MIDI 2"};
    EXPECT_EQ(rawMidiName(usb), "hw:2,1,1");
    EXPECT_EQ(rawMidiProcFile(usb), "/proc/asound/card2/midi1");
    PortEntry virmidi = usb;
    virmidi.type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_PORT;
    EXPECT_EQ(rawMidiName(virmidi), "") << "not a wire of its own";
    PortEntry program = usb;
    // A card of -1 means there is no raw MIDI device, so there is no name either.
    program.card = -1;
    EXPECT_EQ(rawMidiName(program), "");

    // Figures are looked up in the section whose direction and number match the port's subdevice.
    // Input 1 has an Overruns line and Output 1 has an Avail line; Output 1 has no Overruns line,
    // which gives -1.
    const std::string proc =
        "Test Synth MIDI\n\n"
        "Output 0\n  Tx bytes     : 10\n"
        "Output 1\n  Tx bytes     : 20\n  Owner PID    : 7\n  Mode         : native\n"
        "  Buffer size  : 4096\n  Avail        : 1000\n"
        "Input 0\n  Rx bytes     : 5\n"
        "Input 1\n  Rx bytes     : 70000\n  Owner PID    : 7\n  Mode         : native\n"
        "  Buffer size  : 4096\n  Avail        : 0\n  Overruns     : 28672\n";
    EXPECT_EQ(rawMidiFigure(proc, usb, "Input", "Overruns"), 28672);
    EXPECT_EQ(rawMidiFigure(proc, usb, "Output", "Avail"), 1000);
    EXPECT_EQ(rawMidiFigure(proc, usb, "Output", "Overruns"), -1);
    PortEntry closed = usb;
    closed.port = 32;  // subdevice 0, not open
    // Port 32 maps to the Input 0 section, which has no Overruns line.
    EXPECT_EQ(rawMidiFigure(proc, closed, "Input", "Overruns"), -1);
    EXPECT_EQ(rawMidiFigure("", usb, "Input", "Overruns"), -1);
}

#else
// Without ALSA the test fails instead of being skipped, so a build that lost the library does not
// pass quietly.
TEST(AlsaChunks, NeedsAlsa) { FAIL() << "built without ALSA: install libasound2-dev (scripts/setup)"; }
#endif
