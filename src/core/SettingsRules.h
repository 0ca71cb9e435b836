#pragma once
// What the stored settings turn into, without Qt: the stored data may have been
// edited by hand, so every value is checked here before it reaches the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ProgramState.h"
#include "core/TrackScales.h"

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

// How a stored 32-bit pattern becomes a value: clamped as unsigned or signed
// to [lo, hi], or a port number that means "no port" (0) above the device count.
enum class StoredAs { Unsigned, Signed, InPort, OutPort };

// The track bar of a settings dialog that shows a setting.
struct TrackScale {
    int32_t (*at)(int position);
    int (*position)(int32_t value);
    int first, last;  // the bar's positions
};

// One numeric setting: its stored name, its place in the program state and in
// the two structs above, how it is read, its default and its stored range.
struct Setting {
    const char* name;
    int32_t ProgramState::*value;
    int32_t Numbers::*number;
    std::optional<uint32_t> StoredNumbers::*stored;
    StoredAs storedAs;
    int32_t initial;
    int32_t lo, hi;
    const TrackScale* scale;  // nullptr: no dialog shows it
};

inline constexpr TrackScale kNumBuffersScale{numBuffersAt, numBuffersPosition, 0, kTrackMax};
inline constexpr TrackScale kBufferSizeScale{bufferSizeAt, bufferSizePosition, 0, kTrackMax};
inline constexpr TrackScale kPacketDelayScale{packetDelayAt, packetDelayPosition, 0, kTrackMax};
inline constexpr TrackScale kPacketSizeScale{packetSizeAt, packetSizePosition, 0, kTrackMax};
inline constexpr TrackScale kF7DelayScale{f7DelayAt, f7DelayPosition, kF7Min, kF7Max};

#define PARVOLIN_SETTING(n) #n, &ProgramState::n, &Numbers::n, &StoredNumbers::n

// The nine numeric settings, in the order they are written.
inline constexpr Setting kSettings[] = {
    {PARVOLIN_SETTING(numBuffers), StoredAs::Unsigned, 64, 2, 256, &kNumBuffersScale},
    {PARVOLIN_SETTING(BufferSize), StoredAs::Unsigned, 256, 64, 2048, &kBufferSizeScale},
    {PARVOLIN_SETTING(selectedMidiIn), StoredAs::InPort, 1, 0, 0, nullptr},
    {PARVOLIN_SETTING(selectedMidiOut), StoredAs::OutPort, 1, 0, 0, nullptr},
    {PARVOLIN_SETTING(packetDelay), StoredAs::Signed, 50, 1, 2000, &kPacketDelayScale},
    {PARVOLIN_SETTING(packetSize), StoredAs::Signed, 128, 4, 8192, &kPacketSizeScale},
    {PARVOLIN_SETTING(recAtom), StoredAs::Signed, 500, 1, 10000, nullptr},
    {PARVOLIN_SETTING(playAtom), StoredAs::Signed, 500, 1, 10000, nullptr},
    {PARVOLIN_SETTING(f7_delay), StoredAs::Signed, 10, 0, 2000, &kF7DelayScale},
};

#undef PARVOLIN_SETTING

// The entry of a setting, by its place in the program state.
const Setting& settingOf(int32_t ProgramState::*value);

void applyDefaults(ProgramState& s);
Numbers numbersOf(const ProgramState& s);
void setNumbers(ProgramState& s, const Numbers& n);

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
