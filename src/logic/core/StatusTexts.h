#pragma once
// The status texts that carry numbers. Numbers are written as C's printf
// writes them in the "C" locale: '.' as the decimal point whatever the user's
// locale, and an exact tie rounded to the even digit (31.25 with "%.1f" gives
// 31.2).

#include <QString>
#include <cstdint>

QString printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));

QString sendingProgressText(int32_t sent, int32_t length);
QString rateText(double bytesPerSecond);  // the same for both meters
QString recordedCountText(int32_t count);
QString loadedFileText(int32_t length);
// What a run that ended tells about bytes lost on the way: received bytes no
// buffer could take, cycles the driver missed, and a buffer of the system that
// overran, dropping bytes nobody counted. Empty when none of these happened.
QString lossText(uint64_t lostBytes, uint32_t xruns, bool overran = false);
