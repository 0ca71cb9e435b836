#pragma once
// The Universal Identity Request and its reply: who answers on a MIDI port.

#include <array>
#include <cstdint>

// To every device on the port (device ID 7F).
inline constexpr std::array<uint8_t, 6> kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// F0 7E <device> 06 02 <maker: 1 byte, or 00 and 2 more> <family: 2> <model: 2>
// <version: 4> F7, the bytes as the device sent them.
struct IdentityReply {
    uint8_t device = 0;
    std::array<uint8_t, 3> maker{};
    int makerLength = 0;  // 1 or 3
    std::array<uint8_t, 2> family{};
    std::array<uint8_t, 2> model{};
    std::array<uint8_t, 4> version{};
    bool operator==(const IdentityReply&) const = default;
};

// Whether `data` (F0 to F7) is an identity reply, with any device ID; bytes
// after the version, which some devices add, are allowed.
bool readIdentityReply(const uint8_t* data, int32_t length, IdentityReply& out);
