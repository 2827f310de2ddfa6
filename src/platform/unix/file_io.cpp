// Whole-file reading, appending and replacing on POSIX systems, each change
// under the file's own advisory lock.
#include "platform/file_io.h"

#include "platform/errors.h"
#include "platform/unix/posix_file.h"
#include "platform/unix/replace_beside.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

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

// A file without any write permission bit is read-only for the program,
// whoever runs it: the system lets root write it, the program does not.
bool MayBeWritten(const struct stat& info)
{
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Opens a regular file and takes its exclusive lock; a file opened for a
// change must also be one that may be written, else it is "File access
// denied". A copy that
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
        const bool forChange = (flags & O_ACCMODE) != O_RDONLY;
        if (!S_ISREG(info.st_mode) || (forChange && !MayBeWritten(info)))
            return EInOutError::accessDenied;
        if (const int error = LockWholeFile(file.get(), true); error != 0)
            return CodeOf(error);
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && SameFile(named, info))
            return ::fstat(file.get(), &info) == 0 ? 0 : CodeOf(errno); // its size as it is under the lock
    }
    return CodeOf(EAGAIN);
}

// Reads a file from its start a piece at a time, at most `limit` bytes in
// all, until its end or until `take` says no more.
int ReadPieces(int descriptor, std::int64_t limit, const ChunkSink& take)
{
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return CodeOf(errno);
        if (got == 0)
            return 0;
        if (static_cast<std::int64_t>(offset) + got > limit)
            return EInOutError::fileTooLarge;
        if (!take(std::string_view(buffer, static_cast<size_t>(got))))
            return 0;
        offset += got;
    }
}

