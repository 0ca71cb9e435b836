// The settings store seen from the main window: what a start loads, what a close
// writes, and what bad or unwritable stores do, each test in a settings folder of its own.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

#include "core/SettingsFile.h"
#include "support/WindowTest.h"

namespace {

using Field = int32_t ProgramState::*;

// One stored number: its key in the store, the state member it loads into, and the value it has
// when nothing is stored.
struct NumberField {
    const char* name;
    Field field;
    int32_t defaultValue;
};

// The nine numbers that the first close writes; expectNumbers checks every entry of this table.
const NumberField kNumbers[] = {
    {"numBuffers", &ProgramState::numBuffers, 64},
    {"BufferSize", &ProgramState::BufferSize, 256},
    {"selectedMidiIn", &ProgramState::selectedMidiIn, 1},
    {"selectedMidiOut", &ProgramState::selectedMidiOut, 1},
    {"packetDelay", &ProgramState::packetDelay, 50},
    {"packetSize", &ProgramState::packetSize, 128},
    {"f7_delay", &ProgramState::f7_delay, 10},
    {"recAtom", &ProgramState::recAtom, 500},
    {"playAtom", &ProgramState::playAtom, 500},
};

class SettingsTest : public WindowTest {
protected:
    // Saves the process's XDG_CONFIG_HOME for TearDown, then points it at a fresh folder inside
    // the temporary dir, so that no test reads or writes the user's own store.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(config.isValid());
        processConfigHome = qgetenv("XDG_CONFIG_HOME");
        newConfigHome();
    }
    void TearDown() override {
        // Restored only after the base TearDown, so everything done there still sees the test's
        // folder.
        WindowTest::TearDown();
        qputenv("XDG_CONFIG_HOME", processConfigHome);
    }

    // QSettings keeps what it read of a file while its size and time stamp stay the
    // same, so a table that rewrites the store takes a fresh folder for every row.
    void newConfigHome() {
        // mkpath also creates missing parents; the numbers home1, home2 and so on never repeat
        // within one test.
        home = config.path() + QString("/home%1").arg(++homes);
        ASSERT_TRUE(QDir().mkpath(home));
        qputenv("XDG_CONFIG_HOME", home.toUtf8());
    }
    QString folder() const { return home + "/Parvolin"; }
    QString storeFile() const { return folder() + "/Parvolin.conf"; }

