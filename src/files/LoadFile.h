#pragma once
// Reading a file for sending. Only a regular file (or a link to one) is read:
// a pipe or a device could block the window or hand out endless bytes.

#include <QString>
#include <cstdint>

struct RawLoad {
    bool ok = false;     // false: not a regular file, or it could not be opened or read
    int32_t count = 0;   // bytes read into the buffer
    bool cut = false;    // the file holds more than `limit` bytes
};

RawLoad loadRawFile(const QString& fileName, uint8_t* into, int32_t limit);