int ReadFrom(int descriptor, std::int64_t limit, std::string& bytes)
{
    bytes.clear();
    return ReadPieces(descriptor, limit, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
}

FileStamp StampOfInfo(const struct stat& info)
{
    return {true,
            static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The files whose exclusive lock this thread holds while it replaces them,
// by device and inode. A step run before the new content takes the place of
// the old (Replace's beforeReplacing, a backup of that very file) reads the
// old content without the shared lock, which would wait for ever for our own
// exclusive one; no other copy changes the file meanwhile.
thread_local std::vector<std::pair<dev_t, ino_t>> replacedHere;

class ReplacedHere {
public:
    explicit ReplacedHere(const struct stat& info) : file_(info.st_dev, info.st_ino)
    {
        replacedHere.push_back(file_);
    }
    ReplacedHere(const ReplacedHere&) = delete;
    ReplacedHere& operator=(const ReplacedHere&) = delete;
    ~ReplacedHere() { replacedHere.erase(std::find(replacedHere.begin(), replacedHere.end(), file_)); }

private:
    std::pair<dev_t, ino_t> file_;
};

bool IsReplacedHere(const struct stat& info)
{
    return std::find(replacedHere.begin(), replacedHere.end(), std::pair(info.st_dev, info.st_ino)) !=
           replacedHere.end();
}

// Opens a regular file for reading, of at most `limit` bytes, and takes its
// shared lock: never half of a change that another copy is making in place.
int OpenForReading(const std::string& path, std::int64_t limit, Descriptor& file, struct stat& info)
{
    file.reset(OpenFile(path, O_RDONLY));
    if (!file.valid())
        return CodeOf(errno);
    if (::fstat(file.get(), &info) != 0)
        return CodeOf(errno);
    if (!S_ISREG(info.st_mode))
        return EInOutError::accessDenied;
    if (info.st_size > limit)
        return EInOutError::fileTooLarge;
    if (IsReplacedHere(info))
        return 0;
    if (const int error = LockWholeFile(file.get(), false); error != 0)
        return CodeOf(error);
    // Its state as it is under the lock.
    return ::fstat(file.get(), &info) == 0 ? 0 : CodeOf(errno);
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

// Reads the first `length` bytes of a file (fewer when it is shorter).
int ReadStart(int descriptor, size_t length, std::string& bytes)
{
    bytes.assign(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t count = ::pread(descriptor, bytes.data() + got, length - got, static_cast<off_t>(got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return CodeOf(errno);
        if (count == 0)
            break;
        got += static_cast<size_t>(count);
    }
    bytes.resize(got);
    return 0;
}

// Overwrites the file where it lies, so that a write that fails (a full
// disk, the file-size limit, an input/output error) leaves the old bytes: the
// part beyond the old end is written first and cut off again when it fails,
// before any old byte has changed; the old bytes that the new content covers
// are kept aside and put back when overwriting them fails; the file takes its
// new, shorter length only once the new bytes are on the disk (a failure to
// flush that length is reported, the new content then stands).
int WriteInPlace(int descriptor, off_t oldSize, std::string_view replacement)
{
    const size_t covered = std::min(static_cast<size_t>(oldSize), replacement.size());
    std::string old;
    if (const int code = ReadStart(descriptor, covered, old); code != 0)
        return code;
    if (replacement.size() > covered) {
        if (const int code = WriteAll(descriptor, replacement.substr(covered), static_cast<off_t>(covered));
            code != 0) {
            TruncateTo(descriptor, oldSize);
            return code;
        }
    }
    int code = WriteAll(descriptor, replacement.substr(0, covered), 0);
    if (code == 0)
        code = Sync(descriptor);
    if (code != 0) {
        WriteAll(descriptor, old, 0);
        TruncateTo(descriptor, oldSize);
        Sync(descriptor);
        return code;
    }
    if (replacement.size() < static_cast<size_t>(oldSize)) {
        code = TruncateTo(descriptor, static_cast<off_t>(replacement.size()));
        if (code == 0)
            code = Sync(descriptor);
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
                const ContentChange& change, const BeforeReplacing& beforeReplacing)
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
    const auto inPlace = [&] {
        if (beforeReplacing) {
            if (const int code = beforeReplacing(); code != 0)
                return code;
        }
        return WriteInPlace(descriptor, info.st_size, replacement);
    };
    // A rename would split a file with several names from its other names.
    if (info.st_nlink > 1)
        return inPlace();
    int code = 0;
    switch (posix::ReplaceBeside(place, info, replacement, beforeReplacing, code)) {
    case Beside::Replaced:
        return 0;
    case Beside::Failed:
        return code;
    case Beside::NoTemporary:
        break;
    }
    return inPlace();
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

bool IsOwnFolder(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

int ReadWhole(const std::string& path, std::int64_t limit, std::string& bytes)
{
    bytes.clear();
    Descriptor file;
    struct stat info {};
    if (const int code = OpenForReading(path, limit, file, info); code != 0)
        return code;
    bytes.reserve(static_cast<size_t>(info.st_size));
    const int code = ReadFrom(file.get(), limit, bytes);
    if (code != 0)
        bytes.clear();
    return code;
}

int ReadInPieces(const std::string& path, std::int64_t limit, const ChunkSink& take, FileStamp* stamp)
{
    Descriptor file;
    struct stat info {};
    if (const int code = OpenForReading(path, limit, file, info); code != 0)
        return code;
    if (stamp != nullptr)
        *stamp = StampOfInfo(info);
    return ReadPieces(file.get(), limit, take);
}

int WhileUnchanged(const std::string& path, const std::function<int()>& use)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Descriptor file(OpenFile(path, O_RDONLY));
        if (!file.valid())
            return errno == ENOENT ? use() : CodeOf(errno);
        struct stat info {};
        if (::fstat(file.get(), &info) != 0)
            return CodeOf(errno);
        if (!S_ISREG(info.st_mode))
            return EInOutError::accessDenied;
        if (const int error = LockWholeFile(file.get(), false); error != 0)
            return CodeOf(error);
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && SameFile(named, info))
            return use();
    }
    return CodeOf(EAGAIN);
}

int StampOf(const std::string& path, FileStamp& stamp)
{
    stamp = {};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : CodeOf(errno);
    stamp = StampOfInfo(info);
    return 0;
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
                           const ChunkSink& look)
{
    Descriptor file;
    struct stat info {};
    if (const int code = OpenLocked(path, O_RDWR | O_APPEND, file, info); code != 0)
        return {code};
    if (info.st_size > limit)
        return {EInOutError::fileTooLarge, true};
    bool stopped = false;
    const int read = ReadPieces(file.get(), limit, [&](std::string_view piece) {
        stopped = !look(piece);
        return !stopped;
    });
    if (read != 0)
        return {read, true};
    if (stopped || !look({}))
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

int Replace(const std::string& path, std::int64_t limit, const ContentChange& change,
            const BeforeReplacing& beforeReplacing)
{
    Descriptor file;
    struct stat info {};
    bool created = false;
    // Opening for reading and writing is the test that the file may be
    // changed at all; a file written in place has its old bytes read first.
    if (const int code = OpenOrCreateLocked(path, O_RDWR, file, info, created); code != 0)
        return code;
    int code = 0;
    {
        const ReplacedHere replacing(info);
        code = ReplaceOpen(path, file.get(), info, limit, change, beforeReplacing);
    }
    if (code != 0 && created)
        ::unlink(path.c_str()); // a file that was missing stays missing
    return code;
}

} // namespace kodrel::fileio
