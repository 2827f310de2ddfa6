// Whole-file reading, appending and replacing on POSIX systems, each change
// under the file's own advisory lock.
#include "platform/file_io.h"

#include "platform/errors.h"
#include "platform/unix/posix_file.h"
#include "platform/unix/replace_beside.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace kodrel::fileio {

namespace {

using posix::Beside;
using posix::CodeOf;
using posix::Descriptor;
using posix::OpenFile;
using posix::Sync;
using posix::TruncateTo;
using posix::WriteAll;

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

// Reads the whole of a file opened and locked, at most `limit` bytes.
int ReadLimited(int descriptor, const struct stat& info, std::int64_t limit, std::string& bytes)
{
    if (info.st_size > limit)
        return EInOutError::fileTooLarge;
    bytes.reserve(static_cast<size_t>(info.st_size));
    return ReadFrom(descriptor, limit, bytes);
}

// Appends to a file opened and locked. Nothing of a failed write stays: the
// file goes back to its old length, and one just created is removed again.
int AppendOpen(const std::string& path, Descriptor& file, const struct stat& info, std::string_view bytes,
               bool created)
{
    const int code = WriteAll(file.get(), bytes, -1);
    if (code != 0) {
        if (created)
            ::unlink(path.c_str());
        else
            TruncateTo(file.get(), info.st_size);
        return code;
    }
    const int closeError = file.close();
    return closeError == 0 ? 0 : CodeOf(closeError);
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
        if (const int code = ReadLimited(descriptor, info, limit, current); code != 0)
            return code;
    }
    std::string replacement;
    if (const int code = change(current, replacement); code != 0)
        return code;

    const posix::Place place = posix::PlaceOf(path);
    posix::RemoveLeftovers(place);
    const std::string* old = limit > 0 ? &current : nullptr;
    // A rename would split a file with several names from its other names.
    if (info.st_nlink > 1)
        return WriteInPlace(descriptor, old, replacement);
    int code = 0;
    switch (posix::ReplaceBeside(place, info, replacement, code)) {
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
    return AppendOpen(path, file, info, created ? *bytesWhenCreated : bytes, created);
}

ConditionalAppend AppendIf(const std::string& path, std::string_view bytes, std::int64_t limit,
                           const AppendCondition& condition)
{
    Descriptor file;
    struct stat info {};
    if (const int code = OpenLocked(path, O_RDWR | O_APPEND, file, info); code != 0)
        return {code};
    std::string current;
    if (const int code = ReadLimited(file.get(), info, limit, current); code != 0)
        return {code, true};
    if (!condition(current))
        return {};
    const int code = AppendOpen(path, file, info, bytes, false);
    return {code, false, code == 0};
}

int TakeWhole(const std::string& path, std::int64_t limit, const std::string& usePath,
              const std::function<int(const std::string& bytes)>& use)
{
    Descriptor file;
    struct stat info {};
    if (const int code = OpenLocked(path, O_RDONLY, file, info); code != 0)
        return code;
    if (struct stat used{}; ::stat(usePath.c_str(), &used) == 0 && SameFile(used, info))
        return EInOutError::accessDenied;
    std::string bytes;
    if (const int code = ReadLimited(file.get(), info, limit, bytes); code != 0)
        return code;
    return use(bytes);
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
