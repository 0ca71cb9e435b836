/*
 * Checks the reply's fixed bytes, and that every byte between F0 and F7 is below 0x80. Then it
 * fills a local reply, which is copied to out only on success.
 */
#include "recording/Identity.h"

#include <algorithm>

bool readIdentityReply(const uint8_t* data, int32_t length, IdentityReply& out) {
    if (length < 15 || data[0] != 0xF0 || data[1] != 0x7E || data[3] != 0x06 || data[4] != 0x02 ||
        data[length - 1] != 0xF7)
        return false;
    if (!std::all_of(data + 1, data + length - 1, [](uint8_t b) { return b < 0x80; })) return false;
    IdentityReply r;
    r.device = data[2];
    r.makerLength = data[5] == 0x00 ? 3 : 1;
    // A three-byte maker ID needs 17 bytes, so that the version and F7 still fit.
    if (length < 14 + r.makerLength) return false;
    std::copy_n(data + 5, r.makerLength, r.maker.begin());
    const uint8_t* at = data + 5 + r.makerLength;
    std::copy_n(at, 2, r.family.begin());
    std::copy_n(at + 2, 2, r.model.begin());
    std::copy_n(at + 4, 4, r.version.begin());
    out = r;
    return true;
}
