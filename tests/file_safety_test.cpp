// The text files against special files, huge files, failed writes, files that
// may not be written, other owners, hard links, closed folders and leftovers.
#include "platform/errors.h"
#include "platform/textfile.h"
#include "support/child_process.h"
#include "support/tempdir.h"

#include <QDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kodrel;
using kodrel::test::InTempDir;
using kodrel::test::RunAsOrdinaryUser;
using kodrel::test::RunWithFileSizeLimit;

namespace {

class FileSafety : public InTempDir {
protected:
    static struct stat StatOf(const char* name)
    {
        struct stat info {};
        EXPECT_EQ(::stat(name, &info), 0) << name;
        return info;
    }
    static QStringList Entries(const QString& folder = QStringLiteral("."))
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A call that would wait for ever ends its child process with -1.
    static int RunWithin10Seconds(const std::function<int()>& body)
    {
        return test::RunInChild([&body] {
            ::alarm(10);
            return body();
        });
    }
    // Lets an ordinary user into the test's folder.
    static void OpenFolderToEveryone() { ASSERT_EQ(::chmod(".", 0777), 0); }
};

TEST_F(FileSafety, OnlyRegularFilesWithinTheCapAreReadAndNothingWaits)
{
    ASSERT_EQ(::mkfifo("pipe", 0666), 0); // nobody writes to it: an open that waits would never end
    BlockWithDirectory("folder");
    WriteBytes("fits", QByteArray(1000, 'x'));
    WriteBytes("big", QByteArray(1001, 'x'));
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"pipe", EInOutError::accessDenied},
        {"folder", EInOutError::accessDenied},
        {"/dev/zero", EInOutError::accessDenied},
        {"big", EInOutError::fileTooLarge},
        {"fits", 0},
        {"missing", EInOutError::fileNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunWithin10Seconds([&c] {
                      QStringList lines;
                      const int code = ReadTextLines(c.name, lines, 1000).code;
                      return lines.size() == (code == 0 ? 1 : 0) ? code : 250;
                  }),
                  c.code)
            << c.name;
    }
    // Nor does a change wait on the pipe, or turn it into a file.
    EXPECT_EQ(RunWithin10Seconds([] { return AppendText("pipe", "x").code; }), EInOutError::accessDenied);
    EXPECT_EQ(RunWithin10Seconds([] { return AppendOrCreateText("pipe", "x", "y").code; }),
              EInOutError::accessDenied);
    EXPECT_EQ(RunWithin10Seconds([] { return ReplaceTextAtomically("pipe", "x").code; }),
              EInOutError::accessDenied);
    EXPECT_TRUE(S_ISFIFO(StatOf("pipe").st_mode));
    EXPECT_EQ(EInOutError(EInOutError::fileTooLarge).message(), "File too large");
}

TEST_F(FileSafety, AFailedWriteLeavesEveryFileAsItWas)
{
    WriteBytes("log", "0123456789");
    // Room for six more bytes: part of the line would fit.
    EXPECT_EQ(RunWithFileSizeLimit(16, [] { return AppendText("log", "a line beyond the limit\r\n").code; }),
              EInOutError::fileTooLarge);
    EXPECT_EQ(ReadBytes("log"), QByteArray("0123456789"));
    EXPECT_EQ(RunWithFileSizeLimit(16, [] { return AppendText("log", "fits\r\n").code; }), 0);
    EXPECT_EQ(ReadBytes("log"), QByteArray("0123456789fits\r\n"));

    // A new file that cannot take its first line is not left behind.
    EXPECT_EQ(RunWithFileSizeLimit(4, [] { return AppendOrCreateText("new", "x", "first line").code; }),
              EInOutError::fileTooLarge);
    EXPECT_FALSE(QFile::exists("new"));

    // A replace that cannot be written keeps the old file and leaves no temporary file.
    EXPECT_EQ(RunWithFileSizeLimit(20, [] { return ReplaceTextAtomically("log", QString(30, u'n')).code; }),
              EInOutError::fileTooLarge);
    EXPECT_EQ(ReadBytes("log"), QByteArray("0123456789fits\r\n"));
    // Nor is a file that was missing left behind empty.
    EXPECT_EQ(RunWithFileSizeLimit(4, [] { return ReplaceTextAtomically("config", "0\r\nno\r\n").code; }),
              EInOutError::fileTooLarge);
    EXPECT_EQ(Entries(), QStringList{"log"});
}

