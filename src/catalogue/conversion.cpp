#include "catalogue/conversion.h"

#include "catalogue/catalogue.h"
#include "log/eventlog.h"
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
    for (const QString& name : CdFileNames()) {
        QStringList lines;
        IoResult result = ReadTextLines(name, lines, kPerDiscFileLimit);
        if (result.ok()) {
            result = AppendRecord(JoinRecord(name, ValueOf(lines, CdFileLine::Taken),
                                             ValueOf(lines, CdFileLine::TakenBy),
                                             ValueOf(lines, CdFileLine::Kind)));
        }
        if (!result.ok()) {
            if (firstFailure.ok())
                firstFailure = result;
            continue; // nothing stored: the file stays for a later pass
        }
        DeleteFileByName(name); // a file that cannot be deleted is converted again next time
    }
    log.write(LogEntry::ConversionDone, LogMode::Append);
    firstFailure.throwIfFailed();
}

} // namespace kodrel
