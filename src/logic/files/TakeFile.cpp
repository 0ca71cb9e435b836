#include "files/TakeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/FileNames.h"

namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

bool writeWhole(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// mkstemps over a name of our own: the pattern must be writable.
int makeUnique(std::string& name, int suffixLength) {
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = ::mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
    if (fd >= 0) name.assign(pattern.data());
    return fd;
}

// Where the open file now is; empty when it is no longer in any folder.
std::string pathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0 || buffer[0] != '/') return {};
    std::string path(buffer.data(), static_cast<size_t>(n));
    // The link reads "… (deleted)" for a removed file: the file itself tells.
    struct stat open {}, named {};
    if (::fstat(fd, &open) != 0 || open.st_nlink == 0) return {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != open.st_dev || named.st_ino != open.st_ino) return {};
    return path;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

TakeFile::~TakeFile() { discard(); }

bool TakeFile::create(const std::string& target) {
    discard();
    target_ = target;
    error_.clear();
    kept_.clear();
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // A link to a file is followed, as the window's save does: the file it
    // points to is replaced, the link stays.
    struct stat link {};
    if (exists && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    // Renamed over a pipe or a device node, the finished file would take its place.
    if (exists && !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? "it is a folder" : "it is no plain file";
        return false;
    }
    const auto slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = target_.substr(folder.size());
    if (base.empty()) {
        error_ = "it names a folder";
        return false;
    }
    temporary_ = folder + "." + base + ".XXXXXX";
    fd_ = makeUnique(temporary_, 0);
    if (fd_ < 0) {
        error_ = reason(errno);
        temporary_.clear();
        return false;
    }
    // As a new file would be made, or as the file it replaces was.
    ::fchmod(fd_, exists ? (st.st_mode & 07777) : (0666 & ~currentUmask()));
    return true;
}

bool TakeFile::commit(const uint8_t* data, size_t size) {
    if (fd_ < 0) return false;
    const bool written = writeWhole(fd_, data, size) && ::fsync(fd_) == 0;
    if (written) {
        // Renamed while still open: should it fail, the open file tells where
        // it now is, in a folder renamed or removed since it was made.
        const bool renamed = ::rename(temporary_.c_str(), target_.c_str()) == 0;
        const int renameError = errno;
        const std::string where = renamed ? std::string() : pathOf(fd_);
        ::close(fd_);
        fd_ = -1;
        temporary_.clear();
        if (renamed) return true;
        error_ = reason(renameError);
        // Whole, only not in its place; gone with its folder, it is written again.
        kept_ = !where.empty() ? where : keepInTemporaryFolder(data, size, extensionOf(target_));
        return false;
    }
    error_ = reason(errno);
    discard();
    kept_ = keepInTemporaryFolder(data, size, extensionOf(target_));
    return false;
}

void TakeFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::string TakeFile::keepInTemporaryFolder(const uint8_t* data, size_t size, const std::string& extension) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/parvolin-take-XXXXXX" + extension;
    const int fd = makeUnique(name, static_cast<int>(extension.size()));
    if (fd < 0) return {};
    const bool written = writeWhole(fd, data, size) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}
