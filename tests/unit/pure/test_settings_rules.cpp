// The rules that turn stored settings into program values, without a window.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "settings/SettingsRules.h"

using settings::applyStored;
using settings::indexOf;
using settings::Numbers;
using settings::parseStoredNumber;
using settings::StoredNumbers;
using settings::storedFolder;

namespace {

// In the stored order: numBuffers, BufferSize, selectedMidiIn, selectedMidiOut,
// packetDelay, packetSize, recAtom, playAtom, f7_delay.
const Numbers kDefaults{64, 256, 1, 1, 50, 128, 500, 500, 10};

// Index of each port in Numbers and StoredNumbers, found by its stored name.
const size_t kIn = indexOf("selectedMidiIn");
const size_t kOut = indexOf("selectedMidiOut");

// One clamped setting: its index and inclusive bounds.
struct Range {
    size_t at;
    int32_t lo, hi;
};

// Ranges of the clamped values; the two ports are checked against device counts.
const Range kRanges[] = {
    {indexOf("numBuffers"), 2, 256},
    {indexOf("BufferSize"), 64, 2048},
    {indexOf("packetDelay"), 1, 2000},
    {indexOf("packetSize"), 4, 8192},
    {indexOf("f7_delay"), 0, 2000},
    {indexOf("recAtom"), 1, 10000},
    {indexOf("playAtom"), 1, 10000},
};

}  // namespace

TEST(SettingsRules, NothingStoredKeepsEveryValueUnclamped) {
    // Values the store would never let in stay, since only stored numbers are clamped.
    const Numbers odd{1, 5000, 7, -3, 0, 9000, -1, 0, 20000};
    // An empty StoredNumbers with zero device counts returns the input as is, even -3 for the
    // output port or 20000 for f7_delay.
    EXPECT_EQ(applyStored(odd, {}, 0, 0), odd);
    EXPECT_EQ(applyStored(kDefaults, {}, 0, 0), kDefaults);
}

// Each range is tried alone with 2 devices each way. Bounds stay, hi+1 and 0x7FFFFFFF become hi,
// and lo-1 becomes lo. The lower check is skipped when lo is 0, as for f7_delay.
TEST(SettingsRules, BoundsStayAndOneBeyondMovesToTheBound) {
    for (const Range& r : kRanges) {
        SCOPED_TRACE(r.lo);
        SCOPED_TRACE(r.hi);
        // Only this one number is stored, so every other rule is left out of the result being
        // checked.
        auto load = [&](uint32_t pattern) {
            StoredNumbers s;
            s[r.at] = pattern;
            return applyStored(kDefaults, s, 2, 2)[r.at];
        };
        EXPECT_EQ(load(static_cast<uint32_t>(r.lo)), r.lo);
        EXPECT_EQ(load(static_cast<uint32_t>(r.hi)), r.hi);
        EXPECT_EQ(load(static_cast<uint32_t>(r.hi + 1)), r.hi);
        EXPECT_EQ(load(0x7FFFFFFFu), r.hi);
        if (r.lo > 0) {
            EXPECT_EQ(load(static_cast<uint32_t>(r.lo - 1)), r.lo);
        }
    }
}

// Every setting is stored as 0x80000000. numBuffers and BufferSize come back at their tops, 256
// and 2048, so this pattern counts as large for them. The rest land at their lower bounds (1, 4,
// 1, 1, 0), as a negative would, and both ports become 0.
TEST(SettingsRules, TopBitIsLargeForBufferValuesAndNegativeForTheRest) {
    StoredNumbers s;
    s.fill(0x80000000u);
    const Numbers n = applyStored(kDefaults, s, 2, 2);
    EXPECT_EQ(n, (Numbers{256, 2048, 0, 0, 1, 4, 1, 1, 0}));
}

