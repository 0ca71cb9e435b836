/*
 * Helpers of the ALSA sequencer driver that work on plain data only: choosing which ports to
 * offer, turning received SysEx events back into one byte stream, cutting a packet into pieces of
 * kMaxPiece bytes, pacing those pieces for a DIN wire, and finding and reading the raw MIDI device
 * behind a hardware port. SysexJoiner keeps one flag between calls. Each source therefore needs
 * its own joiner, fed in order of arrival, with SYSEX events through sysexEvent and all other
 * events through otherEvent.
 */
#include "midi/drivers/AlsaChunks.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <sstream>

#include "midi/Utf8.h"
#include "midi/winmm.h"

namespace midi::alsa {
namespace {

bool offered(const PortEntry& p, int ownClient, unsigned wanted) {
    // The system client and this program's own client are never offered; nor are unexported or
    // inactive ports. All wanted bits must be set.
    if (p.client == kSystemClient || p.client == ownClient) return false;
    if (p.capability & (SND_SEQ_PORT_CAP_NO_EXPORT | kCapInactive)) return false;
    return (p.capability & wanted) == wanted;
}

}  // namespace

bool offeredAsInput(const PortEntry& p, int ownClient) {
    return offered(p, ownClient, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
}

bool offeredAsOutput(const PortEntry& p, int ownClient) {
    return offered(p, ownClient, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

std::string fullName(const PortEntry& p) { return p.clientName + ":" + p.portName; }

void SysexJoiner::track(const uint8_t* data, size_t n) {
    // Leaves the flag as the last status byte in the data set it.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF8) continue;  // real-time bytes may sit anywhere
        if (b == 0xF0)
            inSysex_ = true;
        else if (b & 0x80)
            inSysex_ = false;  // F7 or any other status byte ends a message
    }
}

SysexJoiner::Span SysexJoiner::sysexEvent(const uint8_t* data, size_t n) {
    // Example, inside a message: F7 10 11 F0 loses its leading F7, track sees 10 11, and the final
    // F0 marks more to follow, so {1, 2} gives 10 11. A lone F7 is kept and ends the message.
    size_t offset = 0;
    size_t length = n;
    // A piece that continues an open message may start with F7 as a marker; a
    // lone F7 is the real end.
    if (inSysex_ && length >= 2 && data[0] == 0xF7) {
        ++offset;
        --length;
    }
    // An event with no bytes gives an empty span.
    if (length == 0) return {offset, 0};
    track(data + offset, length - 1);
    const uint8_t last = data[offset + length - 1];
    // "More follows": a piece of an open message that ends with F0.
    if (last == 0xF0 && length >= 2 && inSysex_) return {offset, length - 1};
    track(&last, 1);
    return {offset, length};
}

void SysexJoiner::otherEvent(const uint8_t* data, size_t n) { track(data, n); }

// Rounds up: 600 bytes make 3 pieces; 0 bytes make none.
size_t pieceCount(size_t n) { return n == 0 ? 0 : (n + kMaxPiece - 1) / kMaxPiece; }

void piece(size_t n, size_t i, size_t& offset, size_t& length) {
    offset = i * kMaxPiece;
    // For n = 600 and i = 2: offset 512, length 88. Any i past the last piece gives length 0.
    length = offset >= n ? 0 : (n - offset < kMaxPiece ? n - offset : kMaxPiece);
}

bool wirePaced(unsigned type) { return (type & SND_SEQ_PORT_TYPE_HARDWARE) != 0; }

// 256 bytes take 81,920 µs.
uint64_t wireMicros(size_t bytes) { return static_cast<uint64_t>(bytes) * kWireMicrosPerByte; }

uint64_t pieceWaitMicros(uint64_t before, uint64_t elapsedMicros, size_t length) {
    // Example: before 1000, length 256, so 1256 are queued, 232 over kWireBacklog, needing 74,240
    // µs; with 50,000 µs elapsed the wait is 24,240 µs.
    const uint64_t queued = before + length;
    if (queued <= kWireBacklog) return 0;
    const uint64_t needed = (queued - kWireBacklog) * kWireMicrosPerByte;
    return needed > elapsedMicros ? needed - elapsedMicros : 0;
}

namespace {
constexpr int kPortsPerDevice = 32;  // 256 sequencer ports over 8 raw MIDI devices
}

std::string rawMidiName(const PortEntry& p) {
    // Device is port / 32 and subdevice is port % 32: card 1, port 33 gives "hw:1,1,1".
    if (p.card < 0 || !wirePaced(p.type)) return {};
    return "hw:" + std::to_string(p.card) + "," + std::to_string(p.port / kPortsPerDevice) + "," +
           std::to_string(p.port % kPortsPerDevice);
}

std::string rawMidiProcFile(const PortEntry& p) {
    if (p.card < 0) return {};
    return "/proc/asound/card" + std::to_string(p.card) + "/midi" + std::to_string(p.port / kPortsPerDevice);
}

long rawMidiFigure(const std::string& procText, const PortEntry& p, const char* stream, const char* key) {
    // Lines that do not start with a space are section headers. Figures are read only under the
    // header that matches, such as "Input 1". The key is compared with its spaces trimmed, and
    // strtol reads the number after the colon.
    const std::string header = std::string(stream) + " " + std::to_string(p.port % kPortsPerDevice);
    std::istringstream in(procText);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == header;
            continue;
        }
        if (!inside) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t start = line.find_first_not_of(' ');
        std::string name = line.substr(start, colon - start);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name == key) return std::strtol(line.c_str() + colon + 1, nullptr, 10);
    }
    return -1;
}

}  // namespace midi::alsa
