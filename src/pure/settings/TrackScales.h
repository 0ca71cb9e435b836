#pragma once
// The scales of the settings track bars: each position stands for one value,
// with steps that grow with the value. Shown values are clamped first.
#include <cstdint>

constexpr int kTrackMax = 40;  // positions 0 … 40

int32_t numBuffersAt(int position);
int32_t bufferSizeAt(int position);
int32_t packetDelayAt(int position);
int32_t packetSizeAt(int position);

// Positions of already clamped values.
int numBuffersPosition(int32_t numBuffers);  // lowest step at or above
int bufferSizePosition(int32_t bufferSize);  // step at or below
int packetDelayPosition(int32_t packetDelay);
int packetSizePosition(int32_t packetSize);

int32_t clampSetting(int32_t value, int32_t lo, int32_t hi);

// The advanced dialog's bar: 1 … 30, ten milliseconds per position.
constexpr int kF7Min = 1;
constexpr int kF7Max = 30;
int f7DelayPosition(int32_t f7_delay);  // kept within the bar's range
int32_t f7DelayAt(int position);
