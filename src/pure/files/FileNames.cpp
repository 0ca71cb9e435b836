#include "files/FileNames.h"

namespace {

bool isSeparator(char c, PathStyle style) {
    if (style == PathStyle::Windows) return c == '\\' || c == ':';
    return c == '/';
}

std::string::size_type lastSeparator(const std::string& name, PathStyle style) {
    for (auto i = name.size(); i-- > 0;)
        if (isSeparator(name[i], style)) return i;
    return std::string::npos;
}

// Lower case for the comparison with ".mid": only ASCII letters can make it
// equal, so the other characters are left as they are.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string folderOf(const std::string& name, PathStyle style) {
    const auto last = lastSeparator(name, style);
    if (last == std::string::npos) return {};
    std::string dir = name.substr(0, last + 1);
    const char sep = style == PathStyle::Windows ? '\\' : '/';
    if (dir.back() != sep) return dir;  // "C:" stays as it is
    // The separator after a drive ("C:\"), after another one, or of the root stays.
    const bool keep = style == PathStyle::Windows ? dir.size() >= 2 && (dir[dir.size() - 2] == ':' || dir[dir.size() - 2] == '\\')
                                                  : dir.size() == 1 || dir[dir.size() - 2] == '/';
    if (!keep) dir.pop_back();
    return dir;
}

std::string extensionOf(const std::string& name, PathStyle style) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    const auto last = lastSeparator(name, style);
    if (last != std::string::npos && last > dot) return {};
    return name.substr(dot);
}

std::string extensionForFilter(int filterIndex) {
    switch (filterIndex) {
    case kSaveSysEx: return ".syx";
    case kSaveMidiFile: return ".mid";
    default: return {};
    }
}

SaveTarget saveTarget(const std::string& typed, int filterIndex, PathStyle style) {
    std::string ext = lowerAscii(extensionOf(typed, style));
    std::string fileName = typed;
    if (ext.empty()) {
        ext = extensionForFilter(filterIndex);
        fileName += ext;
    }
    return {fileName, ext == ".mid"};
}
