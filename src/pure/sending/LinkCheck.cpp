/*
 * Builds a test pattern of SysEx messages, reduces a byte stream to the SysEx bytes a MIDI IN
 * keeps, and compares two streams byte for byte. The pattern holds only SysEx bytes, so
 * sysexBytesOf gives a received stream the form that compareLink can match against it.
 */
#include "sending/LinkCheck.h"

#include <algorithm>

int32_t linkPattern(uint8_t* out, int32_t room) {
    // Short ones, ones about a packet long on either side of the common
    // sizes, and a long one; the data runs through all 128 values, each
    // message from another start.
    static constexpr int32_t kLengths[] = {0, 1, 2, 3, 7, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000};
    int32_t n = 0;
    int32_t start = 0;
    for (const int32_t length : kLengths) {
        // A message takes its length plus three bytes (F0, 7D, F7), and the first one that does
        // not fit ends the pattern, so no message is cut short. For example, with room 10, lengths
        // 0 and 1 give 7 bytes, and length 2 would need 12.
        if (n + length + 3 > room) break;
        out[n++] = 0xF0;
        out[n++] = 0x7D;
        // Stepping by 5 is coprime with 128, so any 128 consecutive data bytes cover every value
        // 0…127 once.
        for (int32_t k = 0; k < length; ++k) out[n++] = static_cast<uint8_t>((start + k * 5) & 0x7F);
        out[n++] = 0xF7;
        start += 37;
    }
    return n;
}

int32_t sysexBytesOf(const uint8_t* in, int32_t n, uint8_t* out) {
    int32_t kept = 0;
    bool inMessage = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        // Real-time bytes F8…FF neither end nor join a message.
        if (b >= 0xF8) continue;
        if (b == 0xF0) {
            inMessage = true;
        } else if (b == 0xF7) {
            // A stray F7 outside a message is dropped; an F7 that ends a message is kept.
            if (!inMessage) continue;
            inMessage = false;
        } else if (b & 0x80) {
            // Any other status byte ends an open message without being kept, so the message it cut
            // has no F7.
            inMessage = false;
            continue;
        } else if (!inMessage) {
            continue;
        }
        out[kept++] = b;
    }
    return kept;
}

LinkComparison compareLink(const uint8_t* expected, int32_t expectedLength, const uint8_t* got, int32_t gotLength) {
    LinkComparison c;
    const int32_t common = std::min(expectedLength, gotLength);
    const auto at = std::mismatch(expected, expected + common, got).first - expected;
    // Equal prefixes of different lengths still fail: the difference is placed at the shorter
    // length, and the side that ended reads -1.
    if (at < common || expectedLength != gotLength) {
        c.firstDifference = static_cast<int32_t>(at);
        c.expected = at < expectedLength ? expected[at] : -1;
        c.got = at < gotLength ? got[at] : -1;
    }
    c.lost = std::max(0, expectedLength - gotLength);
    c.extra = std::max(0, gotLength - expectedLength);
    return c;
}
