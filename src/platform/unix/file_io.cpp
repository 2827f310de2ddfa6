// Whole-file reading, appending and replacing on POSIX systems, each change
// under the file's own advisory lock.
#include "platform/file_io.h"

#include "platform/errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kodrel::fileio {

namespace {

int CodeOf(int error)
{
    return EInOutError::codeFromErrno(error != 0 ? error : EIO);
}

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

// Never waits on a pipe or a device: O_NONBLOCK, and the callers take only
// regular files.
int OpenFile(const std::string& path, int flags, mode_t mode = 0666)
{
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a regular file for a change and takes its exclusive lock. A copy that
// replaced the file while we waited left us holding the old, unlinked one:
// then the name is opened anew, so that nothing goes into a file nobody sees.
int OpenLocked(const std::string& path, int flags, Descriptor& file, struct stat& info)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        file.reset(OpenFile(path, flags));
        if (!file.valid())
            return CodeOf(errno);
        if (::fstat(file.get(), &info) != 0)
            return CodeOf(errno);
        if (!S_ISREG(info.st_mode))
            return EInOutError::accessDenied;
        if (const int error = LockWholeFile(file.get(), true); error != 0)
            return CodeOf(error);
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && SameFile(named, info))
            return ::fstat(file.get(), &info) == 0 ? 0 : CodeOf(errno); // its size as it is under the lock
    }
    return CodeOf(EAGAIN);
}

