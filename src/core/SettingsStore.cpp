// One key of the current user, HKEY_CURRENT_USER\Software\Parvolin on Windows,
// $XDG_CONFIG_HOME/Parvolin/Parvolin.conf elsewhere.

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <limits>

#include "core/SettingsFile.h"
#include "core/SettingsRules.h"
#include "core/SettingsStore.h"

namespace {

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

bool settings::load(ProgramState& s) {
    if (!storeExists()) return false;
    const QSettings store(storeLocation(), storeFormat());

    StoredNumbers stored;
    for (const Setting& e : kSettings) stored.*e.stored = readNumber(store, e.name);
    setNumbers(s, applyStored(numbersOf(s), stored, s.numMidiIn, s.numMidiOut));

    const auto folder = readFolder(store);
    if (folder) s.LastDir = *folder;
    return folder.has_value();
}

void settings::save(const ProgramState& s) {
    QSettings store(storeLocation(), storeFormat());
    // An empty folder is not written, so one stored earlier stays.
    if (!s.LastDir.empty()) store.setValue(QStringLiteral("LastDir"), QString::fromStdString(s.LastDir));
    for (const Setting& e : kSettings) store.setValue(QLatin1String(e.name), static_cast<int>(s.*e.value));
    // A store that cannot be written keeps what it had; the program goes on.
    store.sync();
}
