/*
 * Maps track bar positions 0…40 to setting values and back. numBuffers comes from a table, buffer
 * and packet sizes use steps that double every eight positions, and the delays use straight lines.
 * Each position function returns the position of any value its bar produces, except where the
 * table repeats a value, which maps to its first position.
 */
#include "settings/TrackScales.h"

namespace {

constexpr int32_t kNumBuffers[kTrackMax + 1] = {
    2,   2,   3,   3,   4,   5,   6,   7,   8,   10,  12,  14,  16,  20,
    24,  28,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120,
    128, 136, 144, 152, 160, 168, 176, 184, 192, 208, 224, 240, 256};

}  // namespace

int32_t numBuffersAt(int p) { return kNumBuffers[p]; }

int32_t bufferSizeAt(int p) {
    // Steps are 8, 16, 32, 64 and 128 wide. For example, p 20 gives 32·20−256 = 384.
    if (p <= 8) return 64 + 8 * p;
    if (p <= 16) return 16 * p;
    if (p <= 24) return 32 * p - 256;
    if (p <= 32) return 64 * p - 1024;
    return 128 * p - 3072;
}

int32_t packetDelayAt(int p) { return 10 + 2 * p; }

int32_t packetSizeAt(int p) {
    if (p <= 8) return 8 + 7 * p;
    if (p <= 16) return 8 * p;
    if (p <= 24) return 16 * p - 128;
    if (p <= 32) return 32 * p - 512;
    return 64 * p - 1536;
}

int numBuffersPosition(int32_t n) {
    for (int p = 0; p <= kTrackMax; ++p)
        if (kNumBuffers[p] >= n) return p;
    return kTrackMax;
}

int bufferSizePosition(int32_t b) {
    if (b <= 128) return (b - 64) / 8;
    if (b <= 256) return (b - 128) / 16 + 8;
    if (b <= 512) return (b - 256) / 32 + 16;
    if (b <= 1024) return (b - 512) / 64 + 24;
    return (b - 1024) / 128 + 32;
}

int packetDelayPosition(int32_t d) { return (d - 10) / 2; }

int packetSizePosition(int32_t s) {
    if (s <= 64) return (s - 8) / 7;
    if (s <= 128) return (s - 64) / 8 + 8;
    if (s <= 256) return (s - 128) / 16 + 16;
    if (s <= 512) return (s - 256) / 32 + 24;
    return (s - 512) / 64 + 32;
}

int32_t clampSetting(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Rounds down to tens, then into 1…30: 0 ms gives 1, and 2000 ms gives 30.
int f7DelayPosition(int32_t f7_delay) { return clampSetting(f7_delay / 10, kF7Min, kF7Max); }

int32_t f7DelayAt(int p) { return 10 * p; }
