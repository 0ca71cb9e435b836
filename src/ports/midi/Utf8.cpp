#include "midi/Utf8.h"

#include <cstring>

namespace midi {

void copyName(char* dst, size_t room, const std::string& name) {
    if (room == 0) return;
    size_t n = name.size() < room - 1 ? name.size() : room - 1;
    // Step back over continuation bytes so that no character is split.
    if (n < name.size()) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, name.data(), n);
    dst[n] = '\0';
}

}  // namespace midi
