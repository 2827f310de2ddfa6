#include "catalogue/conversion.h"

#include "catalogue/catalogue.h"
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/textfile.h"

namespace kodrel {

namespace {
// Per-disc files hold three short lines; anything far larger is not one.
constexpr qint64 kPerDiscFileLimit = 1024 * 1024;

// The lines of a per-disc file, each "label:value".
enum class CdFileLine { TakenBy = 1, Taken = 2, Kind = 3 };

// The value of a line is its second field: the text after its first colon, up to the next.
constexpr int kValueField = 2;

QString ValueOf(const QStringList& lines, CdFileLine line)
{
    const int number = static_cast<int>(line);
    return number <= lines.size() ? GetField(lines[number - 1], kFieldSeparator, kValueField) : QString();
}
} // namespace

QStringList CdFileNames()
{
    QStringList names;
    for (const DirectoryEntry& entry : ListDirectory(QStringLiteral("*.cd"))) {
        if (!entry.isDirectory)
            names.append(entry.name);
    }
    return names;
}

void ConvertCdFiles(EventLog& log)
{
    log.refreshStamp(); // the entry carries the start of the pass
    IoResult firstFailure;
    QString failedFile; // the file the first failure is about
    for (const QString& name : CdFileNames()) {
        // The name becomes the title: one that cannot be a field is kept and
        // reported as a file that cannot be read.
        QStringList lines;
        IoResult result = FieldProblemOf(name) == FieldProblem::None
                              ? ReadTextLines(name, lines, kPerDiscFileLimit)
                              : IoResult{EInOutError::invalidName};
        const bool read = result.ok();
        if (read) {
            result = AppendRecord(JoinRecord(name, ValueOf(lines, CdFileLine::Taken),
                                             ValueOf(lines, CdFileLine::TakenBy),
                                             ValueOf(lines, CdFileLine::Kind)));
        }
        if (!result.ok()) {
            if (firstFailure.ok()) {
                firstFailure = result;
                failedFile = read ? kCatalogueFileName : name;
            }
            continue; // nothing stored: the file stays for a later pass
        }
        DeleteFileByName(name); // a file that cannot be deleted is converted again next time
    }
    log.write(LogEntry::ConversionDone, LogMode::Append);
    if (!firstFailure.ok())
        throw EInOutError(firstFailure.code, failedFile.toStdString());
}

} // namespace kodrel
