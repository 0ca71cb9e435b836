#pragma once
// What the stored settings turn into, without Qt: the stored data may have been
// edited by hand, so every value is checked here before it reaches the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// The numeric settings under the names of their stored values.
struct Numbers {
    int32_t numBuffers = 0;
    int32_t BufferSize = 0;
    int32_t selectedMidiIn = 0;
    int32_t selectedMidiOut = 0;
    int32_t packetDelay = 0;
    int32_t packetSize = 0;
    int32_t f7_delay = 0;
    int32_t recAtom = 0;
    int32_t playAtom = 0;
};

// The 32-bit pattern of each stored number; nullopt when it is missing or unreadable.
struct StoredNumbers {
    std::optional<uint32_t> numBuffers;
    std::optional<uint32_t> BufferSize;
    std::optional<uint32_t> selectedMidiIn;
    std::optional<uint32_t> selectedMidiOut;
    std::optional<uint32_t> packetDelay;
    std::optional<uint32_t> packetSize;
    std::optional<uint32_t> f7_delay;
    std::optional<uint32_t> recAtom;
    std::optional<uint32_t> playAtom;
};

// Every stored number clamped to its range; a missing one keeps its value in `current`.
// Port numbers above the device counts mean "no port" (0).
Numbers applyStored(const Numbers& current, const StoredNumbers& stored, int32_t numMidiIn, int32_t numMidiOut);

// A number is kept as its 32-bit pattern: -2147483648 to 4294967295 fit, so that
// 4294967295 and -1 are the same stored value.
std::optional<uint32_t> patternOf(int64_t value);

// A whole decimal number with an optional sign and nothing else, within 32 bits.
std::optional<uint32_t> parseStoredNumber(std::string_view text);

constexpr size_t kMaxFolderChars = 2047;

// The folder of a stored UTF-8 text: nullopt when longer than kMaxFolderChars
// characters, else the text up to its first zero character.
std::optional<std::string> storedFolder(std::string_view utf8);

}  // namespace settings
