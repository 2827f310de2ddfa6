// The system's file calls the whole-file operations share.
#include "platform/unix/posix_file.h"

#include "platform/errors.h"

#include <fcntl.h>

namespace kodrel::fileio::posix {

int CodeOf(int error)
{
    return EInOutError::codeFromErrno(error != 0 ? error : EIO);
}

int OpenFile(const std::string& path, int flags, mode_t mode)
{
    int descriptor = -1;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY keeps a
        // terminal from becoming the controlling one. The mode counts only when the flags hold
        // O_CREAT.
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int WriteAll(int descriptor, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        // A negative offset writes at the file's own position, which moves on by itself.
        const ssize_t written = offset < 0 ? ::write(descriptor, bytes.data(), bytes.size())
                                           : ::pwrite(descriptor, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a full disk; trying again could loop for ever.
        if (written <= 0)
            return CodeOf(written < 0 ? errno : ENOSPC);
        // After a short write only the rest remains: 4 of 10 bytes written at offset 100 leave 6
        // for offset 104.
        bytes.remove_prefix(static_cast<size_t>(written));
        if (offset >= 0)
            offset += written;
    }
    return 0;
}

int TruncateTo(int descriptor, off_t length)
{
    int result = 0;
    do {
        result = ::ftruncate(descriptor, length);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : CodeOf(errno);
}

int Sync(int descriptor)
{
    return ::fsync(descriptor) == 0 ? 0 : CodeOf(errno);
}

} // namespace kodrel::fileio::posix