// A stored port is kept when 0 ≤ value ≤ device count, count included, and becomes 0 otherwise: 3
// with 2 devices gives 0, 32 with 32 gives 32. The other, unstored port keeps its default 1
// whatever its count (5 here).
TEST(SettingsRules, PortNumbersAgainstDeviceCounts) {
    struct Case {
        uint32_t stored;
        int32_t devices;
        int32_t expected;
    } cases[] = {
        {0, 2, 0}, {1, 2, 1}, {2, 2, 2},    {3, 2, 0},   {0xFFFFFFFFu, 2, 0},
        {1, 0, 0}, {0, 0, 0}, {32, 32, 32}, {33, 32, 0}, {0x7FFFFFFFu, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " devices " << c.devices);
        StoredNumbers in;
        in[kIn] = c.stored;
        EXPECT_EQ(applyStored(kDefaults, in, c.devices, 5)[kIn], c.expected);
        EXPECT_EQ(applyStored(kDefaults, in, c.devices, 5)[kOut], 1);
        StoredNumbers out;
        out[kOut] = c.stored;
        EXPECT_EQ(applyStored(kDefaults, out, 5, c.devices)[kOut], c.expected);
        EXPECT_EQ(applyStored(kDefaults, out, 5, c.devices)[kIn], 1);
    }
}

