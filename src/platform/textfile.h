// Files of the program: text in Windows-1251 with CR LF line ends, each opened
// by its bare name in the current directory, opened, used and closed again
// within one call. Failures come back as I/O error codes (0 is success), so
// that each caller decides whether a failure is reported or passed over.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kodrel {

// The outcome of one file operation: 0, or a code of EInOutError.
struct IoResult {
    int code = 0;
    bool ok() const { return code == 0; }
    // Raises the I/O error when the operation failed.
    void throwIfFailed() const;
};

// Splits text into lines: a line ends at CR LF or at a bare LF, a lone CR is
// dropped, and a line break at the very end does not start another line.
// At least one line is always returned, so the empty text gives one empty line.
QStringList SplitLines(const QString& text);

// Reads a whole text file. On failure `lines` is left empty.
IoResult ReadTextLines(const QString& name, QStringList& lines);

// Opens an existing file at its end and writes the text (a missing file fails
// with "File not found"); flushed and closed at once.
IoResult AppendText(const QString& name, const QString& text);

// Creates the file, or truncates it when it exists, and writes the text.
IoResult CreateText(const QString& name, const QString& text);

// Replaces the file as a whole: the text goes to a temporary file in the same
// directory, which is then renamed over the old one. A failure at any step
// leaves the old file as it was.
IoResult ReplaceTextAtomically(const QString& name, const QString& text);

bool FileExists(const QString& name); // a file, not a directory
bool DeleteFileByName(const QString& name);

// The size of the entry of that name, -1 when there is none.
std::int32_t FileSizeByName(const QString& name);

// The full path of a name in the current directory.
QString FullPathOf(const QString& name);

struct DirectoryEntry {
    QString name;
    bool isDirectory = false;
};

// Entries of the current directory whose names match the wildcard pattern
// ('*' and '?'), without regard to letter case, hidden entries included, in
// the order in which the directory returns them.
QList<DirectoryEntry> ListDirectory(const QString& pattern);

} // namespace kodrel
