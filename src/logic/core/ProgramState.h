#pragma once
// All working data of the program. Fixed capacities, allocated once with the
// main window, so nothing is allocated while recording or sending and the
// drivers may keep the addresses of queued headers and data areas.

#include <array>
#include <cstdint>
#include <string>

#include "midi/winmm.h"

constexpr int32_t kMaxRecording = 1000000;   // bytes kept of a recording or a loaded file
constexpr int32_t kBufferRoom = 1024000;     // room of recBuffer, playBuffer, recTimes
constexpr int kInSlots = 300;                // MIDI IN header and data-area slots
constexpr int kInSlotBytes = 2500;
constexpr int kDeviceSlots = 32;             // entries of each device table
constexpr int32_t kOutBufferBytes = 1000000;

struct ProgramState {
    // Recording
    bool recording = false;
    int32_t recCount = 0;
    uint32_t recGeneration = 0;  // bumped when the recording is cleared
    int32_t recAtom = 0;
    float recRate = 0.0f;
    std::array<uint8_t, kBufferRoom> recBuffer{};

    // Sending
    bool sending = false;
    int32_t playLength = 0;
    uint32_t playGeneration = 0;  // bumped by every load
    int32_t playPos = 0;
    int32_t playAtom = 0;
    float playRate = 0.0f;
    std::array<uint8_t, kBufferRoom> playBuffer{};

    // Time stamps: ms of timeGetTime at which the block starting at index k came in.
    std::array<uint32_t, kBufferRoom> recTimes{};

    // Settings
    int32_t numBuffers = 0;
    int32_t BufferSize = 0;
    int32_t packetDelay = 0;
    int32_t packetSize = 0;
    int32_t f7_delay = 0;
    int32_t selectedMidiIn = 0;
    int32_t selectedMidiOut = 0;
    // The whole device names of the chosen ports, so that a choice follows its
    // device when the lists change order; empty when none is known.
    std::string selectedMidiInName;
    std::string selectedMidiOutName;
    std::string LastDir;  // UTF-8
    // The window's language as chosen ("en", "pl"); empty: never chosen, Polish.
    std::string Language;
    float tempoBpm = 120.0f;  // of the MIDI file export
    int32_t division = 192;

    // MIDI port state
    std::array<MIDIHDR, kInSlots> inHeaders{};
    HMIDIIN hMidiIn = nullptr;
    HMIDIOUT hMidiOut = nullptr;
    std::array<MIDIINCAPSA, kDeviceSlots> inCaps{};
    std::array<MIDIOUTCAPSA, kDeviceSlots> outCaps{};
    // The devices' whole names: the records hold them cut, and cut names may be equal.
    std::array<std::string, kDeviceSlots> inFullNames{};
    std::array<std::string, kDeviceSlots> outFullNames{};
    int32_t numMidiIn = 0;
    int32_t numMidiOut = 0;
    std::array<std::array<char, kInSlotBytes>, kInSlots> inBuffers{};
    MIDIHDR outHeader{};
    std::array<uint8_t, kOutBufferBytes> outBuffer{};
    bool inOpened = false;

    // Rate meter, shared by the recording and the sending meter
    int32_t meterTicks = 0;
    int32_t meterLastCount = 0;
    uint32_t meterLastTime = 0;

    // Identity
    char appTitle[128] = {};
};

