#pragma once
// Whether a dump came whole: two takes of the same request compared byte for
// byte, and every message whose maker's checksum rule we know added up.

#include <cstdint>

struct TakeDifference {
    int32_t offset = -1;  // of the first byte that differs, -1 when the takes are equal
    int first = -1;       // the byte there in each take, -1 past its end
    int other = -1;
    bool equal() const { return offset < 0; }
};
TakeDifference compareTakes(const uint8_t* first, int32_t firstLength, const uint8_t* other, int32_t otherLength);

struct SumScan {
    int32_t checked = 0;  // messages of a shape whose checksum rule is known
    int32_t faulty = 0;
    // The first faulty one: its number among the dump's messages (from 1), its offset, its sums.
    int32_t message = 0;
    int32_t offset = -1;
    uint8_t got = 0;
    uint8_t expected = 0;
    bool ok() const { return faulty == 0; }
};
// Every System Exclusive message of the dump, each checked by its maker's rule.
SumScan checkSums(const uint8_t* data, int32_t length);
