#include "files/MidiExport.h"

#include <bit>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 37;
constexpr size_t kTrackLengthAt = 18;
constexpr size_t kTrackStart = 22;
constexpr int32_t kMaxOffsetMs = 600000;

uint8_t* put(uint8_t* out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) *out++ = b;
    return out;
}

// Sets span[j] = from + j*d/n for j < n, the quotient truncated toward zero,
// stepping quotient and remainder instead of dividing for every entry.
void spreadSpan(uint32_t* span, uint32_t n, uint32_t from, int32_t d) {
    const uint64_t a = d < 0 ? -static_cast<int64_t>(d) : d;
    // j*a/n < 2^31 and every remainder < n, so 32 bits hold them.
    const auto stepQ = static_cast<uint32_t>(a / n), stepR = static_cast<uint32_t>(a % n);
    const uint32_t sign = d < 0 ? ~0u : 0u;  // from - q is from + (~q + 1)
    uint32_t q = 0, r = 0;
    for (uint32_t j = 0; j < n; ++j) {
        span[j] = from + ((q ^ sign) - sign);
        r += stepR;
        q += stepQ;
        if (r >= n) {
            r -= n;
            ++q;
        }
    }
}

// The first index from i on, below end, whose entry is not 0; end if none.
int32_t nextStamp(const uint32_t* times, int32_t i, int32_t end) {
    // Most entries are 0: blocks of eight are passed over at once.
    for (; i + 8 <= end; i += 8) {
        uint32_t any = 0;
        for (int k = 0; k < 8; ++k) any |= times[i + k];
        if (any != 0) break;
    }
    while (i < end && times[i] == 0) ++i;
    return i;
}

// The first index from i on, below end, of a byte F0 to FF; end if none. Only
// these can open or close a message; the bytes between are passed over in
// words of eight.
int32_t nextStatusByte(const uint8_t* bytes, int32_t i, int32_t end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kTopBits = 0x8080808080808080ull;
        for (; i + 8 <= end; i += 8) {
            uint64_t x;
            std::memcpy(&x, bytes + i, 8);
            // Bit 7 of a byte stays set only when its bits 7 to 4 all are.
            const uint64_t high = x & (x << 1) & (x << 2) & (x << 3) & kTopBits;
            if (high != 0) return i + std::countr_zero(high) / 8;
        }
    }
    while (i < end && bytes[i] < 0xF0) ++i;
    return i;
}

}  // namespace

int writeVarLen(uint8_t* out, uint32_t value) {
    if (value < 0x80) {  // the usual delta and length, in one byte
        *out = static_cast<uint8_t>(value);
        return 1;
    }
    const uint8_t g[4] = {static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>((value >> 7) & 0x7F),
                          static_cast<uint8_t>((value >> 14) & 0x7F), static_cast<uint8_t>((value >> 21) & 0x7F)};
    int count = 1;
    if (g[1] != 0) count = 2;
    if (g[2] != 0) count = 3;
    if (g[3] != 0) count = 4;
    for (int k = count - 1; k > 0; --k) *out++ = g[k] | 0x80;
    *out = g[0];
    return count;
}

void interpolateStamps(uint32_t* recTimes, int32_t recCount) {
    int32_t lastStampIndex = 0;
    uint32_t lastStamp = recTimes[0];
    for (int32_t i = nextStamp(recTimes, 1, recCount + 1); i <= recCount;
         i = nextStamp(recTimes, i + 1, recCount + 1)) {
        spreadSpan(recTimes + lastStampIndex, static_cast<uint32_t>(i - lastStampIndex), lastStamp,
                   static_cast<int32_t>(recTimes[i] - lastStamp));
        lastStampIndex = i;
        lastStamp = recTimes[i];
    }
}

size_t midiFileCapacity(int32_t recCount) {
    // Events cover disjoint runs of at least two bytes (F0 … F7), each written as
    // its data and F0 plus two numbers of at most 4 bytes; End of Track takes 7.
    return kHeaderBytes + 7 + 5 * static_cast<size_t>(recCount > 0 ? recCount : 0);
}

