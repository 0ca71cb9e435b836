#include "files/TakeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    const int writeError = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (written && closed) {
        if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            temporary_.clear();
            return true;
        }
        error_ = reason(errno);
        kept_ = temporary_;  // whole, only not in its place
        temporary_.clear();
        return false;
    }
    error_ = reason(written ? errno : writeError);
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
