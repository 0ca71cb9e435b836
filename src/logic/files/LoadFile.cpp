#include "files/LoadFile.h"

#include <QFile>

#ifdef _WIN32
#include <QFileInfo>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef _WIN32

RawLoad loadRawFile(const QString& fileName, uint8_t* into, int32_t limit) {
    RawLoad r;
    if (!QFileInfo(fileName).isFile()) return r;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return r;
    const qint64 got = file.read(reinterpret_cast<char*>(into), limit);
    if (got < 0) return r;
    char more = 0;
    r.cut = got == limit && file.read(&more, 1) == 1;
    r.count = static_cast<int32_t>(got);
    r.ok = true;
    return r;
}

#else

namespace {

// Reads until `n` bytes or the end; -1 on a read error.
ssize_t readFully(int fd, uint8_t* into, size_t n) {
    size_t total = 0;
    while (total < n) {
        const ssize_t got = ::read(fd, into + total, n - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

}  // namespace

RawLoad loadRawFile(const QString& fileName, uint8_t* into, int32_t limit) {
    return loadRawFile(QFile::encodeName(fileName).toStdString(), into, limit);
}

RawLoad loadRawStream(int fd, uint8_t* into, int32_t limit) {
    RawLoad r;
    const ssize_t got = readFully(fd, into, static_cast<size_t>(limit));
    uint8_t more = 0;
    const ssize_t extra = got == limit ? readFully(fd, &more, 1) : 0;
    if (got < 0 || extra < 0) {
        r.error = errno;
        return r;
    }
    r.cut = extra == 1;
    r.count = static_cast<int32_t>(got);
    r.ok = true;
    return r;
}

RawLoad loadRawFile(const std::string& path, uint8_t* into, int32_t limit) {
    RawLoad r;
    // Opened without waiting, so that a pipe with no writer cannot hold us; the
    // type is then taken from what was opened, not from the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The size is not trusted: the file may grow or shrink while it is read.
        const ssize_t got = readFully(fd, into, static_cast<size_t>(limit));
        uint8_t more = 0;
        const ssize_t extra = got == limit ? readFully(fd, &more, 1) : 0;
        if (got >= 0 && extra >= 0) {
            r.cut = extra == 1;
            r.count = static_cast<int32_t>(got);
            r.ok = true;
        } else {
            r.error = errno;
        }
    }
    ::close(fd);
    return r;
}

#endif
