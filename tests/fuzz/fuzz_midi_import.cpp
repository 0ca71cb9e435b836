// The MIDI file reader over arbitrary files, and recordings that go through
// the export and back. A refused file leaves the output untouched; a read one
// fills at most the room given, with messages that begin with F0; and the
// export of any recording reads back as exactly its complete messages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/MidiExport.h"
#include "files/MidiImport.h"

namespace {

MidiReadWork& work() {
    static auto w = std::make_unique<MidiReadWork>();
    return *w;
}

// The messages the export writes: at each F7 that follows an F0 met since the
// last message, the bytes from the latest such F0 to that F7.
std::vector<uint8_t> completeMessages(const std::vector<uint8_t>& rec) {
    std::vector<uint8_t> out;
    long start = -1;
    for (size_t i = 0; i < rec.size(); ++i) {
        if (rec[i] == 0xF0) start = static_cast<long>(i);
        if (rec[i] == 0xF7 && start >= 0) {
            out.insert(out.end(), rec.begin() + start, rec.begin() + static_cast<long>(i) + 1);
            start = -1;
        }
    }
    return out;
}

void readArbitrary(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (file.size() >= 4) std::memcpy(file.data(), "MThd", 4);  // past the first test, into the parser
    const size_t cap = size > 0 ? (data[size - 1] ^ 0xFFu) * 64u : 0;  // files end in 00 mostly
    std::vector<uint8_t> out(cap + 16, 0x5A);
    const int64_t n = readMidiSysEx(file.data(), file.size(), out.data(), cap, work());
    if (n < 0) {
        for (uint8_t b : out)
            if (b != 0x5A) std::abort();
        return;
    }
    if (static_cast<size_t>(n) > cap) std::abort();
    for (size_t i = cap; i < out.size(); ++i)
        if (out[i] != 0x5A) std::abort();
    if (n > 0 && out[0] != 0xF0) std::abort();
}

void roundTrip(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> rec(data, data + size);
    std::vector<uint32_t> times(size + 1, 0);
    // Stamps now and then, some stepping backwards.
    for (size_t i = 0; i <= size; i += 5) times[i] = 1000 + (i < size ? data[i] * 97u : 0u);
    const std::vector<uint8_t> file =
        buildMidiFile(rec.data(), static_cast<int32_t>(size), times.data(), 120.0f, 192);
    const std::vector<uint8_t> expected = completeMessages(rec);
    std::vector<uint8_t> out(expected.size() + 1);
    const int64_t n = readMidiSysEx(file.data(), file.size(), out.data(), out.size(), work());
    if (n != static_cast<int64_t>(expected.size())) std::abort();
    if (n && std::memcmp(out.data(), expected.data(), expected.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        readArbitrary(data + 1, size - 1);
    else
        roundTrip(data + 1, size - 1);
    return 0;
}
