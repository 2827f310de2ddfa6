/*
 * Checks the base layer the rest of the program stands on: number parsing, error texts and the
 * guarded call, the Windows-1251 code page, line splitting, file access, wildcards and the release
 * of freed memory. The first groups are mostly tables of input and expected result, run in a loop
 * that names the failing case. The file tests share a fixture with a temporary folder, write bytes
 * directly and look at the outcome through the function under test or by reading the bytes back.
 * The last test measures the process itself and is built with glibc's allocator alone.
 */
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/freed_memory.h"
#include "platform/strtoint.h"
#include "platform/textfile.h"
#include "support/error_of.h"
#include "support/tempdir.h"

#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace kodrel;
using kodrel::test::ErrorOf;
using kodrel::test::InTempDir;

namespace {

// One text and its outcome; value counts when ok is true and is 0 as a filler otherwise.
struct IntCase {
    const char* text;
    bool ok;
    std::int32_t value;
};

TEST(WholeNumberConversion, AcceptsAndRejectsAsTheProgramRuleSays)
{
    // Leading blanks (not a tab) and one sign are accepted, trailing blanks are not. Decimal
    // numbers must fit 32 signed bits. Hexadecimal ones, after $, x or 0x, may fill all 32 bits
    // and are taken as a bit pattern, so $80000000 is the smallest integer and $FFFFFFFF is -1,
    // while a ninth digit is refused.
    const IntCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"   42", true, 42},
        {"+7", true, 7},
        {"-7", true, -7},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"x1F", true, 31},
        {"X1f", true, 31},
        {"0x10", true, 16},
        {"0X10", true, 16},
        {"-$10", true, -16},
        {"$7FFFFFFF", true, 2147483647},
        {"$80000000", true, INT32_MIN},
        {"$FFFFFFFF", true, -1},
        {"$123456789", false, 0}, // nine hexadecimal digits
        {"$", false, 0},
        {"0x", false, 0},
        {"$G1", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"42 ", false, 0}, // a trailing blank
        {"4 2", false, 0},
        {"- 4", false, 0},
        {"+", false, 0},
        {"12a", false, 0},
        {"abc", false, 0},
        {"1.5", false, 0},
        {"\t5", false, 0},
    };
    for (const auto& c : cases) {
        const auto result = TryStrToInt(QString::fromUtf8(c.text));
        EXPECT_EQ(result.has_value(), c.ok) << "text: '" << c.text << "'";
        // A failed EXPECT does not end the test, so the result is checked again before it is
        // dereferenced.
        if (c.ok && result) {
            EXPECT_EQ(*result, c.value) << "text: '" << c.text << "'";
        }
    }
}

TEST(WholeNumberConversion, ErrorNamesTheTextAsGiven)
{
    EXPECT_EQ(ErrorOf([] { StrToInt(QStringLiteral("Диск 7")); }), "'Диск 7' is not a valid integer value");
    EXPECT_THROW(StrToInt(QStringLiteral("Диск 7")), EConvertError);
}

TEST(ErrorTexts, MatchThePlatformTexts)
{
    // Codes 2, 3 and 5 have texts of their own; 112 shows the general form with the number.
    EXPECT_EQ(EInOutError(2).message(), "File not found");
    EXPECT_EQ(EInOutError(3).message(), "Path not found");
    EXPECT_EQ(EInOutError(5).message(), "File access denied");
    EXPECT_EQ(EInOutError(112).message(), "I/O error 112");
    EXPECT_EQ(ERangeError().message(), "Range check error");
    EXPECT_EQ(EReadError().message(), "Stream read error");
}

