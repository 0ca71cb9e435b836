// Folder and extension of a file name, on both platforms, and the name a save
// writes under.

#include <gtest/gtest.h>

#include "files/FileNames.h"

namespace {

using enum PathStyle;

// One file name read in one path style, with the folder and extension expected of it.
struct NameCase {
    PathStyle style;
    const char* name;
    const char* folder;
    const char* extension;
};

// The folder drops the last separator unless it is a root: C:\, /, or the two backslashes. The
// extension runs from the last dot after the last separator, case kept, and a lone dot counts. A
// dot in a folder name is no extension.
const NameCase kNames[] = {
    {Windows, "C:\\Data\\dump.syx", "C:\\Data", ".syx"},
    {Windows, "C:\\dump.syx", "C:\\", ".syx"},
    {Windows, "C:dump.syx", "C:", ".syx"},
    {Windows, "C:\\Data\\dump.Syx", "C:\\Data", ".Syx"},
    {Windows, "C:\\my.data\\dump", "C:\\my.data", ""},
    {Windows, "C:\\Data\\dump.", "C:\\Data", "."},
    {Windows, "\\\\server\\share\\dump.mid", "\\\\server\\share", ".mid"},
    {Windows, "\\\\dump.syx", "\\\\", ".syx"},
    {Windows, "\\dump.syx", "", ".syx"},
    {Windows, "dump.syx", "", ".syx"},
    {Windows, "dump", "", ""},
    {Windows, "C:\\a.b\\c.d.e", "C:\\a.b", ".e"},
    {Windows, "C:\\x/dump.syx", "C:\\", ".syx"},  // '/' is no separator there
    {Posix, "/home/ala/dump.syx", "/home/ala", ".syx"},
    {Posix, "/dump.syx", "/", ".syx"},
    {Posix, "/home/ala/my.data/dump", "/home/ala/my.data", ""},
    {Posix, "/home/ala/dump.MID", "/home/ala", ".MID"},
    {Posix, "/home/ala/dump.", "/home/ala", "."},
    {Posix, "relative/dump.syx", "relative", ".syx"},
    {Posix, "dump", "", ""},
    {Posix, "/home/ala/C:\\x.syx", "/home/ala", ".syx"},  // backslash and colon are plain characters here
    {Posix, "/home/ala/zażółć.syx", "/home/ala", ".syx"},
};

TEST(FileNames, FolderAndExtension) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        // \dump.syx gives an empty folder, not the backslash.
        EXPECT_EQ(folderOf(c.name, c.style), c.folder);
        EXPECT_EQ(extensionOf(c.name, c.style), c.extension);
    }
}

// A name as typed in a save dialog, the filter entry chosen, and the name and format expected.
struct SaveCase {
    PathStyle style;
    const char* typed;
    int filterIndex;
    const char* fileName;
    bool midi;
};

// Entry 1 adds .syx and entry 2 .mid, while 0 and 3 add nothing. Any typed extension is kept
// whatever the entry. midi is set only when the final extension is .mid in any case, so .midi and
// .syx stay sysex.
const SaveCase kSaves[] = {
    {Posix, "/d/dump", 1, "/d/dump.syx", false},
    {Posix, "/d/dump", 2, "/d/dump.mid", true},
    {Posix, "/d/dump", 3, "/d/dump", false},
    {Posix, "/d/dump", 0, "/d/dump", false},
    {Posix, "/d/dump.MID", 1, "/d/dump.MID", true},
    {Posix, "/d/dump.Mid", 3, "/d/dump.Mid", true},
    {Posix, "/d/dump.syx", 2, "/d/dump.syx", false},
    {Posix, "/d/dump.txt", 2, "/d/dump.txt", false},
    {Posix, "/d/dump.midi", 2, "/d/dump.midi", false},
    {Posix, "/d/dump.", 2, "/d/dump.", false},
    {Posix, "/d/my.data/dump", 2, "/d/my.data/dump.mid", true},
    {Windows, "C:\\my.data\\dump", 2, "C:\\my.data\\dump.mid", true},
    {Windows, "C:\\my.data\\dump", 1, "C:\\my.data\\dump.syx", false},
};

TEST(FileNames, SaveTarget) {
    for (const SaveCase& c : kSaves) {
        SCOPED_TRACE(std::string(c.typed) + " entry " + std::to_string(c.filterIndex));
        // The dot in my.data is not taken for an extension, so entry 2 still appends .mid.
        const SaveTarget t = saveTarget(c.typed, c.filterIndex, c.style);
        EXPECT_EQ(t.fileName, c.fileName);
        EXPECT_EQ(t.midi, c.midi);
    }
}

}  // namespace
