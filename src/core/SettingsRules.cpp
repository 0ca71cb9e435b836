/*
 * Turns the 32-bit patterns read from the settings store into checked values. parseStoredNumber
 * and patternOf produce a pattern; applyStored reads it as unsigned, signed or a port number and
 * clamps it; storedFolder checks the folder text.
 */
#include "core/SettingsRules.h"

#include <limits>

namespace settings {

namespace {

// Read as signed: 4294967295 is -1, so packetDelay would become 1; 5000 becomes 2000.
int32_t clampSigned(uint32_t pattern, int32_t lo, int32_t hi) {
    const auto v = static_cast<int32_t>(pattern);
    return v < lo ? lo : v > hi ? hi : v;
}

// A negative number read this way is a very large one and lands on `hi`.
int32_t clampUnsigned(uint32_t pattern, uint32_t lo, uint32_t hi) {
    return static_cast<int32_t>(pattern < lo ? lo : pattern > hi ? hi : pattern);
}

// 0 to deviceCount is kept, 0 meaning no port; with 3 devices a stored 4 or -1 becomes 0.
int32_t portNumber(uint32_t pattern, int32_t deviceCount) {
    const auto v = static_cast<int32_t>(pattern);
    return v < 0 || v > deviceCount ? 0 : v;
}

}  // namespace

Numbers applyStored(const Numbers& current, const StoredNumbers& s, int32_t numMidiIn, int32_t numMidiOut) {
    // Starting from current lets a missing or unreadable value keep what the program had.
    Numbers n = current;
    if (s.numBuffers) n.numBuffers = clampUnsigned(*s.numBuffers, 2, 256);
    if (s.BufferSize) n.BufferSize = clampUnsigned(*s.BufferSize, 64, 2048);
    if (s.selectedMidiIn) n.selectedMidiIn = portNumber(*s.selectedMidiIn, numMidiIn);
    if (s.selectedMidiOut) n.selectedMidiOut = portNumber(*s.selectedMidiOut, numMidiOut);
    if (s.packetDelay) n.packetDelay = clampSigned(*s.packetDelay, 1, 2000);
    if (s.packetSize) n.packetSize = clampSigned(*s.packetSize, 4, 8192);
    if (s.f7_delay) n.f7_delay = clampSigned(*s.f7_delay, 0, 2000);
    if (s.recAtom) n.recAtom = clampSigned(*s.recAtom, 1, 10000);
    if (s.playAtom) n.playAtom = clampSigned(*s.playAtom, 1, 10000);
    return n;
}

std::optional<uint32_t> patternOf(int64_t value) {
    // -1 becomes 4294967295.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> parseStoredNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone "+" or "-" ends up empty and is rejected.
    if (text.empty()) return std::nullopt;
    // Stops as soon as the magnitude leaves 32 bits, so any length of digits is safe.
    constexpr int64_t kLimit = int64_t{1} << 32;
    int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // "4294967296" stops here; "-4294967295" passes but patternOf rejects it.
        if (magnitude >= kLimit) return std::nullopt;
    }
    return patternOf(negative ? -magnitude : magnitude);
}

std::optional<std::string> storedFolder(std::string_view utf8) {
    // Counts characters, not bytes: "é" is two bytes, one character.
    size_t chars = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++chars;  // continuation bytes belong to the character before
    if (chars > kMaxFolderChars) return std::nullopt;
    // Without a zero character, find gives npos and the text is kept whole.
    return std::string(utf8.substr(0, utf8.find('\0')));
}

}  // namespace settings
