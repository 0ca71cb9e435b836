#pragma once
// Reading a file for sending. Only a regular file (or a link to one) is read:
// a pipe or a device could block the window or hand out endless bytes.

#include <QString>
#include <cstdint>
#include <string>

struct RawLoad {
    bool ok = false;     // false: not a regular file, or it could not be opened or read
    int32_t count = 0;   // bytes read into the buffer
    bool cut = false;    // the file holds more than `limit` bytes
    int error = 0;       // errno of a failed open or read; 0 for a file that is no regular file
};

RawLoad loadRawFile(const QString& fileName, uint8_t* into, int32_t limit);
#ifndef _WIN32
// The same by the name's bytes, as the system takes them.
RawLoad loadRawFile(const std::string& path, uint8_t* into, int32_t limit);
// An open stream, such as standard input, read to its end. A read error is
// a failure, never an end: the bytes before it are not the whole stream.
RawLoad loadRawStream(int fd, uint8_t* into, int32_t limit);
#endif