// A file with several names is written in place, so that every name keeps
// leading to it; a write that fails there still leaves the old bytes under
// every name, whether it fails growing the file or overwriting what it held.
TEST_F(FileSafety, AFailedWriteInPlaceLeavesTheOldBytesUnderEveryName)
{
    const QByteArray settings = "0\r\nno\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n"; // 43 bytes
    const struct {
        const char* what;
        rlim_t limit;
        int length; // of the new content
    } cases[] = {
        {"a longer file beyond the limit", 50, 60},
        {"a shorter file beside an old one beyond the limit", 16, 30},
        {"a longer file, the old one beyond the limit already", 16, 60},
    };
    const std::function<int(const QString&)> replaces[] = {
        [](const QString& text) { return ReplaceTextAtomically("config.cfg", text).code; },
        [](const QString& text) {
            return RewriteByteLines(
                       "config.cfg", 4096,
                       [&text](const std::vector<std::string_view>&) { return text.toStdString(); })
                .code;
        },
    };
    for (const auto& c : cases) {
        for (const auto& replace : replaces) {
            QFile::remove("config.cfg");
            QFile::remove("backup.cfg");
            WriteBytes("config.cfg", settings);
            ASSERT_EQ(::link("config.cfg", "backup.cfg"), 0);
            EXPECT_EQ(RunWithFileSizeLimit(c.limit, [&] { return replace(QString(c.length, u'n')); }),
                      EInOutError::fileTooLarge)
                << c.what;
            EXPECT_EQ(ReadBytes("config.cfg"), settings) << c.what;
            EXPECT_EQ(ReadBytes("backup.cfg"), settings) << c.what;
            EXPECT_EQ(StatOf("config.cfg").st_ino, StatOf("backup.cfg").st_ino);
        }
    }
    // Within the limit it is written, shorter and longer, still under both names.
    for (const int length : {10, 45}) {
        EXPECT_EQ(
            RunWithFileSizeLimit(
                50, [length] { return ReplaceTextAtomically("config.cfg", QString(length, u'n')).code; }),
            0);
        EXPECT_EQ(ReadBytes("backup.cfg"), QByteArray(length, 'n'));
    }
    EXPECT_EQ(Entries(), (QStringList{"backup.cfg", "config.cfg"}));
}

TEST_F(FileSafety, AFileThatMayNotBeWrittenIsNeitherAppendedToNorReplaced)
{
    OpenFolderToEveryone(); // the folder takes new files: only the file's own rights stop a replace
    WriteBytes("read-only", "kept");
    ASSERT_EQ(::chmod("read-only", 0444), 0);
    EXPECT_EQ(RunAsOrdinaryUser([] { return AppendText("read-only", "x").code; }), EInOutError::accessDenied);
    EXPECT_EQ(RunAsOrdinaryUser([] { return ReplaceTextAtomically("read-only", "x").code; }),
              EInOutError::accessDenied);
    EXPECT_EQ(ReadBytes("read-only"), QByteArray("kept"));
    EXPECT_EQ(StatOf("read-only").st_mode & 07777, 0444u);
}