TEST(StandardErrorBox, ShowsErrorsAndSwallowsTheSilentAbort)
{
    std::vector<std::string> shown;
    SetStandardErrorBox([&](const std::string& text) { shown.push_back(text); });
    // Both throws give false, but the box is called for the first alone: a caller learns that the
    // work was cut short even when the user is shown nothing.
    EXPECT_FALSE(RunGuarded([] { throw ERangeError(); }));
    EXPECT_FALSE(RunGuarded([] { throw EAbort(); }));
    EXPECT_TRUE(RunGuarded([] {}));
    // The box holds a reference to the local vector, so it has to be taken down before the test
    // returns.
    SetStandardErrorBox(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"Range check error"});
}

TEST(CodePage1251, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = DecodeCp1251(all);
    // One character for each byte. The round trip below then shows that a file can be decoded and
    // written back without changing a byte.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(EncodeCp1251(text), all);
    // 256 bytes give 256 different characters.
    EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 256);
}

TEST(CodePage1251, KnownCharacters)
{
    // 0x98 has no character assigned in Windows-1251. It becomes U+0098, the control character of
    // the same number, so that this byte too can be turned back.
    const struct {
        unsigned char byte;
        char16_t character;
    } cases[] = {{0x41, u'A'}, {0xC0, u'А'}, {0xDF, u'Я'}, {0xE0, u'а'},  {0xFF, u'я'},
                 {0xA8, u'Ё'}, {0xB8, u'ё'}, {0xB9, u'№'}, {0x88, u'€'},  {0xA9, u'©'},
                 {0xAE, u'®'}, {0x96, u'–'}, {0xAB, u'«'}, {0x98, 0x0098}};
    for (const auto& c : cases) {
        const QByteArray byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(DecodeCp1251(byte), QString(QChar(c.character))) << int(c.byte);
        EXPECT_EQ(EncodeCp1251(QString(QChar(c.character))), byte) << int(c.byte);
    }
    // A character outside the code page becomes a question mark, and the text cannot be recovered
    // from the bytes. IsCp1251Character tells beforehand whether that would happen.
    EXPECT_EQ(EncodeCp1251(QStringLiteral("Ωa")), QByteArray("?a"));
    EXPECT_FALSE(IsCp1251Character(QChar(u'Ω')));
    EXPECT_TRUE(IsCp1251Character(QChar(u'ё')));
}

TEST(LineSplitting, LineEndsAndLoneCarriageReturnsKept)
{
    // A line end closes a line and does not open another, so "a\r\nb\r\n" is two lines; yet an
    // empty text is one empty line, the same as "\r\n". Of several carriage returns the one right
    // before the line feed belongs to the line end: "a\r\r\nb" gives "a\r" and "b".
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"\r\na", {"", "a"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\r\nc", {"a\rb", "c"}}, // a lone CR belongs to its line
        {"a\r", {"a\r"}},
        {"a\r\r\nb", {"a\r", "b"}},
        {"\ra\n\r", {"\ra", "\r"}},
        {"a\n\nb", {"a", "", "b"}},
    };
    // The same lines as bytes, however the text comes in pieces.
    const auto splitInPieces = [](std::string_view text, const std::vector<size_t>& cuts) {
        // The cuts must be in rising order, because each piece runs from the last cut to the next.
        // Equal cuts give an empty piece, which must change nothing.
        QStringList lines;
        const ByteLineSink take = [&lines](std::string_view line) {
            lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
            // True asks for the next line.
            return true;
        };
        ByteLineSplitter splitter(take);
        size_t from = 0;
        for (const size_t cut : cuts) {
            splitter.Feed(text.substr(from, cut - from));
            from = cut;
        }
        splitter.Feed(text.substr(from));
        // A last line without a line end is handed over here, since until now more of it could
        // have followed. The same goes for a carriage return at the very end, which might have
        // been half of a line end.
        splitter.Finish();
        return lines;
    };
    for (const auto& c : cases) {
        const std::string_view text = c.text;
        // In hexadecimal, so that carriage returns and line feeds can be told apart in the failure
        // message.
        SCOPED_TRACE(QByteArray(c.text).toHex().toStdString());
        EXPECT_EQ(SplitLines(QString::fromLatin1(c.text)), c.lines);
        QStringList whole;
        for (const std::string_view line : SplitByteLines(text))
            whole.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
        EXPECT_EQ(whole, c.lines);
        std::vector<size_t> everyByte;
        // Runs up to and including the size, so the first and last cuts leave an empty piece at
        // one end. In "a\r\nb" the cut at 2 parts the carriage return from its line feed.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            EXPECT_EQ(splitInPieces(text, {cut}), c.lines) << "cut at " << cut;
            everyByte.push_back(cut);
        }
        // With a cut at each position every byte arrives as a piece of its own.
        EXPECT_EQ(splitInPieces(text, everyByte), c.lines);
    }
}

