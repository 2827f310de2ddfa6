// Replacing a file by a temporary file written beside it and renamed over it.
#include "platform/unix/replace_beside.h"

#include "platform/file_io.h"
#include "platform/unix/posix_file.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>

namespace kodrel::fileio {

namespace posix {

namespace {

std::string PathIn(const Place& place, const std::string& name)
{
    return place.folder == "/" ? "/" + name : place.folder + "/" + name;
}

// The name has the shape that IsTemporaryFileOf tests for, such as ".a.txt.0012ab34.tmp" for
// "a.txt". Change both together, or RemoveLeftovers no longer finds these files.
std::string TemporaryName(const std::string& name)
{
    static std::mt19937 generator{std::random_device{}()};
    // Eight hex digits and the terminating null: the generator gives 32-bit values, so %08x fills
    // exactly eight.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(generator()));
    return "." + name + "." + digits + ".tmp";
}

} // namespace

Place PlaceOf(const std::string& path)
{
    std::string resolved = path;
    // When realpath fails, as for a file that does not exist, the path is split as it was given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    const size_t slash = resolved.find_last_of('/');
    if (slash == std::string::npos)
        return {".", resolved};
    // "/a/b" gives "/a" and "b". For "/b" the part before the slash is empty, so the root is named
    // explicitly.
    return {slash == 0 ? std::string("/") : resolved.substr(0, slash), resolved.substr(slash + 1)};
}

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

Beside ReplaceBeside(const Place& place, const struct stat& old, std::string_view replacement,
                     const BeforeReplacing& beforeRename, int& code)
{
    std::string temporary;
    Descriptor file;
    // Only a name already taken (EEXIST) leads to another round with a new name; other errors
    // return at once.
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = PathIn(place, TemporaryName(place.name));
        // O_EXCL refuses an existing file, and mode 0600 keeps the content from other users until
        // the old mode is set.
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
    // The argument is worked out before the call, so closing and unlinking cannot change the errno
    // it was made from.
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
    // This follows fchown because a change of owner can clear the set-user-ID and set-group-ID
    // bits.
    if (::fchmod(file.get(), old.st_mode & 07777) != 0)
        return giveUp(CodeOf(errno));
    if (const int error = WriteAll(file.get(), replacement, 0); error != 0)
        return giveUp(error);
    // Flushed before the rename, so that a crash cannot leave the file's name on content that
    // never reached the disk.
    if (const int error = Sync(file.get()); error != 0)
        return giveUp(error);
    if (const int error = file.close(); error != 0)
        return giveUp(CodeOf(error));
    if (beforeRename) {
        if (const int error = beforeRename(); error != 0)
            return giveUp(error);
    }
    if (::rename(temporary.c_str(), PathIn(place, place.name).c_str()) != 0)
        return giveUp(CodeOf(errno));
    // A failure here is ignored, as the new file is already in place.
    if (Descriptor folder(OpenFile(place.folder, O_RDONLY | O_DIRECTORY)); folder.valid())
        ::fsync(folder.get()); // the rename itself reaches the disk
    return Beside::Replaced;
}

} // namespace posix

bool IsTemporaryFileOf(std::string_view candidate, std::string_view fileName)
{
    constexpr size_t kDigits = 8;
    constexpr std::string_view kSuffix = ".tmp";
    // The length is compared first, which keeps the indexes after it in range: for "a.txt" it must
    // be 1 + 5 + 1 + 8 + 4 = 19.
    if (candidate.size() != 1 + fileName.size() + 1 + kDigits + kSuffix.size() || candidate[0] != '.' ||
        candidate.substr(1, fileName.size()) != fileName || candidate[1 + fileName.size()] != '.' ||
        candidate.substr(candidate.size() - kSuffix.size()) != kSuffix)
        return false;
    // Upper-case digits are refused, since %08x writes lower case only.
    for (const char c : candidate.substr(2 + fileName.size(), kDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace kodrel::fileio
