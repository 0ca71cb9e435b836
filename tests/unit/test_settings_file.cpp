/*
 * Checks the settings reader and writer on one file. Plain values stay text, and a quoted value
 * loses its quotes and escapes. Some values come back as raw byte arrays, and keys of a group
 * other than General are prefixed with the group name. Writing the map back keeps the raw values
 * byte for byte, and reading that output gives the same map.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "core/SettingsFile.h"

namespace {

// Fails the test if reading reports failure, but still returns whatever was read into the map.
QSettings::SettingsMap read(const QByteArray& text) {
    QBuffer b;
    b.setData(text);
    b.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    EXPECT_TRUE(readSettingsFile(b, map));
    return map;
}

// Writes into a buffer in memory, so the exact bytes of the output can be searched.
QByteArray write(const QSettings::SettingsMap& map) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeSettingsFile(b, map));
    return b.data();
}

TEST(SettingsFile, ValuesStayTextAndWhatIsNotTextIsKeptRaw) {
    const QSettings::SettingsMap map = read(
        "[General]\n"
        "numBuffers=100\n"
        "LastDir=\"/home/ja/a, b \\\"q\\\" \\x17c\"\n"
        "playAtom=1,2\n"
        "recAtom=@Variant(\\0\\0\\0\\t\\t\\t\\t)\n"
        "junk line\n"
        "[Other]\n"
        "kept=yes\n");
    EXPECT_EQ(map.value("numBuffers"), QVariant(QString("100")));
    EXPECT_EQ(map.value("LastDir"), QVariant(QString::fromUtf8("/home/ja/a, b \"q\" ż")));
    EXPECT_EQ(map.value("playAtom").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map.value("recAtom").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map.value("Other/kept"), QVariant(QString("yes")));

    // Written back: texts quoted where needed, raw values exactly as they were.
    const QByteArray again = write(map);
    EXPECT_TRUE(again.startsWith("[General]\n"));
    EXPECT_TRUE(again.contains("recAtom=@Variant(\\0\\0\\0\\t\\t\\t\\t)\n"));
    EXPECT_TRUE(again.contains("\n[Other]\nkept=yes\n"));
    // The round trip must give back the very map that was read, raw values included.
    EXPECT_EQ(read(again), map);
}

}  // namespace
