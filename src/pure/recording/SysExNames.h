#pragma once
// What a System Exclusive message says of itself: who made it, by the
// published manufacturer IDs, what a universal message is, by its sub-IDs,
// and whether a Roland data set or a Yamaha bulk dump adds up.

#include <cstdint>
#include <string>

// Marks a Polish text the window shows as one of its words, so that its
// translations list it (Qt's lupdate reads this as QT_TRANSLATE_NOOP).
#define PARVOLIN_WORD(context, text) text

// The maker's name of a one-byte ID (`id` < 0x80, not 0) or of a three-byte
// one (0x00, `id2`, `id3`); null when the ID is not in our list.

const char* makerName(uint8_t id);
const char* makerName(uint8_t id, uint8_t id2, uint8_t id3);

// The name of a universal message F0 7E|7F <device> <sub-ID 1> <sub-ID 2>;
// null when the sub-IDs are not in our list.
const char* universalName(bool realTime, uint8_t sub1, uint8_t sub2);

// The longest names of the lists, in characters, for the room a column must give them.
const char* longestMakerName(bool threeByte);
const char* longestUniversalName();

// The checksum of a Roland data set or data request, F0 41 <device>
// <model…> 11|12 <address, data or size…> <sum> F7: the bytes after the
// command, the sum included, add up to 0 modulo 128.
struct MakerSum {
    bool checked = false;  // the message is of that shape
    bool ok = false;
    uint8_t got = 0;       // the sum byte the message carries
    uint8_t expected = 0;  // the one that would make it add up
};
// `data` from F0 to F7 inclusive.
MakerSum rolandChecksum(const uint8_t* data, int32_t length);

// The checksum of a Yamaha bulk dump, F0 43 0n <format> <count high> <count
// low> <data…> <sum> F7, the data as many bytes as the count says; or of the
// addressed form, F0 43 0n <model> <count high> <count low> <address, 3 bytes>
// <data…> <sum> F7, whose sum covers the count and address too. The bytes
// summed, the sum included, add up to 0 modulo 128. Only a message whose
// length fits its count is taken for one.
MakerSum yamahaChecksum(const uint8_t* data, int32_t length);

// Whichever rule the maker of the message has.
MakerSum makerChecksum(const uint8_t* data, int32_t length);
