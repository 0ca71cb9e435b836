#pragma once
// The file a command-line recording goes to, made before the port opens: a
// target that cannot be written is known before anything is recorded, and a
// take whose final write fails is kept elsewhere instead of lost. Names are
// the bytes the system takes.

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of it, through interruptions; false with errno set.
bool writeWhole(int fd, const uint8_t* data, size_t size);

class TakeFile {
public:
    TakeFile() = default;
    TakeFile(const TakeFile&) = delete;
    TakeFile& operator=(const TakeFile&) = delete;
    ~TakeFile();  // removes a temporary file neither finished nor kept

    // Makes a temporary file beside `target`. false, with the reason in
    // error(), when the target is no plain file or its folder takes no file.
    bool create(const std::string& target);
    // Writes the whole take to the temporary file and puts it in the target's
    // place. On failure error() says why and kept() names where the take is now:
    // the finished temporary file, or a file in the temporary folder; empty
    // when it could be kept nowhere.
    bool commit(const uint8_t* data, size_t size);
    // Drops the temporary file; the target stays as it was.
    void discard();

    const std::string& error() const { return error_; }
    const std::string& kept() const { return kept_; }

    // Writes the take to a new file in the temporary folder ($TMPDIR, else
    // /tmp), named with `extension`; its name, or empty when that failed too.
    static std::string keepInTemporaryFolder(const uint8_t* data, size_t size, const std::string& extension);

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::string error_;
    std::string kept_;
};
