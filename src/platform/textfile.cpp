#include "platform/textfile.h"

#include "platform/cp1251.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kodrel {

void IoResult::throwIfFailed() const
{
    if (code != 0)
        throw EInOutError(code);
}

namespace {

std::FILE* OpenFile(const QString& name, const char* mode)
{
#ifdef _WIN32
    return _wfopen(reinterpret_cast<const wchar_t*>(name.utf16()),
                   QString::fromLatin1(mode).toStdWString().c_str());
#else
    return std::fopen(QFile::encodeName(name).constData(), mode);
#endif
}

IoResult WriteAndClose(std::FILE* file, const QByteArray& bytes, bool sync)
{
    errno = 0;
    bool failed = !bytes.isEmpty() && std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()),
                                                  file) != static_cast<size_t>(bytes.size());
    if (!failed)
        failed = std::fflush(file) != 0;
#ifndef _WIN32
    if (!failed && sync)
        failed = ::fsync(fileno(file)) != 0;
#else
    if (!failed && sync)
        failed = _commit(_fileno(file)) != 0;
#endif
    const int writeError = failed ? errno : 0;
    errno = 0;
    const bool closeFailed = std::fclose(file) != 0;
    if (failed)
        return {EInOutError::codeFromErrno(writeError != 0 ? writeError : EIO)};
    if (closeFailed)
        return {EInOutError::codeFromErrno(errno != 0 ? errno : EIO)};
    return {};
}

bool RenameOver(const QString& from, const QString& to)
{
#ifdef _WIN32
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                       reinterpret_cast<const wchar_t*>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString current;
    qsizetype afterLastBreak = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            lines.append(current);
            current.clear();
            afterLastBreak = i + 1;
        } else if (c != u'\r') { // CR LF ends the line at the LF; a lone CR is dropped
            current.append(c);
        }
    }
    if (afterLastBreak < text.size() || lines.isEmpty())
        lines.append(current);
    return lines;
}

IoResult ReadTextLines(const QString& name, QStringList& lines)
{
    lines.clear();
    errno = 0;
    std::FILE* file = OpenFile(name, "rb");
    if (file == nullptr)
        return {EInOutError::codeFromErrno(errno != 0 ? errno : ENOENT)};
    QByteArray bytes;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(got));
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed)
        return {EInOutError::codeFromErrno(readError != 0 ? readError : EIO)};
    lines = SplitLines(DecodeCp1251(bytes));
    return {};
}

IoResult AppendText(const QString& name, const QString& text)
{
    errno = 0;
    std::FILE* file = OpenFile(name, "r+b"); // an append needs an existing file
    if (file == nullptr)
        return {EInOutError::codeFromErrno(errno != 0 ? errno : ENOENT)};
    if (std::fseek(file, 0, SEEK_END) != 0) {
        const int error = errno;
        std::fclose(file);
        return {EInOutError::codeFromErrno(error != 0 ? error : EIO)};
    }
    return WriteAndClose(file, EncodeCp1251(text), false);
}

IoResult CreateText(const QString& name, const QString& text)
{
    errno = 0;
    std::FILE* file = OpenFile(name, "wb");
    if (file == nullptr)
        return {EInOutError::codeFromErrno(errno != 0 ? errno : EACCES)};
    return WriteAndClose(file, EncodeCp1251(text), false);
}

IoResult ReplaceTextAtomically(const QString& name, const QString& text)
{
    // A link is followed: the file it names is the one replaced, and the link stays.
    const QFileInfo link(name);
    const QFileInfo target(link.isSymLink() ? link.symLinkTarget() : link.absoluteFilePath());
    if (target.isDir())
        return {EInOutError::accessDenied};
    QString temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        temporary =
            target.absolutePath() + QStringLiteral("/.%1.%2.tmp")
                                        .arg(target.fileName())
                                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        errno = 0;
        file = OpenFile(temporary, "wxb"); // exclusive: never reuse somebody else's file
        if (file == nullptr && errno != EEXIST)
            return {EInOutError::codeFromErrno(errno != 0 ? errno : EACCES)};
    }
    if (file == nullptr)
        return {EInOutError::accessDenied};
    if (target.exists()) // the new file keeps the access rights of the old one
        QFile::setPermissions(temporary, QFile::permissions(target.absoluteFilePath()));
    const IoResult written = WriteAndClose(file, EncodeCp1251(text), true);
    if (!written.ok()) {
        QFile::remove(temporary);
        return written;
    }
    errno = 0;
    if (!RenameOver(temporary, target.absoluteFilePath())) {
        const int error = errno;
        QFile::remove(temporary);
        return {EInOutError::codeFromErrno(error != 0 ? error : EACCES)};
    }
    return {};
}

bool FileExists(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

bool DeleteFileByName(const QString& name)
{
    return !QFileInfo(name).isDir() && QFile::remove(name);
}

std::int32_t FileSizeByName(const QString& name)
{
    const QFileInfo info(name);
    if (!info.exists())
        return -1;
    if (info.isDir())
        return 0;
    return static_cast<std::int32_t>(std::min<qint64>(info.size(), INT32_MAX));
}

QString FullPathOf(const QString& name)
{
    return QDir::current().absoluteFilePath(name);
}

QList<DirectoryEntry> ListDirectory(const QString& pattern)
{
    const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(pattern),
                                     QRegularExpression::CaseInsensitiveOption);
    QList<DirectoryEntry> entries;
    const QFileInfoList infos = QDir::current().entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : infos) {
        if (matcher.match(info.fileName()).hasMatch())
            entries.append({info.fileName(), info.isDir()});
    }
    return entries;
}

} // namespace kodrel