// Text maps to a 32-bit pattern when it is one optional sign and ASCII digits only, with any
// leading zeros, valued in [-2^31, 2^32-1]. Negatives become their two's-complement pattern, so
// "-1" gives 0xFFFFFFFF, and "2147483648" and "-2147483648" share 0x80000000. Anything else gives
// nullopt.
TEST(SettingsRules, StoredNumberText) {
    struct Case {
        const char* text;
        std::optional<uint32_t> pattern;
    } cases[] = {
        {"0", 0u},
        {"64", 64u},
        {"+64", 64u},
        {"007", 7u},
        {"-0", 0u},
        {"-1", 0xFFFFFFFFu},
        {"4294967295", 0xFFFFFFFFu},
        {"2147483648", 0x80000000u},
        {"-2147483648", 0x80000000u},
        {"000000000000000000000000004294967295", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999999999", std::nullopt},
        {"-99999999999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"64.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x40", std::nullopt},
        {" 64", std::nullopt},
        {"64 ", std::nullopt},
        {"6 4", std::nullopt},
        {"٣", std::nullopt},  // a digit of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseStoredNumber(c.text), c.pattern);
    }
    // The zero byte inside this three-byte view is not a digit, so the text is refused rather than
    // read as 6.
    EXPECT_EQ(parseStoredNumber(std::string_view("6\0" "4", 3)), std::nullopt);
}

TEST(SettingsRules, StoredFolderText) {
    // Repeats unit n times.
    auto times = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    // Length counts characters, not bytes: Polish letters take two bytes each.
    const std::string longest = "/" + times("ą", 2046);
    // "/" and 2046 ą make 2047 characters in 4093 bytes, and they are accepted. One more character
    // is refused, as are 2048 ASCII a's, so the limit is 2047 characters.
    EXPECT_EQ(storedFolder(longest), longest);
    EXPECT_EQ(storedFolder(longest + "x"), std::nullopt);
    EXPECT_EQ(storedFolder(times("a", 2047)), times("a", 2047));
    EXPECT_EQ(storedFolder(times("a", 2048)), std::nullopt);
    EXPECT_EQ(storedFolder(times("a", 100000)), std::nullopt);
    EXPECT_EQ(storedFolder(""), "");
    EXPECT_EQ(storedFolder("/home/ja/Zażółć gęślą, \"jaźń\""), "/home/ja/Zażółć gęślą, \"jaźń\"");
    // The text ends at its first zero, but the whole data counts for the length.
    EXPECT_EQ(storedFolder(std::string_view("/a\0/b", 5)), "/a");
    // "/a", the zero and 2044 b's make 2047 characters, accepted as "/a". With 2045 b's there are
    // 2048, and the text is refused.
    EXPECT_EQ(storedFolder(std::string("/a") + '\0' + times("b", 2044)), "/a");
    EXPECT_EQ(storedFolder(std::string("/a") + '\0' + times("b", 2045)), std::nullopt);
}

// Random patterns, random subsets stored, random device counts: every stored
// value lands in its range, every unstored one is left alone.
TEST(SettingsRules, RandomStoredValuesAlwaysLandInRange) {
    // The fixed seed makes every run the same. Each round stores a random subset of settings and
    // both ports, draws device counts of 0..32, and checks each result against the rules.
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<uint32_t> any;
    const uint32_t interesting[] = {0, 1, 2, 3, 4, 63, 64, 255, 256, 257, 2047, 2048, 2049, 8192, 8193, 10000,
                                    10001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
    // Half the time any 32-bit pattern, otherwise one from interesting. That list holds range
    // bounds, values one past them and the sign-bit edges.
    auto pattern = [&] {
        return (any(rng) & 1) ? any(rng) : interesting[any(rng) % std::size(interesting)];
    };
    for (int round = 0; round < 200000; ++round) {
        Numbers current;
        // The current values are arbitrary and may be out of range, so leaving unstored ones
        // untouched is tested on any value.
        for (int32_t& v : current) v = static_cast<int32_t>(pattern());
        StoredNumbers s;
        for (const Range& r : kRanges)
            if (any(rng) & 1) s[r.at] = pattern();
        if (any(rng) & 1) s[kIn] = pattern();
        if (any(rng) & 1) s[kOut] = pattern();
        const int32_t ins = static_cast<int32_t>(any(rng) % 33), outs = static_cast<int32_t>(any(rng) % 33);

        const Numbers n = applyStored(current, s, ins, outs);
        for (const Range& r : kRanges) {
            if (!(s[r.at])) {
                ASSERT_EQ(n[r.at], current[r.at]);
                continue;
            }
            ASSERT_GE(n[r.at], r.lo);
            ASSERT_LE(n[r.at], r.hi);
            const auto v = static_cast<int32_t>(*s[r.at]);
            // A stored value already in range must come back unchanged. An out-of-range one is
            // only held to the bounds here; where it lands is pinned by the tests above.
            if (v >= r.lo && v <= r.hi) {
                ASSERT_EQ(n[r.at], v);
            }
        }
        // Reference for the port rule. Unstored keeps the earlier value; a stored value read as
        // signed is kept in [0, count], otherwise 0.
        auto checkPort = [](const std::optional<uint32_t>& stored, int32_t result, int32_t before, int32_t count) {
            if (!stored) return result == before;
            const auto v = static_cast<int32_t>(*stored);
            return result == (v >= 0 && v <= count ? v : 0);
        };
        ASSERT_TRUE(checkPort(s[kIn], n[kIn], current[kIn], ins));
        ASSERT_TRUE(checkPort(s[kOut], n[kOut], current[kOut], outs));
    }
}

// Random texts against a plain reference: signed digits with the value worked
// out in 64 bits after dropping leading zeros.
TEST(SettingsRules, RandomTextsParseOnlyAsWholeNumbersWithin32Bits) {
    // Reference parser. It strips one sign, requires digits only, and drops leading zeros so
    // padded text still parses. It refuses more than ten significant digits, so stoll cannot
    // overflow, then keeps values in [INT32_MIN, UINT32_MAX].
    auto reference = [](std::string_view t) -> std::optional<uint32_t> {
        bool negative = false;
        if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
            negative = t[0] == '-';
            t.remove_prefix(1);
        }
        if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        t.remove_prefix(std::min(t.find_first_not_of('0'), t.size()));
        if (t.size() > 10) return std::nullopt;
        const long long v = t.empty() ? 0 : std::stoll(std::string(t)) * (negative ? -1 : 1);
        if (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return std::nullopt;
        return static_cast<uint32_t>(v);
    };
    std::mt19937 rng(7);
    // Twenty characters, among them blank, dot, tab, comma, a zero byte and 0xFF. The explicit
    // length keeps the zero byte in the string.
    const std::string alphabet("0123456789+- .xe\t,\0\xff", 20);
    for (int round = 0; round < 200000; ++round) {
        std::string t;
        const size_t len = rng() % 14;
        for (size_t i = 0; i < len; ++i)
            t += (rng() % 4) ? static_cast<char>('0' + rng() % 10) : alphabet[rng() % alphabet.size()];
        ASSERT_EQ(parseStoredNumber(t), reference(t)) << '"' << t << '"';
    }
    for (int round = 0; round < 200000; ++round) {
        // A 64-bit value from two draws, shifted right by 0 to 63 bits so magnitudes of every size
        // appear. Its decimal text must parse to the same result as patternOf(v).
        const auto v = static_cast<int64_t>((uint64_t{rng()} << 32 | rng())) >> (rng() % 64);
        ASSERT_EQ(parseStoredNumber(std::to_string(v)), settings::patternOf(v)) << v;
    }
}
