/*
 * Turns names into the file system's encoding and texts into Windows-1251, hands the work to
 * fileio and wraps the code it returns in an IoResult. Functions that change a file according to
 * its content do so in a callback that fileio runs during its own call. Lines are split by
 * ForEachLine when the text is in memory and by ByteLineSplitter when it comes in pieces; both
 * must keep the same rules, or the same file would give different lines. The name queries and the
 * directory listing at the end go through Qt instead.
 */
#include "platform/textfile.h"

#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kodrel {

void IoResult::throwIfFailed() const
{
    if (code != 0)
        throw EInOutError(code);
}

namespace {

std::string NativeName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

std::string Encoded(const QString& text)
{
    return EncodeCp1251(text).toStdString();
}

QString Decoded(const std::string& bytes)
{
    return DecodeCp1251(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace

namespace {
// Gives each line of `text` (a string of characters or of bytes) as its
// start and length: a line ends at CR LF or at a bare LF.
template <typename Text, typename Take> void ForEachLine(const Text& text, Take take)
{
    // Gives offsets, not pieces, so that one loop serves both the QString copies and the byte
    // views. "a\r\nb" gives (0, 1) and (3, 1).
    const auto size = static_cast<qsizetype>(text.size());
    qsizetype lineStart = 0;
    bool any = false;
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != u'\n')
            continue;
        const qsizetype end = i > lineStart && text[i - 1] == u'\r' ? i - 1 : i; // CR LF or a bare LF
        take(lineStart, end - lineStart);
        any = true;
        lineStart = i + 1;
    }
    // "a\n" ends here with nothing left and gives no second line; the empty text has given none
    // yet and gets its one empty line.
    if (lineStart < size || !any)
        take(lineStart, size - lineStart);
}
} // namespace

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    ForEachLine(text, [&](qsizetype start, qsizetype length) { lines.append(text.mid(start, length)); });
    return lines;
}

// The views are valid only while the storage behind `bytes` lives unchanged.
std::vector<std::string_view> SplitByteLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    ForEachLine(bytes, [&](qsizetype start, qsizetype length) {
        lines.push_back(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    });
    return lines;
}

bool ByteLineSplitter::Give(std::string_view line)
{
    givenAny_ = true;
    stopped_ = !take_(line);
    return !stopped_;
}

bool ByteLineSplitter::Feed(std::string_view piece)
{
    // Once the sink has stopped, the rest of this piece and later pieces are ignored.
    while (!stopped_ && !piece.empty()) {
        const size_t end = piece.find('\n');
        if (end == std::string_view::npos) {
            carry_.append(piece);
            break;
        }
        std::string_view line = piece.substr(0, end);
        // A line that lies within one piece is given as a view into it; only a line begun earlier
        // is joined in carry_. With "ab\r" and then "\ncd\n", the carry becomes "ab\r" again,
        // loses its CR below and is given as "ab", then "cd" follows.
        if (!carry_.empty()) {
            carry_.append(line);
            line = carry_;
        }
        if (!line.empty() && line.back() == '\r') // CR LF, or a bare LF
            line.remove_suffix(1);
        Give(line);
        // Cleared after Give, because `line` may be a view of carry_. A sink that keeps a line
        // must therefore copy it.
        carry_.clear();
        piece.remove_prefix(end + 1);
    }
    return !stopped_;
}

bool ByteLineSplitter::Finish()
{
    // A CR at the very end stays in the line, as in ForEachLine, since no LF follows it.
    if (!stopped_ && (!carry_.empty() || !givenAny_))
        Give(carry_);
    carry_.clear();
    return !stopped_;
}

IoResult ReadByteLines(const QString& name, qint64 limit, const ByteLineSink& take, fileio::FileStamp* stamp)
{
    ByteLineSplitter lines(take);
    const int code = fileio::ReadInPieces(
        NativeName(name), limit, [&lines](std::string_view piece) { return lines.Feed(piece); }, stamp);
    // Lines read before the failure have already gone to `take`; only the unfinished last one is
    // held back.
    if (code != 0)
        return {code};
    // Gives a last line without a line break; does nothing more when `take` has stopped.
    lines.Finish();
    return {};
}

