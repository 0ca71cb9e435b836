/*
 * Compares two takes of a dump byte by byte, and walks one dump row by row through rowAt, asking
 * makerChecksum about each whole message. Only the first faulty message's place and sums are kept.
 */
#include "recording/DumpCheck.h"

#include <algorithm>

#include "recording/MessageScan.h"
#include "recording/SysExNames.h"

TakeDifference compareTakes(const uint8_t* first, int32_t firstLength, const uint8_t* other, int32_t otherLength) {
    TakeDifference d;
    const int32_t common = std::min(firstLength, otherLength);
    int32_t i = 0;
    while (i < common && first[i] == other[i]) ++i;
    // When the loop passed both ends the takes are equal and d keeps offset -1. When one take is a
    // prefix of the other, the shorter side reads -1: lengths 3 and 5 that agree so far give
    // offset 3 and first -1.
    if (i == firstLength && i == otherLength) return d;
    d.offset = i;
    d.first = i < firstLength ? first[i] : -1;
    d.other = i < otherLength ? other[i] : -1;
    return d;
}

SumScan checkSums(const uint8_t* data, int32_t length) {
    SumScan scan;
    int32_t number = 0;
    for (int32_t at = 0; at < length;) {
        const MessageRow row = rowAt(data, length, at);
        at = row.offset + row.length;
        if (!row.message) continue;
        ++number;
        // A message cut short still gets its number, so later numbers match the list, but it is
        // not summed.
        if (row.cutShort) continue;
        const MakerSum sum = makerChecksum(data + row.offset, row.length);
        if (!sum.checked) continue;
        ++scan.checked;
        if (sum.ok) continue;
        // The post-increment is 0 only on the first fault, so later faults raise the count without
        // replacing the details.
        if (scan.faulty++ == 0) {
            scan.message = number;
            scan.offset = row.offset;
            scan.got = sum.got;
            scan.expected = sum.expected;
        }
    }
    return scan;
}
