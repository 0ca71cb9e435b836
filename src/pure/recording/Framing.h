#pragma once
#include <cstdint>

// Broken F0/F7 framing in a recording: an F0 inside an open message (error1),
// an F7 that closes nothing (error2), a message still open at the end (error3).
struct FramingResult {
    bool error1 = false;
    bool error2 = false;
    bool error3 = false;
};
FramingResult scanFraming(const uint8_t* data, int32_t count);
