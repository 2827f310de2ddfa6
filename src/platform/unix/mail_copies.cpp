// The copies of the log for the mail client on POSIX systems. Every step
// inside the folder of the copies goes through an open descriptor of that
// folder and never follows a symbolic link, so nothing outside it is reached.
#include "platform/mail_copies.h"

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/unix/posix_file.h"

#include <QDir>
#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kodrel {

namespace {

using fileio::posix::Descriptor;

[[noreturn]] void Refuse(const QString& reason)
{
    throw Exception(QStringLiteral("Не удалось приложить лог к письму: %1").arg(reason).toStdString());
}

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A folder given by an absolute path, cleaned; empty for anything else. The
// root folder is nobody's own place.
QString OwnFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(u'/') && clean != QStringLiteral("/") ? clean : QString();
}

constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Our copies' folders bear six letters and digits.
bool IsCopyFolderName(std::string_view name)
{
    return name.size() == 6 && name.find_first_not_of(kNameCharacters) == std::string_view::npos;
}

std::string NewCopyFolderName()
{
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kNameCharacters.size() - 1);
    std::string name;
    for (int i = 0; i < 6; ++i)
        name += kNameCharacters[pick(generator)];
    return name;
}

bool Same(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in an open folder, "." and ".." left out; false when it cannot be listed.
bool NamesIn(int folder, std::vector<std::string>& names)
{
    const int listed = ::dup(folder);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(listing);
    return true;
}

// Removes the older copy in `name` when that is a folder of ours on the same
// file system holding nothing but the regular file `file`. Anything else
// stays as it is; so does what cannot be removed.
void RemoveOlderCopy(int folder, const struct stat& folderInfo, const std::string& name,
                     const std::string& file)
{
    struct stat info {};
    if (!IsCopyFolderName(name) || ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || info.st_dev != folderInfo.st_dev)
        return;
    const Descriptor copy(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    std::vector<std::string> names;
    if (!copy.valid() || ::fstat(copy.get(), &opened) != 0 || !Same(opened, info) ||
        !NamesIn(copy.get(), names))
        return;
    for (const std::string& entry : names) {
        struct stat entryInfo {};
        if (entry != file || ::fstatat(copy.get(), entry.c_str(), &entryInfo, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(entryInfo.st_mode))
            return;
    }
    if (!names.empty() && ::unlinkat(copy.get(), file.c_str(), 0) != 0)
        return;
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR); // only an empty folder goes
}

// Makes the folder and every missing one above it, private to the user.
bool MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Opens the folder of the copies, made when missing, when it is a folder of
// the user's own and no symbolic link; refuses it otherwise.
void OpenCopiesFolder(const QString& folder, Descriptor& opened, struct stat& info)
{
    const std::string path = Native(folder);
    if (!MakeFolders(path) || ::lstat(path.c_str(), &info) != 0)
        Refuse(QStringLiteral("не удаётся создать папку %1").arg(folder));
    if (S_ISLNK(info.st_mode))
        Refuse(QStringLiteral("папка %1 — символическая ссылка; копии лога кладутся только в настоящую папку "
                              "программы")
                   .arg(folder));
    if (!S_ISDIR(info.st_mode))
        Refuse(QStringLiteral("%1 — не папка").arg(folder));
    if (info.st_uid != ::geteuid())
        Refuse(QStringLiteral("папка %1 принадлежит другому пользователю").arg(folder));
    opened.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat openedInfo {};
    if (!opened.valid() || ::fstat(opened.get(), &openedInfo) != 0 || !Same(openedInfo, info))
        Refuse(QStringLiteral("не удаётся открыть папку %1").arg(folder));
}

// Copies the regular file at `source` to a new file `name` in an open folder.
bool CopyInto(const std::string& source, int folder, const std::string& name)
{
    const Descriptor from(fileio::posix::OpenFile(source, O_RDONLY));
    struct stat info {};
    if (!from.valid() || ::fstat(from.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Another copy of the program appending meanwhile adds a whole entry or none.
    if (fileio::LockWholeFile(from.get(), false) != 0)
        return false;
    Descriptor to(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid())
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return to.close() == 0;
        if (fileio::posix::WriteAll(to.get(), std::string_view(buffer, static_cast<size_t>(got)), -1) != 0)
            return false;
    }
}

} // namespace

QString MailCopiesFolder()
{
    QString cache = OwnFolder(qEnvironmentVariable("XDG_CACHE_HOME"));
    if (cache.isEmpty()) {
        QString home = OwnFolder(qEnvironmentVariable("HOME"));
        if (home.isEmpty()) {
            if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr)
                home = OwnFolder(QFile::decodeName(user->pw_dir));
        }
        if (home.isEmpty())
            Refuse(QStringLiteral("у пользователя нет домашней папки (переменная HOME не задана, и система "
                                  "не называет её)"));
        cache = home + QStringLiteral("/.cache");
    }
    return cache + QStringLiteral("/kodrel/mail");
}

QString CopyForMail(const QString& folder, const QString& path, const QString& name)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const std::string file = Native(name);
    Descriptor copies;
    struct stat info {};
    OpenCopiesFolder(cleanFolder, copies, info);

    std::vector<std::string> older;
    NamesIn(copies.get(), older);
    for (const std::string& copy : older)
        RemoveOlderCopy(copies.get(), info, copy, file);

    std::string own;
    for (int attempt = 0; attempt < 100 && own.empty(); ++attempt) {
        const std::string candidate = NewCopyFolderName();
        if (::mkdirat(copies.get(), candidate.c_str(), 0700) == 0)
            own = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (own.empty())
        Refuse(QStringLiteral("не удаётся создать папку в %1").arg(cleanFolder));
    QString copyPath = cleanFolder + u'/' + QString::fromLatin1(own) + u'/' + name;
    const Descriptor ownFolder(
        ::openat(copies.get(), own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!ownFolder.valid() || ::fchmod(ownFolder.get(), 0700) != 0 ||
        !CopyInto(Native(path), ownFolder.get(), file)) {
        if (ownFolder.valid())
            ::unlinkat(ownFolder.get(), file.c_str(), 0);
        ::unlinkat(copies.get(), own.c_str(), AT_REMOVEDIR);
        Refuse(QStringLiteral("не удаётся скопировать его в %1").arg(copyPath));
    }
    return copyPath;
}

} // namespace kodrel
