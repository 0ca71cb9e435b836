#pragma once
// The parts of the ALSA sequencer driver that need no kernel: which ports are
// offered, how received SysEx chunks join into one byte stream, how a packet is
// cut for the kernel, and how long its bytes take on a DIN wire.

#include <cstddef>
#include <cstdint>
#include <string>

namespace midi::alsa {

// A port as the sequencer describes it (capability and type bits of <alsa/seq.h>).
struct PortEntry {
    int client = 0;
    int port = 0;
    unsigned capability = 0;
    unsigned type = 0;
    int card = -1;  // the sound card of a kernel client, else -1
    std::string clientName;
    std::string portName;
};

// Kernels from 6.5 mark ports of inactive UMP groups; older headers lack the name.
constexpr unsigned kCapInactive = 1u << 8;
constexpr int kSystemClient = 0;

bool offeredAsInput(const PortEntry& p, int ownClient);
bool offeredAsOutput(const PortEntry& p, int ownClient);
// "client:port", whole; the port layer cuts it for the capability records.
std::string fullName(const PortEntry& p);

// Turns the SYSEX events of one source back into the byte stream of the wire.
// The kernel cuts a long message into chunks (256 bytes, only the first with F0,
// only the last with F7); some senders mark the pieces RFC 6295 style instead:
// F0 … F0, F7 … F0, …, F7 … F7. The markers inside a message are dropped.
class SysexJoiner {
public:
    struct Span {
        size_t offset;
        size_t length;
    };
    // The part of one received SYSEX event that belongs in the stream.
    Span sysexEvent(const uint8_t* data, size_t n);
    // Bytes of any other event (short messages, real-time), passed on unchanged.
    void otherEvent(const uint8_t* data, size_t n);
    bool inSysex() const { return inSysex_; }

private:
    void track(const uint8_t* data, size_t n);
    bool inSysex_ = false;
};

// Largest SYSEX event handed to the kernel at once: fits the library's output
// buffer, a few pool cells and the rawmidi buffer behind a hardware port.
constexpr size_t kMaxPiece = 256;
// Bytes allowed to wait for a DIN wire; well under the kernel's rawmidi buffer,
// which drops a whole event that does not fit.
constexpr size_t kWireBacklog = 1024;
constexpr uint64_t kWireMicrosPerByte = 320;  // 10 bits at 31,250 baud

size_t pieceCount(size_t n);
// The i-th piece of a packet of n bytes.
void piece(size_t n, size_t i, size_t& offset, size_t& length);

// A hardware MIDI port: its bytes leave over a wire at 31,250 baud.
bool wirePaced(unsigned type);
uint64_t wireMicros(size_t bytes);
// How long to wait before handing over `length` more bytes when `before` bytes
// went out `elapsedMicros` ago, so that no more than kWireBacklog wait.
uint64_t pieceWaitMicros(uint64_t before, uint64_t elapsedMicros, size_t length);

// The raw MIDI device behind a hardware port of the kernel's own MIDI client
// ("hw:card,device,subdevice": 32 port numbers a device), or empty.
std::string rawMidiName(const PortEntry& p);
// The /proc/asound/cardC/midiD file of that device.
std::string rawMidiProcFile(const PortEntry& p);
// A figure of that file ("Overruns", "Avail") in the part of `stream`
// ("Input", "Output") for the port's subdevice; -1 when it is not there (the
// subdevice is not open).
long rawMidiFigure(const std::string& procText, const PortEntry& p, const char* stream, const char* key);

}  // namespace midi::alsa