class TextFiles : public InTempDir {};

TEST_F(TextFiles, ReadsWindows1251Lines)
{
    WriteBytes("t.txt", QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\r\nx\ny"));
    QStringList lines;
    ASSERT_TRUE(ReadTextLines("t.txt", lines, 1000).ok());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Привет"), "x", "y"}));

    // lines still holds the three lines from above, so the check after this one shows that a
    // failed read empties the list and leaves no old content for the caller.
    EXPECT_EQ(ReadTextLines("missing.txt", lines, 1000).code, EInOutError::fileNotFound);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(TextFiles, LinesAsBytesAPieceAtATimeWithTheFilesStamp)
{
    // Lines that run over the reader's 64 KB pieces, CR LF split between two of them.
    QByteArray content;
    QList<QByteArray> written;
    for (int n = 0; content.size() < 300000; ++n) {
        // The lengths grow by 37: 0, 37, 74 and so on. The loop ends after 128 lines, the longest
        // 4699 bytes, with 300992 bytes in all, so the pieces end at uneven places within the
        // lines. The changing letter would show lines that were mixed up.
        written.append(QByteArray(n * 37 % 70001, static_cast<char>('a' + n % 26)));
        content += written.last() + "\r\n";
    }
    WriteBytes("t.txt", content);
    QList<QByteArray> read;
    fileio::FileStamp stamp;
    ASSERT_TRUE(ReadByteLines(
                    "t.txt", 1000000,
                    [&read](std::string_view line) {
                        read.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
                        return true;
                    },
                    &stamp)
                    .ok());
    EXPECT_EQ(read, written);
    EXPECT_TRUE(stamp.exists);
    EXPECT_EQ(stamp.size, content.size());

    // The sink stops the reading.
    int given = 0;
    // The sink returns true for the first line and false for the second, so it is called twice.
    // Stopping early is the caller's choice and still counts as success.
    ASSERT_TRUE(ReadByteLines("t.txt", 1000000, [&given](std::string_view) { return ++given < 2; }).ok());
    EXPECT_EQ(given, 2);
    // The limit is in bytes, 1000 against a file of 300992; the file is refused as too large and
    // not cut short.
    EXPECT_EQ(ReadByteLines("t.txt", 1000, [](std::string_view) { return true; }).code,
              EInOutError::fileTooLarge);

    // The stamp: the same while the file is untouched, another after any change.
    fileio::FileStamp now;
    ASSERT_TRUE(StampOfFile("t.txt", now).ok());
    EXPECT_EQ(now, stamp);
    ASSERT_TRUE(AppendText("t.txt", "x").ok());
    ASSERT_TRUE(StampOfFile("t.txt", now).ok());
    EXPECT_NE(now, stamp);
    const fileio::FileStamp appended = now;
    // The append made the file one byte longer, and this text has that same length. The stamps can
    // therefore not differ by size, and the change has to show in something else they hold.
    ASSERT_TRUE(ReplaceTextAtomically("t.txt", QString(content.size() + 1, u'y')).ok()); // the same size
    ASSERT_TRUE(StampOfFile("t.txt", now).ok());
    EXPECT_NE(now, appended);
    // A missing file is not an error here: the call succeeds and resets the stamp to its default,
    // so no value of the earlier file remains in it.
    ASSERT_TRUE(StampOfFile("missing.txt", now).ok());
    EXPECT_EQ(now, fileio::FileStamp{});
}

TEST_F(TextFiles, AppendNeedsAnExistingFile)
{
    EXPECT_EQ(AppendText("a.txt", "x").code, EInOutError::fileNotFound);
    EXPECT_FALSE(QFile::exists("a.txt"));
    WriteBytes("a.txt", "1");
    // The text is encoded as Windows-1251 on the way out, so the letter is the single byte DF.
    // Line ends are written as given.
    ASSERT_TRUE(AppendText("a.txt", QStringLiteral("Я\r\n")).ok());
    EXPECT_EQ(ReadBytes("a.txt"), QByteArray("1\xDF\r\n"));
    // A folder under the file's name makes the open fail for any user, root included, which a
    // read-only file would not.
    BlockWithDirectory("d.txt");
    EXPECT_EQ(AppendText("d.txt", "x").code, EInOutError::accessDenied);
}

TEST_F(TextFiles, AppendOrCreateWritesItsOwnTextIntoANewFileOnly)
{
    // The third text replaces the entry when the file is new and is not a heading before it: the
    // first call leaves "created" alone, and the second adds "entry".
    ASSERT_TRUE(AppendOrCreateText("c.txt", "entry\r\n", "created\r\n").ok());
    EXPECT_EQ(ReadBytes("c.txt"), QByteArray("created\r\n"));
    ASSERT_TRUE(AppendOrCreateText("c.txt", "entry\r\n", "created\r\n").ok());
    EXPECT_EQ(ReadBytes("c.txt"), QByteArray("created\r\nentry\r\n"));
    BlockWithDirectory("d.txt");
    EXPECT_EQ(AppendOrCreateText("d.txt", "x", "y").code, EInOutError::accessDenied);
}

TEST_F(TextFiles, AtomicReplaceLeavesNoTraceAndKeepsTheOldFileOnFailure)
{
    WriteBytes("r.txt", "old");
    ASSERT_TRUE(ReplaceTextAtomically("r.txt", "new").ok());
    EXPECT_EQ(ReadBytes("r.txt"), QByteArray("new"));
    ASSERT_TRUE(ReplaceTextAtomically("fresh.txt", "").ok());
    EXPECT_EQ(ReadBytes("fresh.txt"), QByteArray(""));
    // The two are r.txt and fresh.txt. Hidden files are counted as well, since a temporary file
    // may have a name with a leading dot.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left behind";

    BlockWithDirectory("d.txt");
    EXPECT_EQ(ReplaceTextAtomically("d.txt", "x").code, EInOutError::accessDenied);
    EXPECT_TRUE(QFileInfo("d.txt").isDir());
}

TEST_F(TextFiles, AtomicReplaceKeepsAccessRightsAndLinks)
{
    WriteBytes("real.txt", "old");
    // Narrower than the rights a new file usually gets, so a replacement that did not carry them
    // over would be noticed.
    ASSERT_TRUE(QFile::setPermissions("real.txt", QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::link("real.txt", "link.txt"));
    // The write goes through the link to its target. Renaming a new file over the link's own name
    // would turn the link into a plain file and leave real.txt old.
    ASSERT_TRUE(ReplaceTextAtomically("link.txt", "new").ok());
    EXPECT_TRUE(QFileInfo("link.txt").isSymLink());
    EXPECT_EQ(ReadBytes("real.txt"), QByteArray("new"));
    // Qt also reports what the current user may do, in separate flags; the mask leaves those out
    // so that owner, group and others alone are compared.
    const QFile::Permissions everybody = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                         QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions("real.txt") & everybody, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(TextFiles, SizeByNameAndExistence)
{
    // -1 keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(FileSizeByName("none"), -1);
    WriteBytes("s", QByteArray(51201, 'x'));
    EXPECT_EQ(FileSizeByName("s"), 51201);
    EXPECT_TRUE(FileExists("s"));
    BlockWithDirectory("dir");
    EXPECT_FALSE(FileExists("dir"));
}

TEST(Wildcards, StarAndQuestionMarkInAnyLetterCase)
{
    // The star may stand for nothing, as in ".cd", and must be able to take more when a first
    // match leads nowhere: in "a.cd.cd" it has to pass the first ".cd" to reach the end. A
    // question mark needs exactly one character. The whole name must match, so "a.cdx" does not.
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"a.cd", "*.cd", true},
        {"B.CD", "*.cd", true},
        {"Диск.CD", "диск.cd", true},
        {".cd", "*.cd", true},
        {"a.cd.cd", "*.cd", true},
        {"a.cdx", "*.cd", false},
        {"cd", "*.cd", false},
        {"a.c", "*.cd", false},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"abc", "a?", false},
        {"axxbxxc", "a*b*c", true},
        {"axxbxx", "a*b*c", false},
        {"aXbYc", "*b?c", true},
        {"anything", "*", true},
        {"", "*", true},
        {"", "?", false},
        {"a**b", "a**b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " against " << c.pattern;
}

TEST_F(TextFiles, ListingMatchesTheExtensionInAnyCaseHiddenFilesIncluded)
{
    for (const char* name : {"a.cd", "B.CD", ".hidden.cd", "c.cdx", "d.txt", "cd"})
        WriteBytes(name, "x");
    // A folder whose name fits the pattern is listed too, and the caller tells it apart by
    // isDirectory.
    BlockWithDirectory("old.cd");
    QStringList files;
    QStringList directories;
    for (const auto& entry : ListDirectory("*.cd"))
        (entry.isDirectory ? directories : files).append(entry.name);
    // The order of the listing is not relied on. The sort goes by character code, which puts the
    // dot before capitals and capitals before small letters.
    files.sort();
    EXPECT_EQ(files, (QStringList{".hidden.cd", "B.CD", "a.cd"}));
    EXPECT_EQ(directories, QStringList{"old.cd"});
}

} // namespace

// glibc's allocator; a sanitizer's allocator takes its place and keeps its own pages.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
namespace {

// The process's resident memory in kilobytes.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The number follows the six characters of the label; strtol skips the blanks before it and
    // stops at the unit. Without such a line the result is -1, which the test's check of the first
    // reading catches.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace

// Blocks freed between blocks still in use stay resident until the release:
// it hands their pages back to the system.
TEST(FreedMemory, PagesFreedBetweenBlocksInUseGoBackToTheSystem)
{
    constexpr int kBlocks = 64;
    constexpr std::size_t kBlockBytes = 60 * 1024; // below the size the allocator maps on its own
    std::vector<std::unique_ptr<char[]>> freed;
    // These small blocks lie among the large ones and stay in use. Without them the freed memory
    // could join up at the end of the heap, where the allocator gives it back by itself, and the
    // release would have nothing left to show.
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < kBlocks; ++i) {
        freed.emplace_back(new char[kBlockBytes]);
        // Memory counts as resident once it has been written to, so each block is filled.
        std::fill_n(freed.back().get(), kBlockBytes, static_cast<char>(i + 1));
        kept.emplace_back(new char[16]);
    }
    freed.clear();
    const long before = ResidentKilobytes();
    ReturnFreedMemory();
    const long after = ResidentKilobytes();
    ASSERT_GT(before, 0);
    // 64 blocks of 60 kB are 3840 kB, and at least half, 1920 kB, has to go. The rest is
    // allowance, since a page that also holds part of a block in use cannot be returned.
    EXPECT_LT(after, before - kBlocks * 60 / 2)
        << "resident " << before << " kB before, " << after << " kB after";
}
#endif
