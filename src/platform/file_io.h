// Whole-file operations on the system's files, below Qt: reading a regular
// file up to a size cap, appending that never leaves part of a write behind,
// and replacing a file's content with its owner, mode and links kept. Every
// change of a file happens under an exclusive advisory lock on the file
// itself, so that copies of the program sharing a folder never lose each
// other's writes. A file without any write permission bit is read-only for
// every change, also when the system would let the user (root) write it: it
// is "File access denied", as for a user the system refuses. Results are 0 or
// a code of EInOutError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kodrel::fileio {

// Reads a whole regular file. Anything else (a directory, a pipe, a device)
// fails with "File access denied" without waiting for it; a file larger than
// `limit` bytes fails with "File too large". On failure `bytes` is empty.
int ReadWhole(const std::string& path, std::int64_t limit, std::string& bytes);

// What tells one state of a file from another without reading it: the file
// the name leads to, its size and the times of its last change of content and
// of state. A file changed in place within one tick of the system's clock, to
// the same size, keeps its stamp; every replace gives a new one.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file the name leads to now; a missing file has the stamp
// of no file (0 is returned), any other failure is its code.
int StampOf(const std::string& path, FileStamp& stamp);

// Takes a file's content one piece after another, in order; false stops the reading.
using ChunkSink = std::function<bool(std::string_view chunk)>;

// Reads a regular file as ReadWhole does, one piece at a time (at most 64 KB
// in memory), under a shared lock; `stamp` (when given) is the stamp of the
// content read. A sink that stops the reading is no failure.
int ReadInPieces(const std::string& path, std::int64_t limit, const ChunkSink& take,
                 FileStamp* stamp = nullptr);

// Runs `use` while holding the shared lock of the regular file the name
// leads to, so that no copy of the program changes the file meanwhile (a
// file another copy replaced while this one waited is opened anew). A
// missing file has no lock to take: `use` runs all the same. Returns the
// failure to open or lock the file, else what `use` returns.
int WhileUnchanged(const std::string& path, const std::function<int()>& use);

// Appends the bytes to an existing regular file ("File not found" when it is
// missing). When `bytesWhenCreated` is given, a missing file is created with
// those bytes instead. A write that fails (full disk, size limit) is cut back,
// so the file stays exactly as it was.
int Append(const std::string& path, std::string_view bytes,
           const std::string_view* bytesWhenCreated = nullptr);

// What AppendIf did.
struct ConditionalAppend {
    int code = 0;            // 0, or the code of the step that failed
    bool unreadable = false; // the step that failed was reading the current content
    bool appended = false;
};

// As Append to an existing file, made unless `look`, given the file's
// current content a piece at a time (at most `limit` bytes, "File too large"
// beyond) and then an empty piece for its end, returns false. The content is read under the same lock as the
// append: no other copy of the program changes the file between the look and
// the append. A content that cannot be read stops the append.
ConditionalAppend AppendIf(const std::string& path, std::string_view bytes, std::int64_t limit,
                           const ChunkSink& look);

// Takes a regular file for this copy of the program alone: reads it whole (as
// ReadWhole does) and runs `use` on its content while holding the file's
// exclusive lock. A second copy taking the same file waits meanwhile and then
// opens the name anew, so it finds the file gone ("File not found") once the
// first has deleted it. `usePath` is the file that `use` changes under that
// file's own lock: a path that leads to the same file is refused ("File access
// denied"), since that lock would wait for ever for the one held here.
// Returns the read's failure or what `use` returns.
int TakeWhole(const std::string& path, std::int64_t limit, const std::string& usePath,
              const std::function<int(const std::string& bytes)>& use);

// Makes the new content of a file from its current content (read under the
// lock, at most `limit` bytes); returns 0 or a code that stops the change.
using ContentChange = std::function<int(const std::string& current, std::string& replacement)>;

// Replaces the content of a file, creating it when it is missing. A file that
// may not be read and written is left alone ("File access denied"). The new
// content goes to a temporary file beside it, flushed, then renamed over it,
// keeping its owner, group and mode; a file with several hard links, or one
// beside which no temporary file can be made, is written in place and
// flushed, in an order that lets a failed write leave the old bytes.
// Temporary files of ours that an interrupted replace left behind are removed.
// `limit` caps the current content read for `change`; a change that does not
// look at the current content may pass 0 (nothing is read).
//
// `beforeReplacing`, when given, runs under the lock once the new content is
// on the disk beside the file, just before it takes the file's place (for a
// file written in place: before its first byte is written); a code other
// than 0 stops the replace there, the file as it was, and is returned.
using BeforeReplacing = std::function<int()>;
int Replace(const std::string& path, std::int64_t limit, const ContentChange& change,
            const BeforeReplacing& beforeReplacing = {});

// Whether `path` is a folder of this user's own: a folder itself (not a
// symbolic link to one) that belongs to the user the program runs as.
bool IsOwnFolder(const std::string& path);

// The name pattern of our temporary files: "." + file name + "." + 8
// hexadecimal digits + ".tmp".
bool IsTemporaryFileOf(std::string_view candidate, std::string_view fileName);

// From now on a write beyond the process's file-size limit fails with "File
// too large", as one on a full disk fails, instead of ending the program
// (SIGXFSZ is ignored).
void LetWritesBeyondTheSizeLimitFail();

// The platform's whole-file advisory lock, held until the descriptor is
// closed: flock on POSIX systems (a Windows port would use LockFileEx).
// Returns 0 or an errno value; file systems without locks count as locked.
int LockWholeFile(int descriptor, bool exclusive);

} // namespace kodrel::fileio
