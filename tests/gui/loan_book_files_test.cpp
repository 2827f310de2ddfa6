// «Файл ▾» in the loan book window: the view shown as CSV, the page of the
// discs out saved and printed, the calendar of due days, and the import of
// records through its preview.
#include "loan_book_window_fixture.h"
#include "loans/csv.h"
#include "windows/import_preview_dialog.h"
#include "windows/printing_module.h"

#include <QDir>
#include <QHeaderView>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Drives the window's file actions over a temporary folder and compares the files written, the
// boxes shown and the records stored. Shown rebuilds what a table displays, so that a saved CSV
// can be compared cell by cell, while LoansOut reads the loans through a LoanBook of its own
// instead of asking the window. The window's questions are answered by chosenPath, print and
// confirmImport, which a test sets before the click that asks them. The print module's loading and
// the import preview dialog are tested without the fixture, on plain values.
class LoanBookFilesTest : public LoanBookWindowFixture {
protected:
    // The rows of the table shown, as the user sees them: the columns in their
    // order without the hidden ones, the captions first.
    static QList<QStringList> Shown(const QTableView& table)
    {
        const QHeaderView* header = table.horizontalHeader();
        QList<int> columns;
        // Positions on screen are turned into logical columns, which is what the model is indexed
        // by; a moved column therefore comes out where the user sees it. With five unmoved columns
        // and logical 1 hidden, the list is 0, 2, 3, 4.
        for (int visual = 0; visual < header->count(); ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                columns.append(header->logicalIndex(visual));
        // The inner braces are one empty row, the one the captions go into; without it there would
        // be no rows[0] to append to.
        QList<QStringList> rows{{}};
        for (const int column : columns)
            rows[0].append(table.model()->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            rows.append(QStringList());
            for (const int column : columns)
                rows.back().append(table.model()->index(row, column).data().toString());
        }
        return rows;
    }
    static QList<LoanRow> LoansOut()
    {
        LoanBook book;
        QList<LoanRow> out;
        // A failed read is only noted here, since gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(book.LoansOut(out).ok());
        return out;
    }
};

TEST_F(LoanBookFilesTest, TheViewIsSavedAsShownFilteredAndSorted)
{
    const struct {
        const char* name;
        int tab;
        // «а» keeps Дюна by its title and Matrix by its borrower Анна; Солярис, lent to Bob, is
        // filtered out.
        QString search;
        int sortColumn;
        int hiddenColumn; // -1: none
        QString suggestedName;
        // Written out by hand for a descending sort, where Cyrillic comes before Latin: Дюна, then
        // Matrix.
        QStringList firstColumn; // captions, then the rows in the order shown
    } cases[] = {
        {"loans out",
         0,
         "а",
         LoansModel::TitleColumn,
         LoansModel::KindColumn,
         "На руках.csv",
         {"Название", "Дюна", "Matrix"}},
        {"people", 2, "", PeopleModel::NameColumn, -1, "Люди.csv", {"Кто", "Аня", "Анна", "Bob"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pathsAsked.clear();
        chosenPath = QDir::current().filePath("вид.csv");
        // Each case gets a new window, and the reference holds only until the next Open replaces
        // it.
        LoanBookWindow& w = Open();
        // The tab has to be switched before CurrentTable is asked, as the table follows the view
        // shown.
        w.Views->setCurrentIndex(c.tab);
        w.Search->setText(c.search);
        QTableView* table = w.CurrentTable();
        table->sortByColumn(c.sortColumn, Qt::DescendingOrder);
        if (c.hiddenColumn >= 0)
            table->setColumnHidden(c.hiddenColumn, true);
        w.SaveViewCsvClick();

        ASSERT_EQ(pathsAsked.size(), 1);
        EXPECT_EQ(pathsAsked[0].suggestedName, c.suggestedName);
        EXPECT_TRUE(pathsAsked[0].forSaving);
        // Both cases save under the same name, so the second also shows that an earlier file is
        // replaced whole, with none of its rows left behind.
        const CsvTable saved = ReadCsv(ReadBytes("вид.csv"));
        ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
        EXPECT_EQ(saved.rows, Shown(*table));
        QStringList firstColumn;
        for (const QStringList& row : saved.rows)
            firstColumn.append(row.value(0));
        // Comparing with the table alone would pass if the filter or the sort did nothing in both
        // places; the fixed list catches that.
        EXPECT_EQ(firstColumn, c.firstColumn);
        if (c.hiddenColumn >= 0) {
            EXPECT_FALSE(saved.rows[0].contains("Тип")) << "a hidden column is left out";
        }
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join('\n').toStdString();
    }
}

// «На руках» saved as shown goes back in through the import as the same records.
TEST_F(LoanBookFilesTest, AViewSavedAsCsvIsTakenBackByTheImport)
{
    chosenPath = QDir::current().filePath("вид.csv");
    LoanBookWindow& w = Open();
    w.SaveViewCsvClick();
    // The catalogue is given as empty, so the three records are not refused as already stored, and
    // Detect has to recognise the encoding the save used.
    const ImportPreview preview = PreviewImport(ReadBytes("вид.csv"), CsvEncoding::Detect, {});
    QStringList taken;
    for (const ImportRow& row : preview.rows) {
        EXPECT_TRUE(row.taken()) << row.line << ": " << row.refusal.toStdString();
        taken.append(row.record.line());
    }
    // line() joins the fields back into the catalogue's form, such as «Дюна:1 мая:Аня:CD», so
    // equality covers all four fields and the order of the rows.
    EXPECT_EQ(taken, QStringList({kDune, kMatrix, kSolaris}));
}

TEST_F(LoanBookFilesTest, AFileThatCannotBeWrittenIsReportedAndNothingIsWritten)
{
    LoanBookWindow& w = Open();
    chosenPath.clear(); // the file dialog cancelled
    // An empty path means the user backed out, which calls for no message at all, unlike the
    // failure below.
    w.SaveViewCsvClick();
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The folder in this path is never created, so the file cannot be opened for writing.
    chosenPath = QDir::current().filePath("нет такой папки/вид.csv");
    w.SaveViewCsvClick();
    ASSERT_EQ(dialogs.shown.size(), 1);
    // Only the beginning and the end of the message are compared; the reason given between them is
    // left open.
    EXPECT_TRUE(dialogs.shown[0].startsWith("message: Не удалось записать файл «" +
                                            QDir::toNativeSeparators(chosenPath) + "»: "))
        << dialogs.shown[0].toStdString();
    EXPECT_TRUE(dialogs.shown[0].endsWith(". Ничего не записано."));
    EXPECT_EQ(QDir::current().entryList({"*.csv"}, QDir::Files), QStringList());
}

TEST_F(LoanBookFilesTest, ThePageAndTheCalendarOfTheDiscsOut)
{
    // The window is opened first, because Open is what writes database.db with the record that is
    // stamped next.
    Open();
    {
        // The inner block ends this LoanBook before the loans are read again below.
        LoanBook book; // Дюна is lent now and due after the loan period; the others' dates are unknown
        ASSERT_TRUE(book.StampStored(kDune).ok());
    }
    // Дюна is the first record of the catalogue and so the first loan out; its id is needed for
    // the UID expected in the calendar.
    const qint64 dune = LoansOut()[0].id;
    const struct {
        const char* name;
        std::function<void(LoanBookWindow&)> action;
        QString suggestedName;
        QByteArray start;
        QList<QByteArray> holds;
    } cases[] = {
        {"page",
         [](LoanBookWindow& w) { w.SaveOutPageClick(); },
         "Диски на руках.html",
         "<!DOCTYPE html>",
         {"Дюна", "Matrix", "Солярис"}},
        {"calendar",
         [](LoanBookWindow& w) { w.SaveCalendarClick(); },
         "Сроки возврата.ics",
         "BEGIN:VCALENDAR\r\n",
         {"UID:loan-" + QByteArray::number(dune) + "@kodrel", "END:VCALENDAR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pathsAsked.clear();
        chosenPath = QDir::current().filePath(c.suggestedName);
        // The stamp was made behind the window's back, so the window has to read the loans again
        // before it writes the page or the calendar.
        window->Refresh();
        c.action(*window);
        ASSERT_EQ(pathsAsked.size(), 1);
        EXPECT_EQ(pathsAsked[0].suggestedName, c.suggestedName);
        const QByteArray written = ReadBytes(chosenPath);
        EXPECT_TRUE(written.startsWith(c.start)) << written.left(40).toStdString();
        for (const QByteArray& text : c.holds)
            EXPECT_TRUE(written.contains(text)) << text.toStdString();
    }
    // The count tells a loan without a due date being skipped from one being written with an empty
    // date: three loans are out, one event is expected.
    EXPECT_EQ(ReadBytes("Сроки возврата.ics").count("BEGIN:VEVENT"), 1) << "only Дюна has a due date";
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join('\n').toStdString();
}

TEST_F(LoanBookFilesTest, PrintingGivesThePageOfTheDiscsOut)
{
    QString printed;
    // Stands in for the print dialog. The document is only lent for the call, so its text is
    // copied out, and it is also printed to a PDF file, which needs no real printer.
    print = [&printed](QTextDocument& document) {
        printed = document.toPlainText();
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName("out.pdf");
        document.print(&printer);
    };
    LoanBookWindow& w = Open();
    w.PrintClick();
    EXPECT_TRUE(printed.contains("Диски на руках")) << printed.toStdString();
    for (const char* title : {"Дюна", "Matrix", "Солярис"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(title))) << title;
    // A PDF file starts with these four characters, so the document went through the printer and
    // not only through toPlainText.
    EXPECT_TRUE(ReadBytes("out.pdf").startsWith("%PDF"));

    // Sorted by a header's click, the page lists the discs as the table does.
    const auto positions = [&printed] {
        // The result keeps the fixed order Дюна, Matrix, Солярис, whatever the order on the page,
        // and follows the last print, as `printed` is captured by reference. A title that is
        // absent would give -1.
        QList<qsizetype> at;
        for (const char* title : {"Дюна", "Matrix", "Солярис"})
            at.append(printed.indexOf(QString::fromUtf8(title)));
        return at;
    };
    const QList<qsizetype> unsorted = positions();
    EXPECT_TRUE(std::is_sorted(unsorted.begin(), unsorted.end())) << "the loan book's own order";
    for (const auto order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
        w.OutTable->sortByColumn(LoansModel::TitleColumn, order);
        w.PrintClick();
        const QList<qsizetype> at = positions(); // Дюна, Matrix, Солярис
        // Descending, the page reads Солярис, Дюна, Matrix, so index 2 has the smallest position,
        // then 0, then 1. Ascending is the exact reverse: 1, 0, 2.
        if (order == Qt::DescendingOrder)
            EXPECT_TRUE(at[2] < at[0] && at[0] < at[1]) << "Солярис, Дюна, Matrix";
        else
            EXPECT_TRUE(at[1] < at[0] && at[0] < at[2]) << "Matrix, Дюна, Солярис";
    }
}

// The print dialog comes from its module, loaded on the first print: found
// in the build beside the program, refused where the folders hold none.
TEST(PrintingModuleTest, TheDialogIsLoadedFromTheFirstFolderHoldingTheModule)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EXPECT_EQ(LoadPrintWithDialog({empty.path()}), nullptr);
    EXPECT_EQ(LoadPrintWithDialog({}), nullptr);
    // The folder without the module stands first, so success here shows that the search goes on
    // past it to the next one.
    EXPECT_NE(LoadPrintWithDialog({empty.path(), QStringLiteral(KODREL_BUILD_DIR)}), nullptr);
}

// One row that can be added and one that repeats kDune and must be refused. The type of the first
// is in lower case on purpose, as the preview is expected to show it as «CD». One test encodes the
// text as Windows-1251, the other as UTF-8.
const QString kImportText = QStringLiteral("Название,Когда,Кто взял,Тип,Выдан,Срок\r\n"
                                           "Новый,3 мая,Вера,cd,01.05.2026,15.05.2026\r\n"
                                           "Дюна,1 мая,Аня,CD,,\r\n");

TEST(ImportPreviewDialogTest, TheChosenEncodingReadsTheFileAgain)
{
    const QByteArray bytes = EncodeCp1251(kImportText);
    // The empty entry matches the catalogue text of the fixture, which begins with a line break
    // and so has an empty first line.
    const QStringList catalogue{"", kDune};
    QList<CsvEncoding> read;
    // Notes each reading, so the test can tell how often the dialog asks for one. The lambda and
    // what it captures are declared before the dialog and so outlive it.
    const auto previewIn = [&](CsvEncoding encoding) {
        read.append(encoding);
        return PreviewImport(bytes, encoding, catalogue);
    };
    ImportPreviewDialog dialog(nullptr, previewIn, previewIn(CsvEncoding::Detect));
    EXPECT_EQ(dialog.Encoding->currentText(), "Windows-1251") << "detected";
    ASSERT_EQ(dialog.Rows->rowCount(), 2);
    const QStringList first{"2",  "Новый",      "3 мая",      "Вера",
                            "CD", "01.05.2026", "15.05.2026", "Будет добавлена"};
    for (int column = 0; column < first.size(); ++column)
        EXPECT_EQ(dialog.Rows->item(0, column)->text(), first[column]) << column;
    EXPECT_EQ(dialog.Rows->item(1, 1)->text(), "Дюна");
    EXPECT_NE(dialog.Rows->item(1, 7)->text(), "Будет добавлена") << "already in the catalogue";
    EXPECT_EQ(dialog.Counts->text(), "Будет добавлено: 1, отклонено: 1");
    EXPECT_TRUE(dialog.AddButton->isEnabled());

    // Read as UTF-8 the Cyrillic is garbage: no record can be taken.
    dialog.Encoding->setCurrentText("UTF-8");
    // Detect is the test's own call that made the first preview; the dialog adds just Utf8.
    // Showing the preview it was given therefore costs no second reading.
    EXPECT_EQ(read, QList<CsvEncoding>({CsvEncoding::Detect, CsvEncoding::Utf8}));
    EXPECT_EQ(dialog.preview().encoding, CsvEncoding::Utf8);
    EXPECT_EQ(dialog.preview().takenCount(), 0);
    EXPECT_FALSE(dialog.AddButton->isEnabled()) << dialog.Counts->text().toStdString();

    // Going back restores the counts and the button, so a failed reading leaves nothing behind in
    // the dialog.
    dialog.Encoding->setCurrentText("Windows-1251");
    EXPECT_EQ(dialog.Counts->text(), "Будет добавлено: 1, отклонено: 1");
    EXPECT_TRUE(dialog.AddButton->isEnabled());
}

TEST_F(LoanBookFilesTest, AnImportIsAppliedWholeAfterItsPreviewOrNotAtAll)
{
    // The existing bytes stay as they are and one line is added in the catalogue's own encoding,
    // although the file imported is UTF-8. Дюна is not added twice.
    const QByteArray imported = kThreeRecords + EncodeCp1251(QStringLiteral("\r\nНовый:3 мая:Вера:CD"));
    const struct {
        const char* name;
        bool accepted;
        std::function<void()> meanwhile; // another copy of the program, between the preview and the answer
        QByteArray catalogue;
        QStringList boxes;
    } cases[] = {
        {"accepted", true, [] {}, imported, {}},
        {"cancelled", false, [] {}, kThreeRecords, {}},
        {"stored meanwhile",
         true,
         [] {
             // Stores the very record the preview has promised to add, so by the time of the
             // answer the preview no longer fits the catalogue. The expected result holds that
             // record once: this write's, with nothing added by the import.
             WriteBytes("database.db",
                        kThreeRecords + EncodeCp1251(QStringLiteral("\r\nНовый:3 мая:Вера:CD")));
         },
         imported,
         {"message: " +
          LoanResult(LoanProblem::ImportOutdated, QStringLiteral("Новый:3 мая:Вера:CD")).text()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loan book and the backups of the case before have to go, or a folder left over would
        // pass for a backup made by this one.
        QFile::remove("loans.sqlite");
        QDir("backup").removeRecursively();
        WriteBytes("import.csv", kImportText.toUtf8());
        chosenPath = QDir::current().filePath("import.csv");
        pathsAsked.clear();
        dialogs.shown.clear();
        catalogueChanges = 0;
        std::optional<ImportPreview> offered;
        // Runs in place of the preview dialog, so `meanwhile` acts at the moment the user would be
        // looking at it: after the file was read and before the import is applied.
        confirmImport = [&](const auto&, const ImportPreview& first) {
            offered = first;
            c.meanwhile();
            return c.accepted ? std::optional<ImportPreview>(first) : std::nullopt;
        };
        LoanBookWindow& w = Open();
        // Read after Open, so that whatever opening the window stores is not taken for a change
        // made by the import.
        const QByteArray loanBookBefore = ReadBytes("loans.sqlite");
        w.ImportClick();

        ASSERT_EQ(pathsAsked.size(), 1);
        EXPECT_FALSE(pathsAsked[0].forSaving);
        ASSERT_TRUE(offered.has_value());
        EXPECT_EQ(offered->encoding, CsvEncoding::Utf8);
        // Новый can be taken; Дюна is already in the catalogue.
        EXPECT_EQ(offered->takenCount(), 1);
        EXPECT_EQ(ReadBytes("database.db"), c.catalogue);
        EXPECT_EQ(dialogs.shown, c.boxes);
        // Accepting is not enough: the outdated case is accepted too, yet ends in a message and
        // must neither report a change nor say that anything was added.
        const bool applied = c.accepted && c.boxes.isEmpty();
        EXPECT_EQ(catalogueChanges, applied ? 1 : 0);
        EXPECT_EQ(w.Said->text(), applied ? "Добавлено из файла: 1" : "");
        EXPECT_EQ(QDir("backup").exists(), c.accepted) << "backed up before the import is tried";
        if (!c.accepted) {
            EXPECT_EQ(ReadBytes("loans.sqlite"), loanBookBefore);
        }
        if (applied) {
            const QList<LoanRow> out = LoansOut();
            // Three loans from the catalogue and the imported one, which comes last; the check
            // must stop the test before out[3] is read.
            ASSERT_EQ(out.size(), 4);
            EXPECT_EQ(out[3].record.title, "Новый");
            ASSERT_TRUE(out[3].lentAt.has_value());
            // The file's 01.05.2026 is read day first, as 1 May, and kept as the time of lending.
            EXPECT_EQ(out[3].lentAt->date(), QDate(2026, 5, 1));
            EXPECT_EQ(out[3].dueOn, QDate(2026, 5, 15));
            EXPECT_TRUE(ColumnTexts(*w.OutTable->filter(), LoansModel::TitleColumn).contains("Новый"))
                << "the window is read again";
        }
    }
}

} // namespace
