#include "catalogue/conversion.h"

#include "catalogue/catalogue.h"
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/textfile.h"

namespace kodrel {

namespace {
// Per-disc files hold three short lines; anything far larger is not one.
constexpr qint64 kPerDiscFileLimit = qint64{1024} * 1024;

// The lines of a per-disc file, each "label:value".
enum class CdFileLine { TakenBy = 1, Taken = 2, Kind = 3 };

// The value of a line is its second field: the text after its first colon, up to the next.
constexpr int kValueField = 2;

QString ValueOf(const QStringList& lines, CdFileLine line)
{
    const int number = static_cast<int>(line);
    return number <= lines.size() ? GetField(lines[number - 1], kFieldSeparator, kValueField) : QString();
}

// Stores the record of one per-disc file and deletes the file. The file is
// taken under its lock first, so that of several copies of the program
// converting at once only one stores its record; the others find it gone.
// A failure names in `about` the file it is about: the per-disc file, or the
// catalogue when the record could not be stored. A record that would take
// the catalogue past the size the program reads is not stored (`full`).
IoResult ConvertCdFile(const QString& name, QString& about, bool& full)
{
    about = name;
    full = false;
    // The name becomes the title: one that cannot be a field is kept and
    // reported as a file that cannot be read.
    if (FieldProblemOf(name) != FieldProblem::None)
        return {EInOutError::invalidName};
    return TakeTextLines(name, kPerDiscFileLimit, kCatalogueFileName, [&](const QStringList& lines) {
        const QString record =
            JoinRecord(name, ValueOf(lines, CdFileLine::Taken), ValueOf(lines, CdFileLine::TakenBy),
                       ValueOf(lines, CdFileLine::Kind));
        if (!CatalogueHasRoomFor({record})) {
            full = true;
            return IoResult{};
        }
        const IoResult stored = AppendRecord(record);
        if (stored.ok())
            DeleteFileByName(name); // a file that cannot be deleted is converted again next time
        else
            about = kCatalogueFileName; // nothing stored: the file stays for a later pass
        return stored;
    });
}

// A file whose entry has gone was converted by another copy of the program
// meanwhile (a link that leads nowhere keeps its entry and is reported).
bool IsGone(const IoResult& result, const QString& name)
{
    return result.code == EInOutError::fileNotFound && !EntryExists(name);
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
    qsizetype kept = 0; // the files whose records the catalogue had no room for
    for (const QString& name : CdFileNames()) {
        QString about;
        bool full = false;
        const IoResult result = ConvertCdFile(name, about, full);
        kept += full ? 1 : 0;
        if (!result.ok() && firstFailure.ok() && !IsGone(result, name)) {
            firstFailure = result;
            failedFile = about;
        }
    }
    log.write(LogEntry::ConversionDone, LogMode::Append);
    if (!firstFailure.ok())
        throw EInOutError(firstFailure.code, failedFile.toStdString());
    if (kept > 0) {
        throw Exception(QStringLiteral("Конвертация не закончена: %1. Файлы *.cd, записи которых не "
                                       "добавлены (%2), оставлены на месте.")
                            .arg(CatalogueFullText())
                            .arg(kept)
                            .toStdString());
    }
}

} // namespace kodrel
