// Identity replies read as devices send them, and what is no reply.

#include <gtest/gtest.h>

#include "recording/Identity.h"
#include "support/HexBytes.h"

TEST(Identity, RepliesAreReadWithAnyDeviceIdAndEitherMakerId) {
    IdentityReply r;
    const auto roland = hex("F0 7E 10 06 02 41 42 01 03 00 00 01 00 00 F7");
    ASSERT_TRUE(readIdentityReply(roland.data(), int32_t(roland.size()), r));
    EXPECT_EQ(r.device, 0x10);
    EXPECT_EQ(r.makerLength, 1);
    EXPECT_EQ(r.maker[0], 0x41);
    EXPECT_EQ(r.family, (std::array<uint8_t, 2>{0x42, 0x01}));
    EXPECT_EQ(r.model, (std::array<uint8_t, 2>{0x03, 0x00}));
    EXPECT_EQ(r.version, (std::array<uint8_t, 4>{0x00, 0x01, 0x00, 0x00}));

    // Three-byte maker ID, device ID 7F, and bytes after the version that some devices add.
    const auto longer = hex("F0 7E 7F 06 02 00 20 33 01 00 05 00 01 02 03 04 11 22 F7");
    ASSERT_TRUE(readIdentityReply(longer.data(), int32_t(longer.size()), r));
    EXPECT_EQ(r.device, 0x7F);
    EXPECT_EQ(r.makerLength, 3);
    EXPECT_EQ(r.maker, (std::array<uint8_t, 3>{0x00, 0x20, 0x33}));
    EXPECT_EQ(r.version, (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0x04}));

    const char* notReplies[] = {
        "F0 7E 7F 06 01 F7",                              // the request itself
        "F0 7E 10 06 02 41 42 01 03 00 00 01 00 F7",      // one version byte short
        "F0 7E 10 06 02 00 20 33 01 00 05 00 01 02 03 F7",  // three-byte ID, one byte short
        "F0 7F 10 06 02 41 42 01 03 00 00 01 00 00 F7",   // real-time universal
        "F0 7E 10 06 02 41 42 81 03 00 00 01 00 00 F7",   // a status byte inside
        "F0 7E 10 06 02 41 42 01 03 00 00 01 00 00 00",   // no F7
    };
    for (const char* text : notReplies) {
        const auto bytes = hex(text);
        EXPECT_FALSE(readIdentityReply(bytes.data(), int32_t(bytes.size()), r)) << text;
    }
}
