// Several copies of the program changing one catalogue at the same time, each
// copy a process of its own: no record stored by one is lost by another.
#include "catalogue/catalogue.h"
#include "catalogue/conversion.h"
#include "catalogue/selector.h"
#include "log/eventlog.h"
#include "support/child_process.h"
#include "support/doubles.h"
#include "support/tempdir.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kodrel;
using kodrel::test::InTempDir;
using kodrel::test::StartChild;
using kodrel::test::WaitForChild;

namespace {

QString Record(char writer, int number)
{
    return QStringLiteral("%1%2:when:who:CD").arg(QChar::fromLatin1(writer)).arg(number);
}

class CatalogueCopies : public InTempDir {
protected:
    // A catalogue of `count` records written by `writer`, as the main window writes it.
    static void SeedCatalogue(char writer, int count)
    {
        QByteArray seeded;
        for (int i = 0; i < count; ++i)
            seeded += "\r\n" + Record(writer, i).toLatin1();
        WriteBytes("database.db", seeded);
    }
    static QStringList CatalogueLines()
    {
        QStringList lines;
        EXPECT_TRUE(ReadTextLines(kCatalogueFileName, lines, kCatalogueSizeLimit).ok());
        return lines;
    }
};

TEST_F(CatalogueCopies, ThreeCopiesStoringAtOnceLoseNoRecord)
{
    WriteBytes("database.db", "");
    constexpr int kEach = 3000;
    pid_t writers[3] = {};
    for (int w = 0; w < 3; ++w) {
        writers[w] = StartChild([w] {
            while (!QFile::exists("go")) // all three start together
                ;
            for (int i = 0; i < kEach; ++i) {
                if (!AppendRecord(Record(static_cast<char>('a' + w), i)).ok())
                    return 1;
            }
            return 0;
        });
    }
    WriteBytes("go", "");
    for (const pid_t writer : writers)
        EXPECT_EQ(WaitForChild(writer), 0) << "every store reported success";

    const QStringList lines = CatalogueLines();
    ASSERT_EQ(lines.size(), 1 + 3 * kEach) << "the empty first line, then one line per record";
    EXPECT_EQ(lines[0], QString());
    const QSet<QString> stored(lines.begin() + 1, lines.end());
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < kEach; ++i)
            ASSERT_TRUE(stored.contains(Record(static_cast<char>('a' + w), i))) << "lost: " << w << "/" << i;
    }
}

// Every copy stores the same records in the same order, all at once: each
// record is stored by one copy, and every other copy is told it exists.
TEST_F(CatalogueCopies, CopiesStoringTheSameRecordsAtOnceStoreEachOnce)
{
    // Records stored before: each look through the file takes a while.
    constexpr int kStoredBefore = 5000;
    SeedCatalogue('s', kStoredBefore);
    constexpr int kCopies = 4;
    constexpr int kRecords = 200;
    pid_t copies[kCopies] = {};
    for (pid_t& copy : copies) {
        copy = StartChild([] {
            while (!QFile::exists("go"))
                ;
            int stored = 0; // the exit code: how many this copy stored
            for (int i = 0; i < kRecords; ++i) {
                const StoreOutcome outcome = StoreRecord(Record('r', i)).outcome;
                if (outcome == StoreOutcome::Stored)
                    ++stored;
                else if (outcome != StoreOutcome::AlreadyStored)
                    return 255;
            }
            return stored;
        });
    }
    WriteBytes("go", "");
    int stored = 0;
    for (const pid_t copy : copies) {
        const int count = WaitForChild(copy);
        ASSERT_TRUE(count >= 0 && count <= kRecords) << "a store failed: " << count;
        stored += count;
    }
    EXPECT_EQ(stored, kRecords) << "the others heard that the record exists";

    const QStringList lines = CatalogueLines();
    EXPECT_EQ(lines.size(), 1 + kStoredBefore + kRecords) << "the empty first line, then each record once";
    const QSet<QString> kept(lines.begin(), lines.end());
    for (int i = 0; i < kRecords; ++i)
        EXPECT_TRUE(kept.contains(Record('r', i))) << "lost: " << i;
}

// Two copies convert the same folder of per-disc files at once: each file
// becomes one record, taken by one copy, and neither reports a failure.
TEST_F(CatalogueCopies, TwoCopiesConvertingAtOnceStoreEachFileOnce)
{
    WriteBytes("database.db", "");
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        WriteBytes(QStringLiteral("d%1.cd").arg(i),
                   QByteArray("who:P") + QByteArray::number(i) + "\r\nwhen:W");
    pid_t copies[2] = {};
    for (pid_t& copy : copies) {
        copy = StartChild([] {
            while (!QFile::exists("go"))
                ;
            test::SettableClock clock;
            EventLog log(clock);
            ConvertCdFiles(log); // a failure it reports ends the child with 255
            return 0;
        });
    }
    WriteBytes("go", "");
    for (const pid_t copy : copies)
        EXPECT_EQ(WaitForChild(copy), 0) << "no failure reported";

    const QStringList lines = CatalogueLines();
    EXPECT_EQ(lines.size(), 1 + kFiles) << "the empty first line, then one record per file";
    const QSet<QString> kept(lines.begin(), lines.end());
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_TRUE(kept.contains(QStringLiteral("d%1.cd:W:P%1:").arg(i))) << "lost: " << i;
        EXPECT_FALSE(QFile::exists(QStringLiteral("d%1.cd").arg(i))) << i;
    }
}

// One copy deletes records one by one, every deletion a rewrite of the whole
// file, while another keeps storing until the deletions are done.
TEST_F(CatalogueCopies, RewritesWhileAnotherCopyStoresLoseNothingStoredMeanwhile)
{
    constexpr int kDeletions = 150;
    SeedCatalogue('d', kDeletions);

    const pid_t storer = StartChild([] {
        int stored = 0;
        while (!QFile::exists("deletions.done") && stored < 20000) {
            if (!AppendRecord(Record('s', stored)).ok())
                return 1;
            ++stored;
            ::usleep(300); // a steady stream rather than a flood: the file stays small
        }
        QFile count("stored.count");
        return count.open(QIODevice::WriteOnly) && count.write(QByteArray::number(stored)) > 0 ? 0 : 2;
    });

    for (int i = 0; i < kDeletions; ++i) {
        CatalogueTable table;
        SelectorList selector;
        LoadCatalogue(table, selector);
        const int number = static_cast<int>(table.loadedLines().indexOf(Record('d', i))) + 1;
        ASSERT_GT(number, 0) << "record " << i << " was lost before its deletion";
        table.setLine(number, QString());
        ASSERT_TRUE(RewriteCatalogue(table).ok());
    }
    WriteBytes("deletions.done", "");
    ASSERT_EQ(WaitForChild(storer), 0);

    const int stored = ReadBytes("stored.count").toInt();
    const QStringList lines = CatalogueLines();
    EXPECT_EQ(lines.size(), 1 + stored) << "the empty first line, then the stored records only";
    const QSet<QString> kept(lines.begin(), lines.end());
    for (int i = 0; i < stored; ++i)
        ASSERT_TRUE(kept.contains(Record('s', i))) << "lost: " << i << " of " << stored;
    for (int i = 0; i < kDeletions; ++i)
        EXPECT_FALSE(kept.contains(Record('d', i))) << "not deleted: " << i;
}

} // namespace
