// The settings store: one key of the current user, HKEY_CURRENT_USER\Software\Parvolin
// on Windows, $XDG_CONFIG_HOME/Parvolin/Parvolin.conf elsewhere. Nothing here is
// ever reported to the user: a store that cannot be read or written leaves the
// settings as they are.

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <limits>

#include "core/SettingsFile.h"
#include "core/SettingsRules.h"
#include "ui/Unit1.h"

namespace {

struct NumberValue {
    const char* name;
    int32_t settings::Numbers::*number;
    std::optional<uint32_t> settings::StoredNumbers::*stored;
};

#define PARVOLIN_NUMBER(n) NumberValue{#n, &settings::Numbers::n, &settings::StoredNumbers::n}

// In the order they are written; loading reads f7_delay before the two scales.
constexpr NumberValue kSaveOrder[] = {
    PARVOLIN_NUMBER(numBuffers),      PARVOLIN_NUMBER(BufferSize),  PARVOLIN_NUMBER(selectedMidiIn),
    PARVOLIN_NUMBER(selectedMidiOut), PARVOLIN_NUMBER(packetDelay), PARVOLIN_NUMBER(packetSize),
    PARVOLIN_NUMBER(recAtom),         PARVOLIN_NUMBER(playAtom),    PARVOLIN_NUMBER(f7_delay),
};
constexpr NumberValue kLoadOrder[] = {
    PARVOLIN_NUMBER(numBuffers),      PARVOLIN_NUMBER(BufferSize),  PARVOLIN_NUMBER(selectedMidiIn),
    PARVOLIN_NUMBER(selectedMidiOut), PARVOLIN_NUMBER(packetDelay), PARVOLIN_NUMBER(packetSize),
    PARVOLIN_NUMBER(f7_delay),        PARVOLIN_NUMBER(recAtom),     PARVOLIN_NUMBER(playAtom),
};

#undef PARVOLIN_NUMBER

#ifdef _WIN32
// Integers go in as REG_DWORD, texts as REG_SZ.
QString storeLocation() { return QStringLiteral("HKEY_CURRENT_USER\\Software\\Parvolin"); }

// Reading through QSettings would create the key; loading must never create anything.
QSettings::Format storeFormat() { return QSettings::NativeFormat; }

bool storeExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Parvolin", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
#else
// Follows XDG_CONFIG_HOME at every call, as QSettings' own per-user path does at its first use.
QString storeLocation() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Parvolin/Parvolin.conf");
}

bool storeExists() { return QFileInfo(storeLocation()).isFile(); }

QSettings::Format storeFormat() { return settingsFileFormat(); }
#endif

settings::Numbers numbersOf(const ProgramState& s) {
    return {s.numBuffers, s.BufferSize, s.selectedMidiIn, s.selectedMidiOut, s.packetDelay,
            s.packetSize, s.f7_delay,   s.recAtom,        s.playAtom};
}

// Text holding a whole number, or an integer typed value (the registry's
// REG_DWORD and REG_QWORD); lists, byte arrays and the like do not count.
std::optional<uint32_t> readNumber(const QSettings& store, const char* name) {
    const QVariant v = store.value(QLatin1String(name));
    switch (v.typeId()) {
    case QMetaType::QString:
        return settings::parseStoredNumber(v.toString().toStdString());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return settings::patternOf(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
        return static_cast<uint32_t>(u);
    }
    default:
        return std::nullopt;
    }
}

// Only a single text is a folder: a list (an unquoted comma in the file), a
// number typed value or a byte array leaves the folder as it was.
std::optional<std::string> readFolder(const QSettings& store) {
    const QVariant v = store.value(QStringLiteral("LastDir"));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return settings::storedFolder(v.toString().toStdString());
}

}  // namespace

void TForm1::loadSettings() {
    if (!storeExists()) return;
    const QSettings store(storeLocation(), storeFormat());

    settings::StoredNumbers stored;
    for (const NumberValue& v : kLoadOrder) stored.*v.stored = readNumber(store, v.name);
    const settings::Numbers n = settings::applyStored(numbersOf(*this), stored, numMidiIn, numMidiOut);
    numBuffers = n.numBuffers;
    BufferSize = n.BufferSize;
    selectedMidiIn = n.selectedMidiIn;
    selectedMidiOut = n.selectedMidiOut;
    packetDelay = n.packetDelay;
    packetSize = n.packetSize;
    f7_delay = n.f7_delay;
    recAtom = n.recAtom;
    playAtom = n.playAtom;

    if (const auto folder = readFolder(store)) {
        LastDir = *folder;
        SaveDialog1.InitialDir = QString::fromStdString(LastDir);
        OpenDialog1.InitialDir = QString::fromStdString(LastDir);
    }
}

void TForm1::saveSettings() {
    QSettings store(storeLocation(), storeFormat());
    // An empty folder is not written, so one stored earlier stays.
    if (!LastDir.empty()) store.setValue(QStringLiteral("LastDir"), QString::fromStdString(LastDir));
    const settings::Numbers n = numbersOf(*this);
    for (const NumberValue& v : kSaveOrder) store.setValue(QLatin1String(v.name), static_cast<int>(n.*v.number));
    // A store that cannot be written keeps what it had; the program goes on.
    store.sync();
}
