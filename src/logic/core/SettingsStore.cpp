// One key of the current user, HKEY_CURRENT_USER\Software\Parvolin on Windows,
// $XDG_CONFIG_HOME/Parvolin/Parvolin.conf elsewhere.

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <limits>

#include "core/PortChoice.h"
#ifndef _WIN32
#include "core/SettingsFile.h"
#endif
#include "core/SettingsFields.h"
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
#endif

// Text holding a whole number, or an integer typed value (the registry's
// REG_DWORD and REG_QWORD); lists, byte arrays and the like do not count.
std::optional<uint32_t> readNumber(const QVariant& v) {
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
std::optional<std::string> readFolder(const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return settings::storedFolder(v.toString().toStdString());
}

// The whole device names of the chosen ports, stored beside their numbers. A
// JACK port name is at most 320 bytes; a much longer text names no device and
// is left out.
constexpr qsizetype kMaxStoredPortName = 1024;
constexpr const char* kInName = "selectedMidiInName";
constexpr const char* kOutName = "selectedMidiOutName";

void readPortName(const QVariant& v, std::string& name) {
    if (v.typeId() != QMetaType::QString) return;
    const QByteArray utf8 = v.toString().toUtf8();
    if (utf8.size() <= kMaxStoredPortName) name = utf8.toStdString();
}

// A language the window has: anything else stored is left alone.
std::string readLanguage(const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return {};
    const QString code = v.toString();
    return code == QLatin1String("en") || code == QLatin1String("pl") ? code.toStdString() : std::string();
}

constexpr const char* kLanguage = "Language";

}  // namespace

std::string settings::storedLanguage() {
#ifdef _WIN32
    if (!storeExists()) return {};
    const QSettings store(storeLocation(), storeFormat());
    return readLanguage(store.value(QLatin1String(kLanguage)));
#else
    QSettings::SettingsMap map;
    if (!loadSettingsFile(storeLocation(), map)) return {};
    return readLanguage(map.value(QLatin1String(kLanguage)));
#endif
}

bool settings::load(ProgramState& s) {
#ifdef _WIN32
    if (!storeExists()) return false;
    const QSettings store(storeLocation(), storeFormat());
    auto value = [&store](const QString& name) { return store.value(name); };
#else
    // Read from the disk at every load; nothing is kept in memory.
    QSettings::SettingsMap map;
    if (!loadSettingsFile(storeLocation(), map)) return false;
    auto value = [&map](const QString& name) { return map.value(name); };
#endif
    StoredNumbers stored;
    for (size_t i = 0; i < kSettingCount; ++i) stored[i] = readNumber(value(QLatin1String(kSettings[i].name)));
    setNumbers(s, applyStored(numbersOf(s), stored, s.numMidiIn, s.numMidiOut));
    readPortName(value(QLatin1String(kInName)), s.selectedMidiInName);
    readPortName(value(QLatin1String(kOutName)), s.selectedMidiOutName);
    followPortNames(s);
    if (std::string language = readLanguage(value(QLatin1String(kLanguage))); !language.empty())
        s.Language = language;

    const auto folder = readFolder(value(QStringLiteral("LastDir")));
    if (folder) s.LastDir = *folder;
    return folder.has_value();
}

bool settings::save(const ProgramState& s) {
#ifdef _WIN32
    QSettings store(storeLocation(), storeFormat());
    auto setValue = [&store](const QString& name, const QVariant& v) { store.setValue(name, v); };
    auto removeValue = [&store](const QString& name) { store.remove(name); };
#else
    // Other values in the file stay as they are.
    QSettings::SettingsMap map;
    loadSettingsFile(storeLocation(), map);
    auto setValue = [&map](const QString& name, const QVariant& v) { map.insert(name, v); };
    auto removeValue = [&map](const QString& name) { map.remove(name); };
#endif
    // An empty folder is not written, so one stored earlier stays.
    if (!s.LastDir.empty()) setValue(QStringLiteral("LastDir"), QString::fromStdString(s.LastDir));
    if (!s.Language.empty()) setValue(QLatin1String(kLanguage), QString::fromStdString(s.Language));
    for (const Field& f : kFields) setValue(QLatin1String(f.name), static_cast<int>(s.*f.value));
    // No name, no key: a store without names reads as the nine numbers alone.
    for (auto [key, name] : {std::pair{kInName, &s.selectedMidiInName}, std::pair{kOutName, &s.selectedMidiOutName}}) {
        if (name->empty())
            removeValue(QLatin1String(key));
        else
            setValue(QLatin1String(key), QString::fromStdString(*name));
    }
    // A store that cannot be written keeps what it had.
#ifdef _WIN32
    store.sync();
    return store.status() == QSettings::NoError;
#else
    return saveSettingsFile(storeLocation(), map);
#endif
}
