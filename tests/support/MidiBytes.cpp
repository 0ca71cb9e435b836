/*
 * Builds the MIDI byte sequences for the tests: fixed-size splits of one message, generated SysEx
 * messages, and packet lists cut after each F7.
 */
#include "support/MidiBytes.h"

#include <algorithm>

namespace testmidi {

std::vector<std::vector<uint8_t>> chunked(const std::vector<uint8_t>& message, size_t chunk) {
    std::vector<std::vector<uint8_t>> events;
    // Example: 10 bytes with chunk 4 give events of 4, 4 and 2 bytes; an empty message gives no
    // events.
    for (size_t at = 0; at < message.size(); at += chunk)
        events.emplace_back(message.begin() + static_cast<long>(at),
                            message.begin() + static_cast<long>(std::min(message.size(), at + chunk)));
    return events;
}

std::vector<uint8_t> sysex(size_t length, uint8_t seed) {
    std::vector<uint8_t> m{0xF0};
    // Data bytes are masked to 7 bits so none looks like a status byte; a length below 2 still
    // yields F0 F7.
    for (size_t i = 1; i + 1 < length; ++i) m.push_back(static_cast<uint8_t>((i * 7 + seed) & 0x7F));
    m.push_back(0xF7);
    return m;
}

std::vector<std::vector<uint8_t>> packets(const std::vector<uint8_t>& data, size_t size) {
    std::vector<std::vector<uint8_t>> list;
    for (size_t at = 0; at < data.size();) {
        size_t n = std::min(size, data.size() - at);
        auto f7 = std::find(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n), 0xF7);
        // Example: size 4 over F0 01 F7 F0 02 03 F7 gives F0 01 F7, then F0 02 03 F7, because a
        // packet ends right after the first F7 within its window.
        if (f7 != data.begin() + static_cast<long>(at + n)) n = static_cast<size_t>(f7 - data.begin()) - at + 1;
        list.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        at += n;
    }
    return list;
}

}  // namespace testmidi
