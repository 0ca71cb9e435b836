/*
 * Cuts the next packet from the remaining bytes, ending it just after the first F7.
 */
#include "sending/PacketCut.h"

PacketCut cutPacket(const uint8_t* data, int32_t remaining, int32_t packetSize) {
    int32_t n = remaining > packetSize ? packetSize : remaining;
    if (n <= 0) return {n, false};
    for (int32_t i = 0; i < n; ++i)
        if (data[i] == 0xF7) return {i + 1, true};
    return {n, false};
}