namespace {

// Calls kept(start, end) for each message the file keeps: from the last F0 to
// the next F7, in order. exportedBytes and buildMidiFile must agree on them.
template <typename Kept>
inline void forEachKeptMessage(const uint8_t* recBuffer, int32_t recCount, Kept kept) {
    bool f0Seen = false, f7Seen = false;
    int32_t startIndex = 0, endIndex = 0;
    for (int32_t i = 0; i < recCount; ++i) {
        const uint8_t b = recBuffer[i];
        if (b < 0xF0) {
            // Data: on to the next byte that may open or close a message. The
            // next byte is looked at first, as short messages are common.
            if (i + 1 < recCount && recBuffer[i + 1] < 0xF0) i = nextStatusByte(recBuffer, i + 2, recCount) - 1;
            continue;
        }
        if (b == 0xF0) {
            f0Seen = true;
            startIndex = i;
        } else if (b == 0xF7) {
            f7Seen = true;
            endIndex = i;
        } else {
            continue;
        }
        if (!(f0Seen && f7Seen && endIndex > startIndex)) continue;
        f0Seen = f7Seen = false;
        kept(startIndex, endIndex);
    }
}

}  // namespace

int32_t exportedBytes(const uint8_t* recBuffer, int32_t recCount) {
    int32_t kept = 0;
    forEachKeptMessage(recBuffer, recCount, [&](int32_t start, int32_t end) { kept += end - start + 1; });
    return kept;
}

size_t buildMidiFile(uint8_t* out, const uint8_t* recBuffer, int32_t recCount, uint32_t* recTimes,
                     float tempoBpm, int32_t division) {
    const auto t = static_cast<int32_t>(60000000.0f / tempoBpm);
    uint8_t* p = put(out, {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00,
                           static_cast<uint8_t>(division), 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>((t >> 16) & 0xFF),
                           static_cast<uint8_t>((t >> 8) & 0xFF), static_cast<uint8_t>(t & 0xFF), 0x00, 0xFF,
                           0x58, 0x04, 0x04, 0x02, 0x18, 0x08});

    interpolateStamps(recTimes, recCount);

    int32_t prevTicks = 0;
    forEachKeptMessage(recBuffer, recCount, [&](int32_t startIndex, int32_t endIndex) {
        int32_t ms = static_cast<int32_t>(recTimes[startIndex] - recTimes[0]);
        if (ms < 0) ms = 0;
        if (ms > kMaxOffsetMs) ms = kMaxOffsetMs;
        const int32_t ticks = ticksOf(ms, division, tempoBpm);
        int32_t delta = ticks - prevTicks;
        if (delta < 0) delta = 0;
        const int32_t length = endIndex - startIndex;
        // Deltas and lengths of the many short messages take one byte.
        if (delta < 0x80) *p++ = static_cast<uint8_t>(delta); else p += writeVarLen(p, static_cast<uint32_t>(delta));
        *p++ = 0xF0;
        if (length < 0x80) *p++ = static_cast<uint8_t>(length); else p += writeVarLen(p, static_cast<uint32_t>(length));
        if (length <= 8) {  // cheaper than a call for the many short messages
            for (int32_t k = 0; k < length; ++k) p[k] = recBuffer[startIndex + 1 + k];
        } else {
            std::memcpy(p, recBuffer + startIndex + 1, static_cast<size_t>(length));
        }
        p += length;
        prevTicks = ticks;
    });

    p += writeVarLen(p, static_cast<uint32_t>(division));
    p = put(p, {0xFF, 0x2F, 0x00});

    const size_t size = static_cast<size_t>(p - out);
    const uint32_t trackLength = static_cast<uint32_t>(size > kTrackStart ? size - kTrackStart : size);
    put(out + kTrackLengthAt, {static_cast<uint8_t>(trackLength >> 24), static_cast<uint8_t>(trackLength >> 16),
                               static_cast<uint8_t>(trackLength >> 8), static_cast<uint8_t>(trackLength)});
    return size;
}

std::vector<uint8_t> buildMidiFile(const uint8_t* recBuffer, int32_t recCount, uint32_t* recTimes,
                                   float tempoBpm, int32_t division) {
    std::vector<uint8_t> file(midiFileCapacity(recCount));
    file.resize(buildMidiFile(file.data(), recBuffer, recCount, recTimes, tempoBpm, division));
    return file;
}
