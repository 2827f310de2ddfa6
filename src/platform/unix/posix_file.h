// The system's file calls the whole-file operations share: an open file closed
// with its scope, opening without waiting, writing every byte, cutting back,
// flushing, and the error code of an errno value.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace kodrel::fileio::posix {

// The EInOutError code of an errno value; 0 counts as an input/output error.
int CodeOf(int error);

// An open file, closed when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    // Closes the file held, keeping errno as the opening of the next one left it.
    void reset(int descriptor = -1)
    {
        const int error = errno;
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = descriptor;
        errno = error;
    }
    // Closes it now, reporting what closing reports (0 or an errno value).
    int close()
    {
        const int result = ::close(descriptor_) == 0 ? 0 : errno;
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_ = -1;
};

// Opens without ever waiting on a pipe or a device (O_NONBLOCK; the callers
// take only regular files); the descriptor, or -1 with errno set.
int OpenFile(const std::string& path, int flags, mode_t mode = 0666);

// Writes all bytes at the offset, or at the end for a file opened to append
// (offset -1). Returns 0 or an EInOutError code.
int WriteAll(int descriptor, std::string_view bytes, off_t offset);

// Cuts the file to the length. Returns 0 or an EInOutError code.
int TruncateTo(int descriptor, off_t length);

// Flushes the file to the disk. Returns 0 or an EInOutError code.
int Sync(int descriptor);

} // namespace kodrel::fileio::posix
