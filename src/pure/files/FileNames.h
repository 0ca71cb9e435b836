#pragma once
// Folder and extension of a file name, as the save and open commands use them.
// Names are UTF-8; the separators are ASCII, so byte searches are safe.

#include <string>

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The name up to its last separator, without that separator unless it marks a
// root: "C:\Data\x" -> "C:\Data", "C:\x" -> "C:\", "/x" -> "/"; "" without one.
std::string folderOf(const std::string& name, PathStyle style = kNativePathStyle);

// From the last dot to the end, dot included, when no separator follows it.
std::string extensionOf(const std::string& name, PathStyle style = kNativePathStyle);

// The entries of the recording's save dialog, in its order, numbered from 1 as
// the dialog's filter index counts them.
enum SaveFilter : int { kSaveSysEx = 1, kSaveMidiFile = 2, kSaveAnyFile = 3 };

// The extension a filter entry of the save dialog gives a name typed without one.
std::string extensionForFilter(int filterIndex);

struct SaveTarget {
    std::string fileName;  // as typed, completed by the filter entry
    bool midi;             // written through the MIDI file export
};

// A typed ".mid" in any letter case exports under the name as typed; a name
// without extension takes the selected entry's; anything else is written raw.
SaveTarget saveTarget(const std::string& typed, int filterIndex, PathStyle style = kNativePathStyle);