IoResult StampOfFile(const QString& name, fileio::FileStamp& stamp)
{
    return {fileio::StampOf(NativeName(name), stamp)};
}

IoResult ReadTextLines(const QString& name, QStringList& lines, qint64 limit)
{
    lines.clear();
    std::string bytes;
    if (const int code = fileio::ReadWhole(NativeName(name), limit, bytes); code != 0)
        return {code};
    lines = SplitLines(Decoded(bytes));
    return {};
}

IoResult AppendText(const QString& name, const QString& text)
{
    return {fileio::Append(NativeName(name), Encoded(text))};
}

ConditionalAppendResult AppendTextUnlessLinePresent(const QString& name, const QString& text, qint64 limit,
                                                    const QString& line)
{
    // A line the code page cannot hold is in no file of it.
    const QByteArray encoded = EncodeCp1251(line);
    const bool storable = DecodeCp1251(encoded) == line;
    const std::string_view wanted(encoded.constData(), static_cast<size_t>(encoded.size()));
    // Returning false stops the splitter, so a false from Feed or Finish below means that the line
    // was found. When `line` does not survive the round trip through the code page, each line
    // counts as different, even one equal to its lossy encoding.
    const ByteLineSink differs = [&](std::string_view current) { return !storable || current != wanted; };
    ByteLineSplitter lines(differs);
    const fileio::ConditionalAppend done =
        fileio::AppendIf(NativeName(name), Encoded(text), limit, [&lines](std::string_view piece) {
            // The last line may lack a line break and is compared only in Finish, so the end of
            // the file has to be passed on too.
            return piece.empty() ? lines.Finish() : lines.Feed(piece); // an empty piece: the end
        });
    return {{done.code}, done.unreadable, done.appended};
}

IoResult TakeTextLines(const QString& name, qint64 limit, const QString& useChanges,
                       const std::function<IoResult(const QStringList& lines)>& use)
{
    // `use` runs inside TakeWhole, and its code is handed back to it as the callback's result.
    return {
        fileio::TakeWhole(NativeName(name), limit, NativeName(useChanges),
                          [&use](const std::string& bytes) { return use(SplitLines(Decoded(bytes))).code; })};
}

IoResult WhileTextFileUnchanged(const QString& name, const std::function<void()>& use)
{
    // `use` reports nothing, so the callback answers 0, success.
    return {fileio::WhileUnchanged(NativeName(name), [&use] {
        use();
        return 0;
    })};
}

IoResult AppendOrCreateText(const QString& name, const QString& text, const QString& textWhenCreated)
{
    const std::string created = Encoded(textWhenCreated);
    // The view points into `created`, which must outlive the call; a view of the temporary from
    // Encoded would dangle.
    const std::string_view createdView = created;
    return {fileio::Append(NativeName(name), Encoded(text), &createdView)};
}

IoResult ReplaceTextAtomically(const QString& name, const QString& text)
{
    const std::string bytes = Encoded(text);
    // The current content is ignored: the replacement is the same whatever the file holds.
    return {fileio::Replace(NativeName(name), 0, [&bytes](const std::string&, std::string& replacement) {
        replacement = bytes;
        return 0;
    })};
}

IoResult RewriteByteLines(const QString& name, qint64 limit, const ByteLinesChange& change,
                          const fileio::BeforeReplacing& beforeReplacing)
{
    return {fileio::Replace(
        NativeName(name), limit,
        [&change](const std::string& current, std::string& replacement) {
            // The lines are views into `current`; the change returns a string of its own, so
            // nothing refers to the old content afterwards.
            replacement = change(SplitByteLines(current));
            return 0;
        },
        beforeReplacing)};
}

