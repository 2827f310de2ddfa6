#include "windows/loan_book_stamps.h"

#include "catalogue/catalogue.h"
#include "loans/loan_result.h"
#include "platform/textfile.h"

#include <QDir>

namespace kodrel {

namespace {

// database.db, the loan book and the log of its changes.
QStringList FollowedFiles()
{
    return {kCatalogueFileName, kLoanBookFileName, kLoanBookFileName + QStringLiteral("-wal")};
}

} // namespace

LoanBookStamps LoanBookStamps::Now()
{
    LoanBookStamps now;
    const QStringList names = FollowedFiles();
    // A file that cannot be looked at has the stamp of no file: the refresh
    // that its change brings says why it cannot be read.
    for (std::size_t i = 0; i < now.files_.size(); ++i)
        StampOfFile(names[static_cast<qsizetype>(i)], now.files_[i]);
    return now;
}

void WatchLoanBookFiles(QFileSystemWatcher& watcher)
{
    const QDir folder = QDir::current();
    QStringList paths{folder.absolutePath()};
    for (const QString& name : FollowedFiles())
        if (folder.exists(name))
            paths.append(folder.absoluteFilePath(name));
    const QStringList watched = watcher.files() + watcher.directories();
    paths.removeIf([&watched](const QString& path) { return watched.contains(path); });
    if (!paths.isEmpty())
        watcher.addPaths(paths);
}

} // namespace kodrel
