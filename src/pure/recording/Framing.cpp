#include "recording/Framing.h"

FramingResult scanFraming(const uint8_t* data, int32_t count) {
    FramingResult r;
    bool insideMessage = false;
    for (int32_t i = 0; i < count; ++i) {
        if (data[i] == 0xF0) {
            if (insideMessage)
                r.error1 = true;
            else
                insideMessage = true;
        } else if (data[i] == 0xF7) {
            if (insideMessage)
                insideMessage = false;
            else
                r.error2 = true;
        }
    }
    // A recording cut inside a message would be saved as a broken file.
    r.error3 = insideMessage;
    return r;
}

