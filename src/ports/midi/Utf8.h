#pragma once
#include <cstddef>
#include <string>

namespace midi {
// Copies `name` into a fixed, zero-terminated field, cut before a UTF-8
// character that would not fit whole.
void copyName(char* dst, size_t room, const std::string& name);
}
