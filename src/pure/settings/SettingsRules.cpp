/*
 * Turns stored settings into checked values. parseStoredNumber reads decimal text into a 32-bit
 * pattern, applyStored clamps each pattern the way kSettings says it is stored, and storedFolder
 * limits the folder text. A missing or unreadable number arrives as nullopt and leaves the current
 * value alone.
 */
#include "settings/SettingsRules.h"

#include <limits>

namespace settings {

namespace {

int32_t clampSigned(uint32_t pattern, int32_t lo, int32_t hi) {
    // The pattern is read as signed, so 0xFFFFFFFF is -1 and clamps to lo.
    const auto v = static_cast<int32_t>(pattern);
    return v < lo ? lo : v > hi ? hi : v;
}

// A negative number read this way is a very large one and lands on `hi`.
int32_t clampUnsigned(uint32_t pattern, uint32_t lo, uint32_t hi) {
    return static_cast<int32_t>(pattern < lo ? lo : pattern > hi ? hi : pattern);
}

int32_t portNumber(uint32_t pattern, int32_t deviceCount) {
    const auto v = static_cast<int32_t>(pattern);
    // Negative numbers and numbers above the device count become 0 ("no port"); for example, 5
    // with 3 devices gives 0.
    return v < 0 || v > deviceCount ? 0 : v;
}

}  // namespace

Numbers defaults() {
    Numbers n{};
    for (size_t i = 0; i < kSettingCount; ++i) n[i] = kSettings[i].initial;
    return n;
}

Numbers applyStored(const Numbers& current, const StoredNumbers& s, int32_t numMidiIn, int32_t numMidiOut) {
    Numbers n = current;
    for (size_t i = 0; i < kSettingCount; ++i) {
        const Setting& e = kSettings[i];
        const std::optional<uint32_t>& v = s[i];
        if (!v) continue;
        int32_t& out = n[i];
        switch (e.storedAs) {
            case StoredAs::Unsigned: out = clampUnsigned(*v, static_cast<uint32_t>(e.lo), static_cast<uint32_t>(e.hi)); break;
            case StoredAs::Signed: out = clampSigned(*v, e.lo, e.hi); break;
            case StoredAs::InPort: out = portNumber(*v, numMidiIn); break;
            case StoredAs::OutPort: out = portNumber(*v, numMidiOut); break;
        }
    }
    return n;
}

std::optional<uint32_t> patternOf(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> parseStoredNumber(std::string_view text) {
    bool negative = false;
    // One leading sign is accepted. A bare sign fails the empty check, and a second sign fails the
    // digit check.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Stops as soon as the magnitude leaves 32 bits, so any length of digits is safe.
    constexpr int64_t kLimit = int64_t{1} << 32;
    int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude >= kLimit) return std::nullopt;
    }
    // For example, "-2147483649" passes the digit loop, but patternOf rejects it because it is
    // below the int32 minimum.
    return patternOf(negative ? -magnitude : magnitude);
}

std::optional<std::string> storedFolder(std::string_view utf8) {
    size_t chars = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++chars;  // continuation bytes belong to the character before
    // The count covers the whole text, including anything after a zero character.
    if (chars > kMaxFolderChars) return std::nullopt;
    // With no zero character, find returns npos, and substr keeps the whole text.
    return std::string(utf8.substr(0, utf8.find('\0')));
}

}  // namespace settings
