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

std::string framingText(FramingResult r) {
    std::string text;
    if (r.error1) text += "Błąd #1\r\nWykryto niespójność komunikatów F0-?" "? , F0-F7 !\r\n\r\n";
    if (r.error2) text += "Błąd #2\r\nWykryto niespójność komunikatów F0-F7 , ?" "?-F7 !\r\n\r\n";
    if (r.error3) text += "Błąd #3\r\nWykryto niezakończony komunikat F0-?" "? !\r\n\r\n";
    return text;
}