    // Truncates, so each row replaces all earlier content; the size check catches a short write.
    void writeStore(const QByteArray& content) {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(storeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }
    QByteArray storeBytes() const {
        QFile f(storeFile());
        // A missing or unreadable store reads as empty bytes, not as a failure.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList storeLines() const {
        // Lines are sorted and empty ones dropped, so the comparison ignores the order in which
        // keys were written.
        QStringList lines = QString::fromUtf8(storeBytes()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    // What Qt's own reader finds under `key`, read afresh from the disk: from a
    // copy under a new name, as QSettings would serve what it read of a path before.
    QVariant storedValue(const QString& key) {
        // Copy failure is only an EXPECT: the read then goes on and gives an invalid value, which
        // fails the caller's comparison.
        const QString copy = config.path() + QString("/copy%1.conf").arg(++copies);
        EXPECT_TRUE(QFile::copy(storeFile(), copy));
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

    // Every numeric field at its start value, but `changed` at `value`.
    void expectNumbers(Field changed = nullptr, int32_t value = 0) {
        // changed defaults to nullptr, which matches no entry, so every field is checked against
        // its default.
        for (const NumberField& n : kNumbers) {
            SCOPED_TRACE(n.name);
            EXPECT_EQ(w->state.*n.field, n.field == changed ? value : n.defaultValue);
        }
    }
    // An empty LastDir goes with empty starting folders for both dialogs.
    void expectNoFolder() {
        EXPECT_EQ(w->state.LastDir, "");
        EXPECT_EQ(w->SaveDialog1.InitialDir, "");
        EXPECT_EQ(w->OpenDialog1.InitialDir, "");
    }

    QTemporaryDir config;
    QString home;
    int homes = 0;
    int copies = 0;
    QByteArray processConfigHome;
};

TEST_F(SettingsTest, FirstRunStartsOnDefaultsAndTheFirstCloseWritesTheNineNumbers) {
    // No MIDI device at all: the ports still start at 1, as nothing stored is compared.
    makeWindow();
    expectNumbers();
    expectNoFolder();
    EXPECT_FALSE(QFileInfo::exists(folder())) << "loading must not create the store";

    EXPECT_TRUE(w->close());
    // '[' sorts after uppercase and before lowercase letters, so the [General] header falls
    // between BufferSize and f7_delay.
    EXPECT_EQ(storeLines(), QStringList({"BufferSize=256", "[General]", "f7_delay=10", "numBuffers=64",
                                         "packetDelay=50", "packetSize=128", "playAtom=500", "recAtom=500",
                                         "selectedMidiIn=1", "selectedMidiOut=1"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsTest, StoredNumbersAreClampedOnLoading) {
    // Two devices of each kind, so port 2 is valid and port 3 is not.
    addIn("In A");
    addIn("In B");
    addOut("Out A");
    addOut("Out B");
    // The rows fix the ranges: numBuffers 2..256, BufferSize 64..2048, packetDelay 1..2000,
    // packetSize 4..8192, f7_delay 0..2000, both atoms 1..10000. A port outside 0..2 loads as 0,
    // not a bound, and for numBuffers -5 loads 256, not 2.
    struct Case {
        Field field;
        const char* stored;
        int32_t loaded;
    } cases[] = {
        {&ProgramState::numBuffers, "0", 2},
        {&ProgramState::numBuffers, "1", 2},
        {&ProgramState::numBuffers, "1000", 256},
        {&ProgramState::numBuffers, "4294967295", 256},
        {&ProgramState::numBuffers, "-5", 256},
        {&ProgramState::numBuffers, "100", 100},
        {&ProgramState::BufferSize, "10", 64},
        {&ProgramState::BufferSize, "4294967295", 2048},
        {&ProgramState::BufferSize, "2048", 2048},
        {&ProgramState::selectedMidiIn, "3", 0},
        {&ProgramState::selectedMidiIn, "2", 2},
        {&ProgramState::selectedMidiIn, "-1", 0},
        {&ProgramState::selectedMidiIn, "4294967295", 0},
        {&ProgramState::selectedMidiOut, "3", 0},
        {&ProgramState::selectedMidiOut, "2", 2},
        {&ProgramState::selectedMidiOut, "-7", 0},
        {&ProgramState::packetDelay, "0", 1},
        {&ProgramState::packetDelay, "5000", 2000},
        {&ProgramState::packetDelay, "-20", 1},
        {&ProgramState::packetSize, "2", 4},
        {&ProgramState::packetSize, "10000", 8192},
        {&ProgramState::packetSize, "-1", 4},
        {&ProgramState::packetSize, "2147483648", 4},
        {&ProgramState::f7_delay, "3000", 2000},
        {&ProgramState::f7_delay, "-1", 0},
        {&ProgramState::f7_delay, "0", 0},
        {&ProgramState::recAtom, "0", 1},
        {&ProgramState::recAtom, "20000", 10000},
        {&ProgramState::recAtom, "7", 7},
        {&ProgramState::playAtom, "0", 1},
        {&ProgramState::playAtom, "20000", 10000},
        {&ProgramState::playAtom, "4294967295", 1},
    };
    for (const Case& c : cases) {
        const char* name = "";
        // The rows name only a member pointer, so the key is found from the table.
        for (const NumberField& n : kNumbers)
            if (n.field == c.field) name = n.name;
        SCOPED_TRACE(testing::Message() << name << "=" << c.stored);
        // A fresh folder per row, for the reason given at newConfigHome.
        newConfigHome();
        writeStore(QByteArray("[General]\n") + name + "=" + c.stored + "\n");
        makeWindow();
        expectNumbers(c.field, c.loaded);
        destroyWindow();
    }
}

TEST_F(SettingsTest, UnreadableValuesLeaveTheirFieldAndTheProgramStarts) {
    addIn("In A");
    addOut("Out A");
    // 2048 characters, one more than the longest folder that survives a restart in the test below.
    const QByteArray tooLong = "/" + QByteArray(2047, 'a');
    // Each line is unreadable for its field: empty, not a number, trailing text, a fraction, out
    // of 32-bit range, a list, hex, typed @ forms, an open quote. Every one must leave all numbers
    // at their defaults and no folder.
    const char* lines[] = {
        "numBuffers=",
        "numBuffers=abc",
        "BufferSize=12abc",
        "packetDelay=1.5",
        "packetSize=4294967296",
        "f7_delay=-2147483649",
        "recAtom=99999999999999999999",
        "playAtom=1,2",
        "selectedMidiIn=0x1",
        "selectedMidiOut=@ByteArray(1)",
        "numBuffers=@Variant(garbage)",
        "numBuffers=@Variant(\\0\\0\\0\\x4\\0\\0\\0\\x1\\0\\0\\0\\0)",  // 2^32 as a 64-bit integer
        // Typed values are never decoded: a list header asking for 151 million
        // entries must not make the program allocate gigabytes at start-up.
        "numBuffers=@Variant(\\0\\0\\0\\t\\t\\t\\t\\t\\x2\\0\\0\\0\\x10)",
        "numBuffers=@Variant(\\0\\0\\0\\x2\\xff\\xff\\xff\\xff)",
        "packetSize=\"16",
        "LastDir=/home/ja/a, b",
        "LastDir=@ByteArray(/home/ja)",
        "LastDir=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x10)",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        newConfigHome();
        writeStore(QByteArray("[General]\n") + line + "\n");
        makeWindow();
        expectNumbers();
        expectNoFolder();
        destroyWindow();
    }
    SCOPED_TRACE("overlong folder");
    newConfigHome();
    writeStore("[General]\nLastDir=" + tooLong + "\n");
    makeWindow();
    expectNoFolder();
    destroyWindow();

    SCOPED_TRACE("junk around good values");
    newConfigHome();
    // Stray text, a binary line and a broken header come before a good section; the length 5 keeps
    // the zero byte in the array. numBuffers=100 is still taken and the bad BufferSize keeps its
    // default.
    writeStore("junk\n" + QByteArray("\xff\xfe\0\x01\n", 5) + "[General\n[General]\nnumBuffers=100\nBufferSize=x\n");
    makeWindow();
    expectNumbers(&ProgramState::numBuffers, 100);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsTest, SettingsAndFolderSurviveARestart) {
    addIn("In A");
    addIn("In B");
    addOut("Out A");
    addOut("Out B");
    QString longest = "/";
    // 2047 characters in all, each two bytes in UTF-8, so the limit counts characters here, not
    // bytes.
    for (int i = 0; i < 2046; ++i) longest += QString::fromUtf8("ą");
    // Commas, quotes, spaces at either end, a leading @, ini special characters, backslashes and a
    // tab: each must come back unchanged.
    const QString folders[] = {
        "/home/ja/Nagrania MIDI",
        "/home/ja/a,b, c",
        QString::fromUtf8("/home/ja/Zażółć gęślą jaźń ĄĘŁŃÓŚŹŻ"),
        "/home/ja/\"cytat\" i 'apostrof'",
        " /spacja na początku",
        "/spacja na końcu ",
        "@/zaczyna się od małpy",
        "/a;b=c#d[e]",
        "C:\\Dane\\SysEx",
        "/tab\tw nazwie",
        longest,
    };
    // Values inside every range but off the defaults, including bounds: 0 for the out port and
    // f7_delay, 4 for packetSize, 10000 for playAtom.
    const std::pair<Field, int32_t> chosen[] = {
        {&ProgramState::numBuffers, 100}, {&ProgramState::BufferSize, 1024}, {&ProgramState::selectedMidiIn, 2},
        {&ProgramState::selectedMidiOut, 0}, {&ProgramState::packetDelay, 7}, {&ProgramState::packetSize, 4},
        {&ProgramState::f7_delay, 0},       {&ProgramState::recAtom, 7},      {&ProgramState::playAtom, 10000},
    };
    for (const QString& dir : folders) {
        SCOPED_TRACE(dir.toStdString());
        makeWindow();
        for (auto [field, value] : chosen) w->state.*field = value;
        w->state.LastDir = dir.toStdString();
        EXPECT_TRUE(w->close());
        EXPECT_EQ(storedValue("LastDir"), QVariant(dir)) << "stored as one text";

        destroyWindow();
        makeWindow();
        for (auto [field, value] : chosen) EXPECT_EQ(w->state.*field, value);
        EXPECT_EQ(QString::fromStdString(w->state.LastDir), dir);
        // The loaded folder becomes the starting folder of both dialogs.
        EXPECT_EQ(w->SaveDialog1.InitialDir, dir);
        EXPECT_EQ(w->OpenDialog1.InitialDir, dir);
        destroyWindow();
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsTest, EmptyFolderLeavesTheStoredOneInPlace) {
    writeStore("[General]\nLastDir=/stored/folder\nnumBuffers=100\n");
    makeWindow();
    EXPECT_EQ(w->state.LastDir, "/stored/folder");
    // An emptied LastDir is not written over the stored one, while the changed number is.
    w->state.LastDir.clear();
    w->state.numBuffers = 200;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(storedValue("LastDir"), QVariant("/stored/folder"));
    // Values come back as text, as they are read from a plain ini file.
    EXPECT_EQ(storedValue("numBuffers"), QVariant("200"));
}

TEST_F(SettingsTest, ConfigFolderThatCannotBeCreatedIsLeftAlone) {
    // A file where the settings folder belongs stops every write, whatever the user's rights.
    {
        // A plain file at the path the settings folder needs; it is closed at the end of the
        // block.
        QFile blocker(folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    makeWindow();
    expectNumbers();
    w->state.numBuffers = 100;
    w->state.LastDir = "/home/ja";
    EXPECT_TRUE(w->close());
    // A second, direct save must fail just as quietly.
    w->saveSettings();
    settle();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QFileInfo(folder()).isFile());
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), "not a folder");
    // Only the blocker is in home: no other folder or temporary file was left.
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Parvolin"});
}

// Only a regular file is the store. A pipe or a device, also behind a link,
// is neither read nor written and never waited on; a link to a regular file
// stays a link, and the file it points at takes the values.
TEST_F(SettingsTest, StoreThatIsNotARegularFileIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make;
    };
    const Case cases[] = {
        {"pipe", [](const QString& p) { return mkfifo(QFile::encodeName(p), 0600) == 0; }},
        {"link to a pipe",
         [this](const QString& p) {
             // The pipe lies beside the folder, so only the link is at the store path.
             return mkfifo(QFile::encodeName(home + "/pipe"), 0600) == 0 && QFile::link(home + "/pipe", p);
         }},
        {"link to a device",
         [this](const QString& p) {
             // A null device of the test's own, so that nothing of the system's is at stake.
             return mknod(QFile::encodeName(home + "/null"), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    QFile::link(home + "/null", p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newConfigHome();
        ASSERT_TRUE(QDir().mkpath(folder()));
        if (!c.make(storeFile())) {
            ASSERT_NE(geteuid(), 0u) << "only creating a device may fail, and only for a user who is not root";
            continue;
        }
        // lstat reads the entry itself, not the target of a link, so mode and inode show whether
        // the path was replaced.
        struct stat before {};
        ASSERT_EQ(lstat(QFile::encodeName(storeFile()), &before), 0);
        const QString linkTarget = QFileInfo(storeFile()).symLinkTarget();

        makeWindow();
        expectNumbers();
        w->state.numBuffers = 100;
        w->state.LastDir = "/home/ja";
        EXPECT_TRUE(w->close());
        destroyWindow();

        struct stat after {};
        ASSERT_EQ(lstat(QFile::encodeName(storeFile()), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(QFileInfo(storeFile()).symLinkTarget(), linkTarget);
        // isFile follows the link, so false means the store still does not resolve to a regular
        // file.
        EXPECT_FALSE(QFileInfo(storeFile()).isFile());
        // QDir::System also lists pipes, devices and broken links, so any extra or leftover entry
        // would show.
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"Parvolin.conf"});
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsTest, LinkToARegularFileStaysALink) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString real = home + "/real.conf";
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A key the program does not use; it must survive the rewrite.
        f.write("[General]\nnumBuffers=100\nkept=yes\n");
    }
    ASSERT_TRUE(QFile::link(real, storeFile()));
    makeWindow();
    EXPECT_EQ(w->state.numBuffers, 100);
    w->state.packetDelay = 7;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(QFileInfo(storeFile()).symLinkTarget(), real);
    QSettings::SettingsMap map;
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(readSettingsFile(f, map));
    EXPECT_EQ(map.value("numBuffers"), QVariant("100"));
    EXPECT_EQ(map.value("packetDelay"), QVariant("7"));
    EXPECT_EQ(map.value("kept"), QVariant("yes"));
}

// Makes a folder read-only for the life of the guard: by its mode, and for a
// user whom modes do not stop (root) by the immutable flag, when the file system has one.
class ReadOnlyFolder {
public:
    // Write bits are dropped for everyone. Only if a probe file can still be created does it try
    // the immutable flag, and immutable_ records success so that the destructor clears only a flag
    // it set.
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::ExeOther);
        if (!canCreateIn(path_)) return;
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // The flag is cleared first, since an immutable folder refuses a mode change too; then the
    // owner gets write back so the temporary dir can be removed.
    ~ReadOnlyFolder() {
        if (immutable_) {
            int flags = 0;
            ::ioctl(fd_, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // True when no file can be created there, by whichever means.
    bool holds() const { return !canCreateIn(path_); }

private:
    // Creates and removes a probe file; any failure to open counts as not writable.
    static bool canCreateIn(const QString& dir) {
        QFile probe(dir + "/.probe");
        if (!probe.open(QIODevice::WriteOnly)) return false;
        probe.remove();
        return true;
    }
    QString path_;
    // Kept open so the destructor can clear the flag through the same descriptor.
    int fd_ = -1;
    bool immutable_ = false;
};

TEST_F(SettingsTest, ReadOnlyFolderIsReadButNeverWritten) {
    const QByteArray stored = "[General]\nLastDir=/stored\nnumBuffers=100\npacketDelay=7\n";
    writeStore(stored);
    ReadOnlyFolder guard(folder());
    // Skipped when neither the mode nor the flag stops this user.
    if (!guard.holds()) GTEST_SKIP() << "this user can write into any folder here";

    makeWindow();
    EXPECT_EQ(w->state.numBuffers, 100);
    EXPECT_EQ(w->state.packetDelay, 7);
    EXPECT_EQ(w->state.LastDir, "/stored");
    w->state.numBuffers = 200;
    w->state.LastDir = "/other";
    EXPECT_TRUE(w->close());
    settle();
    EXPECT_TRUE(boxes.empty());
    // Byte for byte the same, so the store was not rewritten, not even in another order.
    EXPECT_EQ(storeBytes().toStdString(), stored.toStdString());
    // No temporary or lock file was left in the folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Parvolin.conf"});
}

TEST_F(SettingsTest, StoreIsQtsPerUserSettingsFile) {
    // QSettings fixes its own per-user folder at first use, so compare under the process's folder.
    qputenv("XDG_CONFIG_HOME", processConfigHome);
    // On this platform NativeFormat is the ini file at
    // XDG_CONFIG_HOME/<organization>/<application>.conf.
    const QString qtFile = QSettings(QSettings::NativeFormat, QSettings::UserScope, "Parvolin", "Parvolin").fileName();
    EXPECT_EQ(qtFile, QString::fromUtf8(processConfigHome) + "/Parvolin/Parvolin.conf");
    makeWindow();
    w->state.numBuffers = 77;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(QSettings(qtFile, QSettings::NativeFormat).value("numBuffers"), QVariant("77"));
    // Removed because this test writes into the process's own config folder rather than a
    // temporary one.
    QFile::remove(qtFile);
}

}  // namespace
