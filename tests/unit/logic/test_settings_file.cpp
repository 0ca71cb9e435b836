// The settings file against Qt's own ini reader and writer: any text survives
// a write and a fresh read from disk by either reader, files Qt writes read as
// Qt reads them, and hand-made files read as Qt reads them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/SettingsFile.h"

namespace {

QSettings::SettingsMap read(const QByteArray& text) {
    QBuffer b;
    b.setData(text);
    b.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    EXPECT_TRUE(readSettingsFile(b, map));
    return map;
}

class SettingsFile : public ::testing::Test {
protected:
    // A new file name every time: QSettings keeps what it read of a file.
    QString newPath() { return dir.filePath(QString("f%1.conf").arg(++files)); }
    QString fileWith(const QByteArray& bytes) {
        const QString path = newPath();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Keys that QSettings can look up as they are: it drops a '/' at either
    // end and joins doubled ones before it looks.
    static bool plainKey(const QString& k) {
        return !k.isEmpty() && !k.startsWith('/') && !k.endsWith('/') && !k.contains("//");
    }
    static QStringList plainKeys(const QSettings::SettingsMap& map) {
        QStringList keys = map.keys();
        keys.removeIf([](const QString& k) { return !plainKey(k); });
        return keys;
    }
    // Every key Qt finds in the file, with what Qt makes of it.
    static QSettings::SettingsMap qtRead(const QString& path) {
        QSettings qt(path, QSettings::IniFormat);
        QSettings::SettingsMap map;
        for (const QString& k : qt.allKeys())
            if (plainKey(k)) map.insert(k, qt.value(k));
        return map;
    }
    // Same keys; where either reader has a text, both have the same text.
    static void expectSameReading(const QSettings::SettingsMap& ours, const QSettings::SettingsMap& qt,
                                  const QByteArray& file) {
        EXPECT_EQ(plainKeys(ours), qt.keys()) << file.toStdString();
        for (auto it = qt.constBegin(); it != qt.constEnd(); ++it) {
            const QVariant mine = ours.value(it.key());
            const bool qtText = it.value().typeId() == QMetaType::QString;
            EXPECT_EQ(mine.typeId() == QMetaType::QString, qtText) << it.key().toStdString() << " in " << file.toStdString();
            if (qtText) {
                EXPECT_EQ(mine.toString(), it.value().toString()) << it.key().toStdString() << " in " << file.toStdString();
            }
        }
    }

    QTemporaryDir dir;
    int files = 0;
    QRandomGenerator random{20261213};
};

// Any text of up to 2047 characters: controls, quotes, backslashes, the
// ini's own signs, '@' forms, blanks at either end, letters beyond Latin-1
// and beyond 16 bits.
QString randomText(QRandomGenerator& r) {
    static const QStringList pieces = {
        "a", "Z", "0", "7", "9", "f", "F", "x", " ", "\t", "\n", "\r", "\"", "\\", ",", ";", "=", "#", "[", "]",
        "%", "%U", "@", "@@", "@Variant(", "@ByteArray(", "@String(", "@Rect(1 2 3 4)", ")", "/", "\\x", "\\0",
        QString(QChar(0)), QString(QChar(1)), QString(QChar(0x1b)), QString(QChar(0x7f)), QString::fromUtf8("ż"),
        QString::fromUtf8("Ł"), QString::fromUtf8("\u00a0"), QString::fromUtf8("\u20ac"), QString::fromUtf8("\ufeff"),
        QString::fromUtf8("\U0001f3b9"), "/home/ja/Nagrania MIDI", QString::fromUtf8("\\0\ufeff")};
    const int length = r.bounded(8) == 0 ? 2047 : r.bounded(40);
    QString s;
    while (s.size() < length) s += pieces[r.bounded(pieces.size())];
    // At most 2047 characters, without splitting a surrogate pair.
    while (s.size() > length || (!s.isEmpty() && s.back().isHighSurrogate())) s.chop(1);
    return s;
}

TEST_F(SettingsFile, AnyTextSurvivesOurWriteAndAFreshReadByEitherReader) {
    for (int round = 0; round < 40; ++round) {
        QSettings::SettingsMap written;
        for (int i = 0; i < 25; ++i) written.insert(QString(i % 5 ? "k%1" : "Gr%1/k").arg(i), randomText(random));
        written.insert("numBuffers", 64);
        const QString path = newPath();
        ASSERT_TRUE(saveSettingsFile(path, written));

        QSettings::SettingsMap ours;
        ASSERT_TRUE(loadSettingsFile(path, ours));
        written["numBuffers"] = QString("64");  // a number reads back as its text
        EXPECT_EQ(ours, written) << bytesOf(path).toStdString();
        EXPECT_EQ(qtRead(path), written) << bytesOf(path).toStdString();
    }
}

TEST_F(SettingsFile, FilesQtWritesReadAsQtReadsThem) {
    for (int round = 0; round < 40; ++round) {
        const QString path = newPath();
        {
            QSettings qt(path, QSettings::IniFormat);
            for (int i = 0; i < 25; ++i) qt.setValue(QString(i % 5 ? "k%1" : "Gr%1/k").arg(i), randomText(random));
            qt.setValue("numBuffers", 64);
            qt.setValue("list", QStringList{"a", "b"});
            qt.setValue("bytes", QByteArray("\x01\x02"));
            qt.setValue("General/x", "y");
        }
        QSettings::SettingsMap ours;
        ASSERT_TRUE(loadSettingsFile(path, ours));
        expectSameReading(ours, qtRead(fileWith(bytesOf(path))), bytesOf(path));
    }
}

// Hand-made files: lines, quotes over line ends, comments, sections, escaped
// keys and every kind of value escape, put together at random.
TEST_F(SettingsFile, AnyHandMadeFileReadsAsQtReadsIt) {
    static const char* const pieces[] = {
        "\n", "\r\n", "\r", " ", "\t", "=", "==", ";", "; c\n", "\"", "\\", "\\\n", "\\x", "\\x4", "\\0", "\\7", "\\n",
        "\\t", "\\\"", "\\q", ",", "[", "]", "[General]\n", "[%General]\n", "[s]\n", "[a\\b]\n", "[s", "k", "K", "LastDir",
        "numBuffers", "%41", "%U0142", "%4", "%zz", "@", "@@", "@ByteArray(x)", "@Rect(1 2 3 4)", "@Size(1 2)",
        "@Point(1)", "@Invalid()", "@String(s)", ")", "a", "0", "9", "F", "\xc5\x82", "\xc5", "\xef\xbb\xbf", "#"};
    for (int round = 0; round < 5000; ++round) {
        QByteArray file;
        const int n = random.bounded(60);
        for (int i = 0; i < n; ++i) file += pieces[random.bounded(int(std::size(pieces)))];
        expectSameReading(read(file), qtRead(fileWith(file)), file);
        if (HasFailure()) break;
    }
}

// Values that are not texts are kept as they were and written back unchanged.
TEST_F(SettingsFile, WhatIsNotATextIsKeptAsItWas) {
    const QByteArray file =
        "[General]\n"
        "numBuffers=@Variant(\\0\\0\\0\\t\\t\\t\\t)\n"
        "list=1,2\n"
        "LastDir=/a\n";
    const QSettings::SettingsMap map = read(file);
    EXPECT_EQ(map.value("numBuffers"), QVariant(QByteArray("@Variant(\\0\\0\\0\\t\\t\\t\\t)")));
    EXPECT_EQ(map.value("list"), QVariant(QByteArray("1,2")));
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeSettingsFile(again, map));
    EXPECT_TRUE(again.data().contains("numBuffers=@Variant(\\0\\0\\0\\t\\t\\t\\t)\n"));
    EXPECT_EQ(read(again.data()), map);
}

// Lists and typed values whose bytes could reach past their line when written
// back as they are: at the end of the file inside quotes or after a lone
// backslash, before an escaped line end, with quotes, ';' or line ends inside.
// Written back, Qt reads each as it read the original, and what follows stays.
TEST_F(SettingsFile, WhatIsNotATextReadsTheSameForQtWhenWrittenBack) {
    const QByteArray after = "\nnext=kept\n";
    const QByteArray values[] = {
        "1,2\\\r", "a,\"b", "a,b\\", "\"a;b\",c", "1,\"2\n3\"", "a\\\n,b", "\"@Rect(1 2 3 4)\"",
        "@ByteArray(a\\tb)", "\"@Size(1 2)\";c", ",", "\"\",\"\\\"\"", "\"x\\x4\",1", "\"\\x41\"\"B\",@@C"};
    for (const QByteArray& value : values) {
        for (const QByteArray& file : {"k=" + value + after, "next=kept\nk=" + value}) {
            QBuffer again;
            again.open(QIODevice::WriteOnly);
            ASSERT_TRUE(writeSettingsFile(again, read(file)));
            const QSettings qtBefore(fileWith(file), QSettings::IniFormat);
            const QSettings qtAfter(fileWith(again.data()), QSettings::IniFormat);
            const std::string both = file.toStdString() + " written back as " + again.data().toStdString();
            EXPECT_EQ(qtAfter.allKeys(), qtBefore.allKeys()) << both;
            EXPECT_EQ(qtAfter.value("k"), qtBefore.value("k")) << both;
            EXPECT_EQ(qtAfter.value("next"), qtBefore.value("next")) << both;
            EXPECT_EQ(read(file).value("k").typeId(), QMetaType::QByteArray) << both;
        }
    }
}

}  // namespace

// A huge file where the settings should be (3 GB, sparse): neither read into
// memory nor replaced by a save.
TEST_F(SettingsFile, AFileFarPastAnySettingsIsNeitherReadNorReplaced) {
    const QString path = fileWith("[General]\npacketSize=64\n");
    QFile f(path);
    ASSERT_TRUE(f.resize(qint64{3} << 30));
    QSettings::SettingsMap map;
    EXPECT_FALSE(loadSettingsFile(path, map));
    EXPECT_TRUE(map.isEmpty());
    EXPECT_FALSE(saveSettingsFile(path, {{"packetSize", 128}}));
    EXPECT_EQ(QFileInfo(path).size(), qint64{3} << 30);
    // Just past the limit too; at it, a file still reads.
    ASSERT_TRUE(f.resize(kMaxSettingsFile + 1));
    EXPECT_FALSE(loadSettingsFile(path, map));
    ASSERT_TRUE(f.resize(kMaxSettingsFile));
    EXPECT_TRUE(loadSettingsFile(path, map));
    EXPECT_EQ(map.value("packetSize").toString(), "64");
}