int ReadFrom(int descriptor, std::int64_t limit, std::string& bytes)
{
    bytes.clear();
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return CodeOf(errno);
        if (got == 0)
            return 0;
        if (static_cast<std::int64_t>(bytes.size()) + got > limit)
            return EInOutError::fileTooLarge;
        bytes.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

// Writes all bytes at the offset, or at the end for a file opened to append
// (offset -1).
int WriteAll(int descriptor, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = offset < 0 ? ::write(descriptor, bytes.data(), bytes.size())
                                           : ::pwrite(descriptor, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return CodeOf(written < 0 ? errno : ENOSPC);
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

// Overwrites the file where it lies. A write that fails puts the old content
// back when it is known.
int WriteInPlace(int descriptor, const std::string* old, std::string_view replacement)
{
    int code = WriteAll(descriptor, replacement, 0);
    if (code == 0)
        code = TruncateTo(descriptor, static_cast<off_t>(replacement.size()));
    if (code == 0)
        code = Sync(descriptor);
    if (code != 0 && old != nullptr && WriteAll(descriptor, *old, 0) == 0) {
        TruncateTo(descriptor, static_cast<off_t>(old->size()));
        Sync(descriptor);
    }
    return code;
}

struct Place {
    std::string folder;
    std::string name;
};

// Where the file itself lies: a link is followed, so that the link stays.
Place PlaceOf(const std::string& path)
{
    std::string resolved = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    const size_t slash = resolved.find_last_of('/');
    if (slash == std::string::npos)
        return {".", resolved};
    return {slash == 0 ? std::string("/") : resolved.substr(0, slash), resolved.substr(slash + 1)};
}

std::string PathIn(const Place& place, const std::string& name)
{
    return place.folder == "/" ? "/" + name : place.folder + "/" + name;
}

// Our temporary files of this name can only be leftovers of an interrupted
// replace: a replace makes and removes its own while it holds the lock.
void RemoveLeftovers(const Place& place)
{
    DIR* folder = ::opendir(place.folder.c_str());
    if (folder == nullptr)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        if (IsTemporaryFileOf(entry->d_name, place.name))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

std::string TemporaryName(const std::string& name)
{
    static std::mt19937 generator{std::random_device{}()};
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(generator()));
    return "." + name + "." + digits + ".tmp";
}

enum class Beside { Replaced, Failed, NoTemporary };

// Writes the content to a temporary file beside the old one, with its owner,
// group and mode, flushes it and renames it over the old one.
Beside ReplaceBeside(const Place& place, const struct stat& old, std::string_view replacement, int& code)
{
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = PathIn(place, TemporaryName(place.name));
        file.reset(OpenFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (!file.valid() && errno != EEXIST) {
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                return Beside::NoTemporary; // a folder we may not write to
            code = CodeOf(errno);
            return Beside::Failed;
        }
    }
    if (!file.valid())
        return Beside::NoTemporary;
    const auto giveUp = [&](int error) {
        file.reset();
        ::unlink(temporary.c_str());
        code = error;
        return Beside::Failed;
    };
    // An owner we may not give the new file (somebody else's file that we may
    // write to) leaves only the way of writing in place.
    if (::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
        giveUp(0);
        return Beside::NoTemporary;
    }
    if (::fchmod(file.get(), old.st_mode & 07777) != 0)
        return giveUp(CodeOf(errno));
    if (const int error = WriteAll(file.get(), replacement, 0); error != 0)
        return giveUp(error);
    if (const int error = Sync(file.get()); error != 0)
        return giveUp(error);
    if (const int error = file.close(); error != 0)
        return giveUp(CodeOf(error));
    if (::rename(temporary.c_str(), PathIn(place, place.name).c_str()) != 0)
        return giveUp(CodeOf(errno));
    if (Descriptor folder(OpenFile(place.folder, O_RDONLY | O_DIRECTORY)); folder.valid())
        ::fsync(folder.get()); // the rename itself reaches the disk
    return Beside::Replaced;
}

// As OpenLocked; a missing file is created (and `created` set), unless
// another copy creates it first, which is then opened as it is.
int OpenOrCreateLocked(const std::string& path, int flags, Descriptor& file, struct stat& info, bool& created)
{
    created = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int code = OpenLocked(path, flags, file, info);
        if (code != EInOutError::fileNotFound)
            return code;
        file.reset(OpenFile(path, flags | O_CREAT | O_EXCL));
        if (file.valid()) {
            created = true;
            if (const int error = LockWholeFile(file.get(), true); error != 0)
                return CodeOf(error);
            return ::fstat(file.get(), &info) == 0 ? 0 : CodeOf(errno);
        }
        if (errno != EEXIST)
            return CodeOf(errno);
    }
    return EInOutError::fileNotFound; // a link that leads nowhere
}

// Replace on the file opened and locked.
int ReplaceOpen(const std::string& path, int descriptor, const struct stat& info, std::int64_t limit,
                const ContentChange& change)
{
    std::string current;
    if (limit > 0) {
        if (info.st_size > limit)
            return EInOutError::fileTooLarge;
        if (const int code = ReadFrom(descriptor, limit, current); code != 0)
            return code;
    }
    std::string replacement;
    if (const int code = change(current, replacement); code != 0)
        return code;

    const Place place = PlaceOf(path);
    RemoveLeftovers(place);
    const std::string* old = limit > 0 ? &current : nullptr;
    // A rename would split a file with several names from its other names.
    if (info.st_nlink > 1)
        return WriteInPlace(descriptor, old, replacement);
    int code = 0;
    switch (ReplaceBeside(place, info, replacement, code)) {
    case Beside::Replaced:
        return 0;
    case Beside::Failed:
        return code;
    case Beside::NoTemporary:
        break;
    }
    return WriteInPlace(descriptor, old, replacement);
}

} // namespace

void LetWritesBeyondTheSizeLimitFail()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int LockWholeFile(int descriptor, bool exclusive)
{
    for (;;) {
        if (::flock(descriptor, exclusive ? LOCK_EX : LOCK_SH) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return 0; // a file system without locks: one copy at a time is all it offers
        return errno;
    }
}

bool IsTemporaryFileOf(std::string_view candidate, std::string_view fileName)
{
    constexpr size_t kDigits = 8;
    constexpr std::string_view kSuffix = ".tmp";
    if (candidate.size() != 1 + fileName.size() + 1 + kDigits + kSuffix.size() || candidate[0] != '.' ||
        candidate.substr(1, fileName.size()) != fileName || candidate[1 + fileName.size()] != '.' ||
        candidate.substr(candidate.size() - kSuffix.size()) != kSuffix)
        return false;
    for (const char c : candidate.substr(2 + fileName.size(), kDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

int ReadWhole(const std::string& path, std::int64_t limit, std::string& bytes)
{
    bytes.clear();
    Descriptor file(OpenFile(path, O_RDONLY));
    if (!file.valid())
        return CodeOf(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return CodeOf(errno);
    if (!S_ISREG(info.st_mode))
        return EInOutError::accessDenied;
    if (info.st_size > limit)
        return EInOutError::fileTooLarge;
    // A shared lock: never half of a change that another copy is making in place.
    if (const int error = LockWholeFile(file.get(), false); error != 0)
        return CodeOf(error);
    bytes.reserve(static_cast<size_t>(info.st_size));
    const int code = ReadFrom(file.get(), limit, bytes);
    if (code != 0)
        bytes.clear();
    return code;
}

int Append(const std::string& path, std::string_view bytes, const std::string_view* bytesWhenCreated)
{
    Descriptor file;
    struct stat info {};
    bool created = false;
    const int opened = bytesWhenCreated != nullptr
                           ? OpenOrCreateLocked(path, O_WRONLY | O_APPEND, file, info, created)
                           : OpenLocked(path, O_WRONLY | O_APPEND, file, info);
    if (opened != 0)
        return opened;
    const int code = WriteAll(file.get(), created ? *bytesWhenCreated : bytes, -1);
    if (code != 0) {
        // Nothing of a failed write stays: the file goes back to its old length.
        if (created)
            ::unlink(path.c_str());
        else
            TruncateTo(file.get(), info.st_size);
        return code;
    }
    const int closeError = file.close();
    return closeError == 0 ? 0 : CodeOf(closeError);
}

int Replace(const std::string& path, std::int64_t limit, const ContentChange& change)
{
    Descriptor file;
    struct stat info {};
    bool created = false;
    // Opening for writing is the test that the file may be written at all.
    if (const int code = OpenOrCreateLocked(path, limit > 0 ? O_RDWR : O_WRONLY, file, info, created);
        code != 0)
        return code;
    const int code = ReplaceOpen(path, file.get(), info, limit, change);
    if (code != 0 && created)
        ::unlink(path.c_str()); // a file that was missing stays missing
    return code;
}

} // namespace kodrel::fileio
