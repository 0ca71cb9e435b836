#pragma once
// Where the next packet of a sending run ends: at most packetSize bytes, and
// never past the first F7, so each SysEx message ends a packet of its own.
#include <cstdint>

struct PacketCut {
    int32_t length;   // bytes of the packet; 0 or less: nothing left to send
    bool endsWithF7;  // the packet was cut right after an F7
};

PacketCut cutPacket(const uint8_t* data, int32_t remaining, int32_t packetSize);