ConditionalRewriteResult RewriteTextIf(const QString& name, qint64 limit, const OptionalTextChange& change)
{
    // Tells a declined change from a failed replace, as both end with a code other than 0. The
    // caller gets code 0 and false for a declined change, the code and false for a failure, 0 and
    // true for a rewrite.
    bool declined = false;
    const int code =
        fileio::Replace(NativeName(name), limit, [&](const std::string& current, std::string& replacement) {
            const std::optional<QString> text = change(SplitLines(Decoded(current)));
            if (!text) {
                declined = true;
                return -1; // stops the replace; not an I/O error
            }
            replacement = Encoded(*text);
            return 0;
        });
    if (declined)
        return {{}, false};
    return {{code}, code == 0};
}

bool FileExists(const QString& name)
{
    const QFileInfo info(name);
    // Qt follows links here, so a link that leads nowhere does not exist, while a pipe or a device
    // counts as a file.
    return info.exists() && !info.isDir();
}

bool EntryExists(const QString& name)
{
    const QFileInfo info(name);
    // exists() looks at a link's target; isSymLink adds the links whose target is missing.
    return info.exists() || info.isSymLink();
}

bool IsSpecialFile(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() && !info.isFile() && !info.isDir();
}

bool DeleteFileByName(const QString& name)
{
    // A file without any write permission bit is read-only for the program,
    // whoever runs it, and a read-only file is not deleted.
    const QFileInfo info(name);
    constexpr QFile::Permissions kWritable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // For a link the permission bits would be its target's, so they are not asked for: removing
    // takes away the link itself. A link to a folder counts as a folder and stays.
    return !info.isDir() && (info.isSymLink() || (info.permissions() & kWritable)) && QFile::remove(name);
}

std::int32_t FileSizeByName(const QString& name)
{
    const QFileInfo info(name);
    if (!info.exists())
        return -1;
    if (info.isDir())
        return 0;
    // Sizes beyond the 32-bit range are capped: a 3 GiB file gives 2147483647.
    return static_cast<std::int32_t>(std::min<qint64>(info.size(), INT32_MAX));
}

QString FullPathOf(const QString& name)
{
    return QDir::current().absoluteFilePath(name);
}

bool MatchesWildcard(QStringView name, QStringView pattern)
{
    // Greedy with one step back: the last '*' seen takes one more character
    // whenever what follows it fails to match.
    qsizetype at = 0;
    qsizetype next = 0;
    qsizetype star = -1;
    qsizetype starAt = 0;
    while (at < name.size()) {
        // '*' is tested before the literal comparison, so that a '*' in the name cannot use up the
        // pattern's '*' as a plain character.
        if (next < pattern.size() && pattern[next] == u'*') {
            star = next++;
            starAt = at;
        } else if (next < pattern.size() &&
                   (pattern[next] == u'?' || pattern[next].toCaseFolded() == name[at].toCaseFolded())) {
            ++next;
            ++at;
        } else if (star >= 0) {
            // "abab" against "*ab": the star first takes nothing and "ab" matches, but the name
            // goes on. The star then takes "a", which fails at "b", then "ab", and the rest
            // matches.
            next = star + 1;
            at = ++starAt;
        } else {
            return false;
        }
    }
    // Stars left over stand for nothing, so "abc" matches "abc*".
    while (next < pattern.size() && pattern[next] == u'*')
        ++next;
    return next == pattern.size();
}

QList<DirectoryEntry> ListDirectory(const QString& pattern)
{
    QList<DirectoryEntry> entries;
    // Without System, Qt leaves out pipes, devices and links that lead nowhere.
    const QFileInfoList infos = QDir::current().entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : infos) {
        // The dot has no special meaning here: "*.*" does not match a name without one.
        if (MatchesWildcard(info.fileName(), pattern))
            entries.append({info.fileName(), info.isDir()});
    }
    return entries;
}

} // namespace kodrel
