#pragma once
// The per-user settings file off Windows, in the ini form QSettings writes,
// read and written by us: a hand-edited file is outside input, and Qt's own
// reader decodes "@Variant(...)" values as binary streams that can ask for
// gigabytes. Our reader follows Qt's ini grammar exactly, so every text reads
// as Qt reads it; a value that Qt would decode into another type (a list, a
// byte array, an "@Variant") is kept raw (a QByteArray), so it fails the
// settings' type checks. The writer keeps to a small form whose every line
// reads back by itself: escaped keys, texts in quotes with every character
// that could end a line escaped, raw values as they were only when their bytes
// cannot reach past their line, else their strings in quotes, which Qt reads
// as the same list or typed value.

#include <QSettings>

// A settings file is a few hundred bytes; one past this is no settings file of
// ours and is neither read (false) nor replaced.
constexpr qint64 kMaxSettingsFile = 1 << 20;

bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map);
bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map);

// The file at path, read from disk every time. Only a regular file is read
// (also through a symbolic link); false when there is none.
bool loadSettingsFile(const QString& path, QSettings::SettingsMap& map);
// Replaces the regular file at path (through a symbolic link, the file it
// points at) or creates it with its folder. Anything else at path, such as a
// pipe or a device, or a file past kMaxSettingsFile, is left alone and nothing
// is written.
bool saveSettingsFile(const QString& path, const QSettings::SettingsMap& map);
