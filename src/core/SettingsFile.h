#pragma once
// The per-user settings file off Windows, in the ini form QSettings writes, read
// and written by us: a hand-edited file is outside input, and Qt's own reader
// decodes "@Variant(...)" values as binary streams that can ask for gigabytes.
// Here every value stays text; what is not a plain or quoted text is kept
// raw (a QByteArray), so it fails the settings' type checks and is written back
// as it was.

#include <QSettings>

QSettings::Format settingsFileFormat();

// The two halves of the format, apart for tests.
bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map);
bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map);
