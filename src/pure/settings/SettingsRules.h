#pragma once
// What the stored settings turn into, without Qt: the stored data may have been
// edited by hand, so every value is checked here before it reaches the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/TrackScales.h"

namespace settings {

// How a stored 32-bit pattern becomes a value: clamped as unsigned or signed
// to [lo, hi], or a port number that means "no port" (0) above the device count.
enum class StoredAs { Unsigned, Signed, InPort, OutPort };

// The track bar of a settings dialog that shows a setting.
struct TrackScale {
    int32_t (*at)(int position);
    int (*position)(int32_t value);
    int first, last;  // the bar's positions
};

// One numeric setting: its stored name, which is also the name of its field in
// the program state, how it is read, its default and its stored range.
struct Setting {
    const char* name;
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

// The nine numeric settings, in the order they are written.
inline constexpr Setting kSettings[] = {
    {"numBuffers", StoredAs::Unsigned, 64, 2, 256, &kNumBuffersScale},
    {"BufferSize", StoredAs::Unsigned, 256, 64, 2048, &kBufferSizeScale},
    {"selectedMidiIn", StoredAs::InPort, 1, 0, 0, nullptr},
    {"selectedMidiOut", StoredAs::OutPort, 1, 0, 0, nullptr},
    {"packetDelay", StoredAs::Signed, 50, 1, 2000, &kPacketDelayScale},
    {"packetSize", StoredAs::Signed, 128, 4, 8192, &kPacketSizeScale},
    {"recAtom", StoredAs::Signed, 500, 1, 10000, nullptr},
    {"playAtom", StoredAs::Signed, 500, 1, 10000, nullptr},
    {"f7_delay", StoredAs::Signed, 10, 0, 2000, &kF7DelayScale},
};

inline constexpr size_t kSettingCount = std::size(kSettings);

// The place of a setting in kSettings, by its name; kSettingCount for none.
constexpr size_t indexOf(std::string_view name) {
    size_t i = 0;
    while (i < kSettingCount && name != kSettings[i].name) ++i;
    return i;
}

// The values of the nine, in the table's order.
using Numbers = std::array<int32_t, kSettingCount>;

// The 32-bit pattern of each stored number, in the table's order; nullopt when
// it is missing or unreadable.
using StoredNumbers = std::array<std::optional<uint32_t>, kSettingCount>;

Numbers defaults();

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
