// The packet cut over arbitrary data and packet sizes: packets never exceed
// packetSize, never run past an F7, and together give back every byte once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sending/PacketCut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t packetSize;
    std::memcpy(&packetSize, data, 4);
    // Settings keep the size within 4..8192; the cut must stay sound beyond that.
    packetSize = packetSize % 9000;
    data += 4;
    size -= 4;
    const auto length = static_cast<int32_t>(size);
    int32_t pos = 0;
    while (true) {
        PacketCut cut = cutPacket(data + pos, length - pos, packetSize);
        if (cut.length <= 0) break;
        if (cut.length > packetSize || cut.length > length - pos) std::abort();
        for (int32_t i = 0; i + 1 < cut.length; ++i)
            if (data[pos + i] == 0xF7) std::abort();  // ran past an F7
        if (cut.endsWithF7 != (data[pos + cut.length - 1] == 0xF7)) std::abort();
        pos += cut.length;
    }
    if (packetSize > 0 && pos != length) std::abort();  // bytes left behind
    return 0;
}
