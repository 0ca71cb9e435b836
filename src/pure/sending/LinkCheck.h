#pragma once
// The byte-for-byte check of a MIDI link: what is sent, what a MIDI IN keeps
// of it, how the two compare, and the settings tried from fast to slow.

#include <array>
#include <cstdint>

// Messages of several lengths, F0 7D (non-commercial, so an instrument on the
// way ignores them) … F7, together carrying every data byte value. Writes at
// most `room` bytes; returns the length.
int32_t linkPattern(uint8_t* out, int32_t room);

// The System Exclusive bytes a MIDI IN records of `in`: real-time bytes and
// everything outside a message are left out, as the port layer leaves them.
int32_t sysexBytesOf(const uint8_t* in, int32_t n, uint8_t* out);

struct LinkComparison {
    int32_t firstDifference = -1;  // byte offset, -1 when the two are equal
    int expected = -1;             // the byte there, -1 past the end
    int got = -1;
    int32_t lost = 0;   // bytes that did not come back
    int32_t extra = 0;  // bytes that came back beyond those sent
    bool passed() const { return firstDifference < 0; }
};
LinkComparison compareLink(const uint8_t* expected, int32_t expectedLength, const uint8_t* got, int32_t gotLength);

struct LinkStep {
    int32_t packetSize;
    int32_t delay;  // ms after each packet
};
// From fast to slow; every value is one the settings dialog shows as it is.
inline constexpr std::array<LinkStep, 11> kLinkSteps{{{1024, 10},
                                                      {512, 10},
                                                      {256, 10},
                                                      {128, 10},
                                                      {128, 20},
                                                      {64, 20},
                                                      {64, 40},
                                                      {8, 10},
                                                      {64, 90},
                                                      {8, 40},
                                                      {8, 90}}};
// A setting is safe when it passes this many times in a row.
constexpr int kLinkPassesNeeded = 3;