// Without any write permission bit a file is read-only whoever runs the
// program: root, whom the system lets write it, is refused as well. (Run as
// root, this shows what the system alone would allow.)
TEST_F(FileSafety, AFileWithoutWritePermissionBitsIsReadOnlyForEveryUser)
{
    const std::function<int()> changes[] = {
        [] { return AppendText("file", "x").code; },
        [] { return AppendOrCreateText("file", "x", "y").code; },
        [] { return ReplaceTextAtomically("file", "x").code; },
        [] {
            return RewriteByteLines("file", 100, [](const std::vector<std::string_view>&) { return "x"; })
                .code;
        },
    };
    for (const mode_t mode : {0444, 0400, 0555, 0000}) {
        for (const bool hardLinked : {false, true}) { // a hard-linked file is written in place
            for (const auto& change : changes) {
                QFile::remove("file");
                QFile::remove("other name");
                WriteBytes("file", "kept");
                if (hardLinked) {
                    ASSERT_EQ(::link("file", "other name"), 0);
                }
                ASSERT_EQ(::chmod("file", mode), 0);
                EXPECT_EQ(change(), EInOutError::accessDenied) << std::oct << mode << " " << hardLinked;
                EXPECT_EQ(StatOf("file").st_mode & 07777, mode);
                ASSERT_EQ(::chmod("file", 0644), 0);
                EXPECT_EQ(ReadBytes("file"), QByteArray("kept")) << std::oct << mode;
            }
        }
    }
    // One write permission bit, even the group's alone, is enough for whom the system lets write.
    WriteBytes("file", "old");
    ASSERT_EQ(::chmod("file", 0464), 0);
    if (::geteuid() == 0) {
        EXPECT_TRUE(ReplaceTextAtomically("file", "new").ok());
        EXPECT_EQ(ReadBytes("file"), QByteArray("new"));
    }
}

TEST_F(FileSafety, AReplacedFileKeepsItsOwnerGroupModeAndHardLinks)
{
    WriteBytes("owned", "old");
    ASSERT_EQ(::chmod("owned", 0640), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown("owned", 12345, 23456), 0); // somebody else's file, as only root can make one
    }
    const struct stat before = StatOf("owned");
    ASSERT_TRUE(ReplaceTextAtomically("owned", "new").ok());
    const struct stat after = StatOf("owned");
    EXPECT_EQ(ReadBytes("owned"), QByteArray("new"));
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    WriteBytes("first", "a longer old content");
    ASSERT_EQ(::link("first", "second"), 0);
    ASSERT_TRUE(ReplaceTextAtomically("first", "new").ok());
    EXPECT_EQ(ReadBytes("second"), QByteArray("new")) << "both names still lead to one file";
    EXPECT_EQ(StatOf("first").st_ino, StatOf("second").st_ino);
    EXPECT_EQ(Entries(), (QStringList{"first", "owned", "second"}));
}

TEST_F(FileSafety, AFolderThatTakesNoNewFileHasItsFilesWrittenInPlace)
{
    OpenFolderToEveryone();
    ASSERT_TRUE(QDir().mkdir("closed"));
    WriteBytes("closed/data", "old content, longer than the new");
    ASSERT_EQ(::chmod("closed/data", 0666), 0);
    ASSERT_EQ(::chmod("closed", 0555), 0);
    EXPECT_EQ(RunAsOrdinaryUser([] { return ReplaceTextAtomically("closed/data", "new").code; }), 0);
    EXPECT_EQ(ReadBytes("closed/data"), QByteArray("new"));
    EXPECT_EQ(Entries("closed"), QStringList{"data"});
    ASSERT_EQ(::chmod("closed", 0755), 0);
}

TEST_F(FileSafety, LeftoversOfAnInterruptedReplaceGoAtTheNextReplaceOfThatFile)
{
    WriteBytes("database.db", "\r\na:b:c:CD");
    WriteBytes(".database.db.0123abcd.tmp", "\r\na:b:c:CD\r\nhalf");
    WriteBytes(".database.db.ffffffff.tmp", "");
    for (const char* other : {".database.db.notours.tmp", ".database.db.0123abcd.tmp.x",
                              ".kodrel.log.0123abcd.tmp", "database.db.0123abcd.tmp"})
        WriteBytes(other, "not ours to remove");
    ASSERT_TRUE(ReplaceTextAtomically("database.db", "").ok());
    EXPECT_EQ(Entries(),
              (QStringList{".database.db.0123abcd.tmp.x", ".database.db.notours.tmp",
                           ".kodrel.log.0123abcd.tmp", "database.db", "database.db.0123abcd.tmp"}));
}

} // namespace
