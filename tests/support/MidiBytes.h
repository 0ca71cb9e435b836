#pragma once
// MIDI byte sequences that the end-to-end tests and benchmarks play.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testmidi {

// Splits one message into events of at most `chunk` bytes.
std::vector<std::vector<uint8_t>> chunked(const std::vector<uint8_t>& message, size_t chunk);

// A SysEx message of `length` bytes, F0 … F7, with data that differs by seed.
std::vector<uint8_t> sysex(size_t length, uint8_t seed);

// The packets that a file must go out as: at most `size` bytes, cut after each F7.
std::vector<std::vector<uint8_t>> packets(const std::vector<uint8_t>& data, size_t size);

}  // namespace testmidi
