// The MIDI file export over arbitrary recordings and stamp arrays (zero,
// decreasing and wrapping stamps): the file parses back, its track length is
// its size minus 22, every event's data is a whole message ending with F7, and
// a second export of the same recording gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/MidiExport.h"

namespace {

uint32_t readVarLen(const std::vector<uint8_t>& f, size_t& p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= f.size()) std::abort();
        const uint8_t b = f[p++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return v;
    }
    std::abort();  // more than four bytes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // n recorded bytes, then n + 1 stamps of which only some are set.
    const size_t n = size / 3;
    if (n == 0) return 0;
    const std::vector<uint8_t> rec(data, data + n);
    std::vector<uint32_t> times(n + 1, 0);
    for (size_t i = n, k = 0; i + 2 < size && k <= n; i += 3, ++k) {
        // A stamp every few bytes; small values make wraps and steps backwards likely.
        const size_t at = (k * 7 + data[i]) % (n + 1);
        uint32_t v = 0;  // three bytes of the input, the fourth zero
        std::memcpy(&v, data + i, 3);
        v = v & 0x800000 ? 0xFFFFFFFFu - (v & 0x7FFFFF) : v;
        times[at] = v;
    }
    const auto count = static_cast<int32_t>(n);
    std::vector<uint8_t> f = buildMidiFile(rec.data(), count, times.data(), 120.0f, 192);
    if (f.size() < 42 || f.size() > midiFileCapacity(count)) std::abort();
    const uint32_t track = (uint32_t(f[18]) << 24) | (f[19] << 16) | (f[20] << 8) | f[21];
    if (track != f.size() - 22) std::abort();
    if (std::memcmp(f.data(), "MThd\0\0\0\x06\0\0\0\x01\0\xC0MTrk", 18) != 0) std::abort();
    if (std::memcmp(f.data() + f.size() - 5, "\x81\x40\xFF\x2F\x00", 5) != 0) std::abort();

    size_t p = 37;
    size_t searchFrom = 0;  // events come in buffer order
    while (p < f.size() - 5) {
        const uint32_t delta = readVarLen(f, p);
        if (delta > 230400) std::abort();
        if (p >= f.size() || f[p++] != 0xF0) std::abort();
        const uint32_t len = readVarLen(f, p);
        if (len == 0 || p + len > f.size() - 5) std::abort();
        const uint8_t* msg = f.data() + p;
        if (msg[len - 1] != 0xF7) std::abort();
        for (uint32_t i = 0; i + 1 < len; ++i)
            if (msg[i] == 0xF0 || msg[i] == 0xF7) std::abort();  // not a whole message
        // The data follows an F0 of the recording.
        bool found = false;
        for (size_t s = searchFrom; s + len < n + 1 && !found; ++s)
            if (rec[s] == 0xF0 && std::memcmp(&rec[s + 1], msg, len) == 0) {
                found = true;
                searchFrom = s + len + 1;
            }
        if (!found) std::abort();
        p += len;
    }
    if (p != f.size() - 5) std::abort();

    std::vector<uint32_t> again = times;
    if (buildMidiFile(rec.data(), count, again.data(), 120.0f, 192) != f) std::abort();
    return 0;
}
