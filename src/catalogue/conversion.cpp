#include "catalogue/conversion.h"

#include "catalogue/catalogue.h"
#include "log/eventlog.h"
#include "platform/textfile.h"

namespace kodrel {

namespace {
// Per-disc files hold three short lines; anything far larger is not one.
constexpr qint64 kPerDiscFileLimit = 1024 * 1024;

QString ValueOf(const QStringList& lines, int lineNumber)
{
    return lineNumber <= lines.size() ? GetField(lines[lineNumber - 1], kFieldSeparator, 2) : QString();
}
} // namespace

void ConvertCdFiles(EventLog& log)
{
    log.refreshStamp(); // the entry carries the start of the pass
    IoResult firstFailure;
    for (const DirectoryEntry& entry : ListDirectory(QStringLiteral("*.cd"))) {
        if (entry.isDirectory)
            continue;
        QStringList lines;
        IoResult result = ReadTextLines(entry.name, lines, kPerDiscFileLimit);
        if (result.ok()) {
            result = AppendRecord(entry.name + kFieldSeparator + ValueOf(lines, 2) + kFieldSeparator +
                                  ValueOf(lines, 1) + kFieldSeparator + ValueOf(lines, 3));
        }
        if (!result.ok()) {
            if (firstFailure.ok())
                firstFailure = result;
            continue; // nothing stored: the file stays for a later pass
        }
        DeleteFileByName(entry.name); // a file that cannot be deleted is converted again next time
    }
    log.write(LogEntry::ConversionDone(), LogMode::Append);
    firstFailure.throwIfFailed();
}

} // namespace kodrel
