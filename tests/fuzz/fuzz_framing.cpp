// The framing scan over arbitrary recordings, checked against a plain model.
#include <cstdint>
#include <cstdlib>

#include "recording/Framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FramingResult r = scanFraming(data, static_cast<int32_t>(size));
    int depth = 0;
    bool e1 = false, e2 = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xF0) {
            // An F0 that comes while a message is still open sets the first error, and the new F0
            // starts a fresh message.
            if (depth) e1 = true;
            depth = 1;
        } else if (data[i] == 0xF7) {
            // An F7 with no message open sets the second error.
            if (!depth) e2 = true;
            depth = 0;
        }
    }
    // The third error is a message still open at the end: F0 01 F7 F0 02 ends with depth 1.
    if (r.error1 != e1 || r.error2 != e2 || r.error3 != (depth != 0)) std::abort();
    return 0;
}
