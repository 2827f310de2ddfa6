/*
 * Exercises the catalogue's text helpers, its line table and selector, and the functions that
 * append to, store in, load, rewrite and empty database.db. The file tests run in a fixture that
 * owns one table and one selector; they write raw bytes, call the functions and compare the bytes
 * or items that result. Data flows from the file through a load into numbered table slots and
 * selector items, and a deletion flows back when a slot is cleared and the table is handed to the
 * rewrite. Slot numbers are line numbers in the file counted from 1, and the items carry the same
 * numbers, so several tests depend on a load coming before the edit.
 */
#include "catalogue/catalogue.h"
#include "catalogue/selector.h"
#include "platform/errors.h"
#include "support/tempdir.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace kodrel;
using kodrel::test::InTempDir;

namespace {

TEST(GetField, SplitsAtTheSeparator)
{
    // Fields count from 1, and an index without a field gives an empty string. A missing field
    // therefore looks like an empty one: "a:" gives "" for both 2 and 3. A colon inside the title
    // shifts what follows, so field 2 of "A:B:W:P:CD" is "B", not "W".
    const struct {
        const char* text;
        int index;
        const char* field;
    } cases[] = {
        {"T:W:P:DVD", 1, "T"}, {"T:W:P:DVD", 4, "DVD"}, {"T:W:P:DVD", 5, ""}, {"T:W:P:DVD", 0, ""},
        {"T:W:P:DVD", -1, ""}, {"a::c", 2, ""},         {"a::c", 3, "c"},     {":x", 1, ""},
        {":x", 2, "x"},        {"abc", 1, "abc"},       {"abc", 2, ""},       {"a:", 1, "a"},
        {"a:", 2, ""},         {"a:", 3, ""},           {"", 1, ""},          {"A:B:W:P:CD", 2, "B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetField(QString::fromUtf8(c.text), ":", c.index), QString::fromUtf8(c.field))
            << c.text << " #" << c.index;

    // The line is 279 + 11 + 10 = 300 characters long and its first separator sits at offset 279,
    // so a field of that length must come back whole and the next one must still be found.
    QString longLine(279, u'x');
    longLine += QStringLiteral(":rest:of:it");
    longLine += QString(300 - longLine.size(), u'y');
    EXPECT_EQ(GetField(longLine, ":", 1), QString(279, u'x'));
    EXPECT_EQ(GetField(longLine, ":", 2), QStringLiteral("rest"));
}

TEST(EmptyRecordLine, AllFourFieldsEmptyAsTextAndAsBytes)
{
    // A blank is content, so " :::" is not empty while ":::" is.
    const struct {
        const char* line;
        bool empty;
    } cases[] =
        {
            {"", true},       {":", true},     {":::", true},
            {"::::::", true}, {"::::x", true}, // a fifth field does not count
            {":::x", false},  {"x", false},    {"x:::", false},
            {":x::", false},  {" :::", false}, {"::: ", false},
        };
    // The samples are plain ASCII, so the decoded text and the raw bytes say the same thing and
    // both checks must agree on them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsEmptyRecordLine(QString::fromLatin1(c.line)), c.empty);
        EXPECT_EQ(IsEmptyRecordBytes(c.line), c.empty);
    }
}

TEST(Selector, UpperCaseSortedAsTextAndLineNumbers)
{
    SelectorList selector;
    selector.addItem(SelectorItem(9, "nine"));
    selector.addItem(SelectorItem(10, "ten"));
    selector.addItem(SelectorItem(2, QStringLiteral("диск ёлка")));
    // The order is that of text, not of numbers: "10" comes before "2" because '1' sorts before
    // '2'.
    EXPECT_EQ(selector.items(), (QStringList{"10:TEN", QStringLiteral("2:ДИСК ЁЛКА"), "9:NINE"}));
    // The text is upper-cased like the items but need not match one of them.
    selector.setText(QStringLiteral("2:disc µ"));
    EXPECT_EQ(selector.text(), QStringLiteral("2:DISC µ")); // µ has no capital in the code page

    EXPECT_EQ(LineNumberOf("2:DISC"), 2);
    EXPECT_EQ(LineNumberOf("17"), 17);
    // The part before the colon is read as a number, and a leading $ makes it hexadecimal, so $A
    // is 10. Text without such a number throws, which a caller passing on the selector's prompt
    // has to expect.
    EXPECT_EQ(LineNumberOf("$A:X"), 10);
    EXPECT_THROW(LineNumberOf(QStringLiteral("ВЫБЕРИТЕ ФАЙЛ")), EConvertError);
    EXPECT_THROW(LineNumberOf("OLD.CD"), EConvertError);
    EXPECT_THROW(LineNumberOf(""), EConvertError);
}

TEST(CatalogueTableSlots, RangeIsOneToThousand)
{
    // An empty table still answers for slots 1 to 1000 with a null string; only numbers outside
    // that range throw, for reading and writing alike.
    CatalogueTable table;
    EXPECT_EQ(table.lineCount(), 0);
    EXPECT_EQ(table.line(1), QString());
    EXPECT_EQ(table.line(1000), QString());
    EXPECT_THROW(table.line(0), ERangeError);
    EXPECT_THROW(table.line(1001), ERangeError);
    EXPECT_THROW(table.setLine(1001, "x"), ERangeError);
}

class CatalogueFile : public InTempDir {
protected:
    // Table and selector are filled by the same call, which keeps an item's number valid as a slot
    // number.
    void Load() { LoadCatalogue(table, selector); }
    CatalogueTable table;
    SelectorList selector;
};

TEST_F(CatalogueFile, LayoutOnDiskAfterAppendsAndTheLoadThatFollows)
{
    WriteBytes("database.db", "");
    ASSERT_TRUE(AppendRecord("Disc:1 May:Ann:CD").ok());
    ASSERT_TRUE(AppendRecord(QStringLiteral("Диск:вчера:Борис:DVD")).ok());
    EXPECT_EQ(ReadBytes("database.db"),
              QByteArray(
                  "\r\nDisc:1 May:Ann:CD\r\n\xC4\xE8\xF1\xEA:\xE2\xF7\xE5\xF0\xE0:\xC1\xEE\xF0\xE8\xF1:DVD"));

    // A load replaces the items, so "stale.cd" must vanish, but it leaves the text shown in the
    // selector alone.
    selector.setText(QStringLiteral("ВЫБЕРИТЕ ФАЙЛ"));
    selector.addItem("stale.cd");
    Load();
    EXPECT_EQ(table.lineCount(), 3);
    EXPECT_EQ(table.line(2), "Disc:1 May:Ann:CD");
    EXPECT_EQ(selector.items(), (QStringList{"2:DISC", QStringLiteral("3:ДИСК")}));
    EXPECT_EQ(selector.text(), QStringLiteral("ВЫБЕРИТЕ ФАЙЛ"));
}

TEST_F(CatalogueFile, AppendAddsNothingBeforeTheLineBreakAndNeedsTheFile)
{
    EXPECT_EQ(AppendRecord("A:B:C:CD").code, EInOutError::fileNotFound);
    EXPECT_FALSE(QFile::exists("database.db"));
    WriteBytes("database.db", "x:y:z:CD\r\n");
    ASSERT_TRUE(AppendRecord("A:B:C:CD").ok());
    // The file already ended with a line break, so the one put before the new record leaves an
    // empty line between the two.
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("x:y:z:CD\r\n\r\nA:B:C:CD"));
}

TEST_F(CatalogueFile, LoadEdgeCases)
{
    // A missing file: one empty line, no items, no message.
    Load();
    EXPECT_EQ(table.lineCount(), 1);
    EXPECT_TRUE(selector.items().isEmpty());

    // Bare LF line ends; a title-less line keeps its number; a longer load then a shorter one.
    WriteBytes("database.db", "\na:1:2:CD\n:x:y:DVD\nb:3:4:CD\nc:5:6:CD");
    Load();
    EXPECT_EQ(table.lineCount(), 5);
    EXPECT_EQ(selector.items(), (QStringList{"2:A", "4:B", "5:C"}));
    WriteBytes("database.db", "\r\nz:1:2:CD");
    Load();
    EXPECT_EQ(table.lineCount(), 2);
    // Slots 3 and 5 held records after the longer load; the shorter one has to blank them, or
    // deleted records would seem to live on.
    EXPECT_EQ(table.line(3), QString());
    EXPECT_EQ(table.line(5), QString());
    EXPECT_EQ(selector.items(), QStringList{"2:Z"});
}

TEST_F(CatalogueFile, StoreRecordLooksForTheWholeLineExactlyFirst)
{
    const StoreResult missing = StoreRecord("a:b:c:CD");
    EXPECT_EQ(missing.outcome, StoreOutcome::Failed);
    EXPECT_EQ(missing.failure.code, EInOutError::fileNotFound);
    EXPECT_FALSE(QFile::exists("database.db"));

    WriteBytes("database.db", "\r\na:b:c:CD\r\nd:e:f:DVD\r\ng:h:i:CD");
    const struct {
        const char* record;
        StoreOutcome outcome;
    } cases[] = {
        {"d:e:f:DVD", StoreOutcome::AlreadyStored}, // in the middle of the file
        {"g:h:i:CD", StoreOutcome::AlreadyStored},  // at its end
        {"D:e:f:DVD", StoreOutcome::Stored},        // letter case counts
        {"d:e:f:DVD ", StoreOutcome::Stored},       // so do blanks
        {"d:e:f:CD", StoreOutcome::Stored},         // and the kind
        {"d:e:f:CD", StoreOutcome::AlreadyStored},  // stored just now
    };
    // The cases share one file and depend on their order: the last finds the record that the one
    // before it appended.
    for (const auto& c : cases)
        EXPECT_EQ(StoreRecord(c.record).outcome, c.outcome) << c.record;
    EXPECT_EQ(ReadBytes("database.db"),
              QByteArray("\r\na:b:c:CD\r\nd:e:f:DVD\r\ng:h:i:CD\r\nD:e:f:DVD\r\nd:e:f:DVD \r\nd:e:f:CD"));
}

// A catalogue that cannot be read is never taken for one without the record:
// the store is refused with the cause and the file stays as it was.
TEST_F(CatalogueFile, ACatalogueThatCannotBeReadRefusesEveryStore)
{
    // Exactly one byte over the limit. The first record tried below is really in the file, yet
    // even that one must be answered with Unreadable rather than AlreadyStored.
    QByteArray content = "\r\nDisc:1:Ann:CD\r\n";
    content += QByteArray(static_cast<qsizetype>(kCatalogueSizeLimit) + 1 - content.size(), 'x');
    WriteBytes("database.db", content);
    for (const char* record : {"Disc:1:Ann:CD", "New:2:Bob:DVD"}) {
        const StoreResult stored = StoreRecord(record);
        EXPECT_EQ(stored.outcome, StoreOutcome::Unreadable) << record;
        EXPECT_EQ(stored.failure.code, EInOutError::fileTooLarge) << record;
    }
    // Compared as a boolean, because EXPECT_EQ would print both huge arrays on a failure.
    EXPECT_TRUE(ReadBytes("database.db") == content) << "nothing appended";

    QStringList lines;
    EXPECT_EQ(ReadCatalogueLines(lines).code, EInOutError::fileTooLarge);
    // The list is one empty line after a failure, just as for a missing file, so only the returned
    // result tells the two apart.
    EXPECT_EQ(lines, QStringList{QString()});
    EXPECT_EQ(UnreadableCatalogueText(IoResult{EInOutError::fileTooLarge}),
              QStringLiteral("База данных не прочитана: файл database.db больше 32 МБ."));

    // A missing catalogue is an empty one, not an unreadable one.
    QFile::remove("database.db");
    EXPECT_TRUE(ReadCatalogueLines(lines).ok());
    EXPECT_EQ(lines, QStringList{QString()});
}

TEST_F(CatalogueFile, RewriteDropsEmptySlotsAndKeepsColonLines)
{
    WriteBytes("database.db", "\r\none:1:2:CD\r\ntwo:1:2:CD\r\n\r\n:::\r\nfour:1:2:DVD");
    Load();
    ASSERT_EQ(table.lineCount(), 6);
    table.setLine(3, QString());
    ASSERT_TRUE(RewriteCatalogue(table).ok());
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\none:1:2:CD\r\n:::\r\nfour:1:2:DVD"));
    Load();
    EXPECT_EQ(selector.items(), (QStringList{"2:ONE", "4:FOUR"}));
}

TEST_F(CatalogueFile, RewriteWorksFromTheFileAsItIsNowAndKeepsLoneCarriageReturns)
{
    WriteBytes("database.db", "\r\none:1:2:CD\r\ntwo:1:2:CD\r\nthree:1:2:CD\r\nLone\rCR:1:2:CD");
    Load();
    ASSERT_EQ(table.line(5), QStringLiteral("Lone\rCR:1:2:CD"));
    // Meanwhile another copy deleted "one" and stored "four": "three" moved up a line.
    WriteBytes("database.db", "\r\ntwo:1:2:CD\r\nthree:1:2:CD\r\nLone\rCR:1:2:CD\r\nfour:1:2:CD");
    table.setLine(4, QString());
    ASSERT_TRUE(RewriteCatalogue(table).ok());
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\ntwo:1:2:CD\r\nLone\rCR:1:2:CD\r\nfour:1:2:CD"));

    // A record that another copy has deleted already takes nothing else with it.
    Load();
    // After the second load slot 2 is "two", which the file written next no longer contains.
    table.setLine(2, QString());
    WriteBytes("database.db", "\r\nLone\rCR:1:2:CD\r\nfour:1:2:CD");
    ASSERT_TRUE(RewriteCatalogue(table).ok());
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nLone\rCR:1:2:CD\r\nfour:1:2:CD"));
}

// The rewrite works on the file's bytes: every byte of the code page comes
// back as it was, and a line the code page cannot hold (made by the program,
// never read from a file) matches no line of the file.
TEST_F(CatalogueFile, RewriteKeepsEveryByteAndMatchesOnlyLinesOfTheCodePage)
{
    // The upper half of the code page includes 0x98, which has no character assigned, so a round
    // trip through text could damage it.
    QByteArray every;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        every += static_cast<char>(byte);
    const QByteArray content = "\r\n" + every + ":1:2:CD\r\n?:1:2:CD\r\ngone:1:2:CD";
    WriteBytes("database.db", content);
    Load();
    table.setLine(4, QString());
    ASSERT_TRUE(RewriteCatalogue(table).ok());
    EXPECT_EQ(ReadBytes("database.db"), "\r\n" + every + ":1:2:CD\r\n?:1:2:CD");

    table.assign({"", QStringLiteral("Ω:1:2:CD")}); // stored as "?:1:2:CD"
    // If the cleared line were encoded before the comparison, it would become "?:1:2:CD" and
    // delete the real record of that spelling.
    table.setLine(2, QString());
    ASSERT_TRUE(RewriteCatalogue(table).ok());
    EXPECT_EQ(ReadBytes("database.db"), "\r\n" + every + ":1:2:CD\r\n?:1:2:CD");
}

TEST_F(CatalogueFile, RewriteFailureLeavesTheFileAndTellsTheCaller)
{
    // A directory in the file's place makes writing fail even for root, whom permission bits would
    // not stop.
    BlockWithDirectory("database.db");
    table.assign({"", "a:b:c:CD"});
    EXPECT_EQ(RewriteCatalogue(table).code, EInOutError::accessDenied);
    EXPECT_EQ(EmptyCatalogue().code, EInOutError::accessDenied);
    EXPECT_TRUE(QFileInfo("database.db").isDir());
}

TEST_F(CatalogueFile, EmptyCatalogueCreatesOrEmpties)
{
    // Unlike an append, emptying creates the file when it is missing.
    ASSERT_TRUE(EmptyCatalogue().ok());
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    WriteBytes("database.db", "\r\na:b:c:CD");
    ASSERT_TRUE(EmptyCatalogue().ok());
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
}

// A load reads nothing while the file, the table and the selector's items
// are as the latest load left them, and takes the file in again after any
// change of one of them.
TEST_F(CatalogueFile, ALoadReadsTheFileAgainOnlyAfterAChange)
{
    WriteBytes("database.db", "\r\na:1:p:CD\r\nb:2:p:CD");
    Load();
    const auto loadsAgain = [this] {
        // The version is taken after the change under test, so a step that alters the items itself
        // is not mistaken for a reload.
        const std::uint64_t before = *selector.itemsVersion();
        Load();
        return *selector.itemsVersion() != before;
    };
    EXPECT_FALSE(loadsAgain()) << "nothing changed";

    // Each case starts from the state the previous one left. Clearing slot 2 touches memory only,
    // so the reload brings "2:A" back from the file.
    const struct {
        const char* change;
        std::function<void()> make;
        QStringList items;
    } cases[] = {
        {"a record appended", [] { ASSERT_TRUE(AppendRecord("c:3:p:CD").ok()); }, {"2:A", "3:B", "4:C"}},
        {"replaced by the same number of bytes",
         [] {
             // Only "c" becomes "d", so the size stays the same and cannot reveal the change.
             ASSERT_TRUE(ReplaceTextAtomically("database.db", "\r\na:1:p:CD\r\nb:2:p:CD\r\nd:3:p:CD").ok());
         },
         {"2:A", "3:B", "4:D"}},
        {"a line of the table changed", [this] { table.setLine(2, QString()); }, {"2:A", "3:B", "4:D"}},
        {"the items changed", [this] { selector.addItem("X.CD"); }, {"2:A", "3:B", "4:D"}},
        {"the file removed", [] { ASSERT_TRUE(QFile::remove("database.db")); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        EXPECT_TRUE(loadsAgain());
        EXPECT_EQ(selector.items(), c.items);
        EXPECT_FALSE(loadsAgain());
    }
}

TEST_F(CatalogueFile, LongerThanTheTableNothingIsLost)
{
    QByteArray content;
    for (int n = 1; n <= 1003; ++n)
        content += "\r\nt" + QByteArray::number(n) + ":w:p:CD"; // line 1 empty, records on lines 2 to 1004
    WriteBytes("database.db", content);
    Load();
    EXPECT_EQ(table.lineCount(), 1000);
    EXPECT_EQ(table.line(1000), "t999:w:p:CD");
    EXPECT_EQ(selector.items().size(), 999);
    EXPECT_EQ(table.loadedLines().size(), 1000) << "no line beyond the table is kept";
    EXPECT_EQ(StoreRecord("t1003:w:p:CD").outcome, StoreOutcome::AlreadyStored);

    table.setLine(2, QString()); // delete the first record
    ASSERT_TRUE(RewriteCatalogue(table).ok());
    QByteArray expected;
    // Only t1 is gone. The records t1000 to t1003 never reached the table, and a rewrite built
    // from the slots alone would drop them.
    for (int n = 2; n <= 1003; ++n)
        expected += "\r\nt" + QByteArray::number(n) + ":w:p:CD";
    EXPECT_EQ(ReadBytes("database.db"), expected);
}

} // namespace
