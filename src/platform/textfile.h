// Files of the program: text in Windows-1251 with CR LF line ends, each opened
// by its bare name in the current directory, opened, used and closed again
// within one call, every change under the file's own lock (platform/file_io).
// Failures come back as I/O error codes (0 is success), so that each caller
// decides whether a failure is reported or passed over.
#pragma once

#include "platform/file_io.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kodrel {

// What the program writes after a line.
inline const QString kLineBreak = QStringLiteral("\r\n");

// The outcome of one file operation: 0, or a code of EInOutError.
struct IoResult {
    int code = 0;
    bool ok() const { return code == 0; }
    // Raises the I/O error when the operation failed.
    void throwIfFailed() const;
};

// Splits text into lines: a line ends at CR LF or at a bare LF, a lone CR is
// part of the line, and a line break at the very end does not start another
// line. At least one line is always returned, so the empty text gives one
// empty line.
QStringList SplitLines(const QString& text);
// The same lines of a text's Windows-1251 bytes, as views into `bytes`.
std::vector<std::string_view> SplitByteLines(std::string_view bytes);

// Reads a whole regular text file of at most `limit` bytes ("File too large"
// otherwise; "File access denied" for a pipe, a device or a folder, without
// waiting for it). On failure `lines` is left empty.
IoResult ReadTextLines(const QString& name, QStringList& lines, qint64 limit);

// Splits text given a piece at a time into lines as SplitLines does, and
// gives each line as its bytes, without its line break; `take` returns false
// to stop. A line may run over any number of pieces.
using ByteLineSink = std::function<bool(std::string_view line)>;
class ByteLineSplitter {
public:
    explicit ByteLineSplitter(const ByteLineSink& take) : take_(take) {}
    // False once the sink has stopped.
    bool Feed(std::string_view piece);
    // Gives the last line: what follows the last line break, or the one
    // empty line of an empty text. False once the sink has stopped.
    bool Finish();

private:
    bool Give(std::string_view line);
    const ByteLineSink& take_;
    std::string carry_; // the start of a line that goes on in the next piece
    bool givenAny_ = false;
    bool stopped_ = false;
};

// Reads a regular text file's lines as ReadTextLines does, as their
// Windows-1251 bytes, a piece at a time: a long file is never in memory as a
// whole, and reading stops as soon as `take` returns false. `stamp` (when
// given) is the stamp of the content read.
IoResult ReadByteLines(const QString& name, qint64 limit, const ByteLineSink& take,
                       fileio::FileStamp* stamp = nullptr);

// The stamp of the file of that name now (the stamp of no file when it is missing).
IoResult StampOfFile(const QString& name, fileio::FileStamp& stamp);

// Appends the text to an existing file (a missing file fails with "File not
// found"; one without any write permission bit with "File access denied").
// A write that fails leaves the file exactly as it was.
IoResult AppendText(const QString& name, const QString& text);

// What AppendTextUnlessLinePresent did.
struct ConditionalAppendResult {
    IoResult result;         // 0, or the failure of the step that failed
    bool unreadable = false; // that step was reading the file's current lines
    bool appended = false;
};

// As AppendText, made only when no line of the file is `line` (the file's
// lines as ReadTextLines gives them, at most `limit` bytes, "File too large"
// beyond), looked for a piece at a time under the same lock as the append,
// so that no other copy of the program changes the file between the look and
// the append. Lines that cannot be read stop the append.
ConditionalAppendResult AppendTextUnlessLinePresent(const QString& name, const QString& text, qint64 limit,
                                                    const QString& line);

// Takes a text file for this copy of the program alone: reads its lines as
// ReadTextLines does and runs `use` on them while holding the file's lock. A
// second copy taking the same file meanwhile waits, and then finds it gone
// ("File not found") once the first has deleted it. `useChanges` names the
// file that `use` changes: a name that leads to that very file is refused
// with "File access denied" (its lock would wait for the one held).
IoResult TakeTextLines(const QString& name, qint64 limit, const QString& useChanges,
                       const std::function<IoResult(const QStringList& lines)>& use);

// Runs `use` while no copy of the program may change the file (its shared
// lock held; see fileio::WhileUnchanged). The result is the failure to take
// the lock, if any.
IoResult WhileTextFileUnchanged(const QString& name, const std::function<void()>& use);

// As AppendText; a missing file is created holding `textWhenCreated` instead.
IoResult AppendOrCreateText(const QString& name, const QString& text, const QString& textWhenCreated);

// Replaces the file's content, creating the file when it is missing: through a
// temporary file in the same folder, flushed and renamed over the old one, so
// that a failure at any step leaves the old file as it was. A file that may
// not be written, or has no write permission bit at all, is not replaced
// ("File access denied"); the new file keeps the old one's owner, group and
// mode, and a link leads to the file replaced. A file with several hard
// links, or one in a folder that takes no new file, is written in place and
// flushed; a write that fails there leaves the old bytes too.
IoResult ReplaceTextAtomically(const QString& name, const QString& text);

// As ReplaceTextAtomically, with the new content made from the file's lines
// as they are under the file's lock (as their Windows-1251 bytes, at most
// `limit` in all), so that a change made meanwhile by another copy of the
// program is not lost. The change gives the new content's bytes.
// `beforeReplacing` is fileio::Replace's: the last step before the new content
// takes the file's place, which a code other than 0 stops.
using ByteLinesChange = std::function<std::string(const std::vector<std::string_view>& currentLines)>;
IoResult RewriteByteLines(const QString& name, qint64 limit, const ByteLinesChange& change,
                          const fileio::BeforeReplacing& beforeReplacing = {});

// As RewriteByteLines, on the lines as texts, when the change gives a text: a
// change that gives none leaves the file exactly as it was (and a missing
// file missing).
using OptionalTextChange = std::function<std::optional<QString>(const QStringList& currentLines)>;
struct ConditionalRewriteResult {
    IoResult result;
    bool rewritten = false;
};
ConditionalRewriteResult RewriteTextIf(const QString& name, qint64 limit, const OptionalTextChange& change);

bool FileExists(const QString& name); // a file, not a directory
// An entry of any kind, also a link that leads nowhere.
bool EntryExists(const QString& name);
// An entry that is neither a regular file nor a directory: a pipe, a device, a socket.
bool IsSpecialFile(const QString& name);
// Deletes a file; a folder, or a file without any write permission bit
// (read-only for the program whoever runs it), stays.
bool DeleteFileByName(const QString& name);

// The size of the entry of that name, -1 when there is none.
std::int32_t FileSizeByName(const QString& name);

// The full path of a name in the current directory.
QString FullPathOf(const QString& name);

struct DirectoryEntry {
    QString name;
    bool isDirectory = false;
};

// Whether the name matches the wildcard pattern: '*' stands for any
// characters, '?' for any one, and letter case does not count.
bool MatchesWildcard(QStringView name, QStringView pattern);

// Entries of the current directory whose names match the wildcard pattern
// ('*' and '?'), without regard to letter case, hidden entries included, in
// the order in which the directory returns them.
QList<DirectoryEntry> ListDirectory(const QString& pattern);

} // namespace kodrel
