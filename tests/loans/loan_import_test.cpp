// Importing records from a CSV file: what the preview takes and refuses,
// the files it reads, and that applying it stores all the rows taken or none.
#include "loan_fixture.h"
#include "loans/backups.h"
#include "loans/loan_export.h"
#include "loans/loan_import.h"
#include "support/child_process.h"

#include <QDir>
#include <csignal>
#include <sys/stat.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// The one record database.db holds when a test starts. A line is title, when, who and kind joined
// by colons, which is why an imported field may not contain one.
const QString kStored = QStringLiteral("Есть:1 мая:Аня:CD");

// The whole preview as text for failure messages: the error, then for each row its line in the
// file, its record and the reason it was refused, if there is one.
std::string Shown(const ImportPreview& preview)
{
    std::string text = preview.error.toStdString();
    for (const ImportRow& row : preview.rows)
        text += "\n" + std::to_string(row.line) + " " + row.record.line().toStdString() + " | " +
                row.refusal.toStdString();
    return text;
}

// A file gives a day without a time, and the loan is expected to begin at the start of that day.
// startOfDay also holds in zones where the clocks skip midnight on some day, when 00:00 would not
// exist.
QDateTime StartOf(int month, int day)
{
    return QDate(2026, month, day).startOfDay();
}

class Import : public LoanBookTest {
protected:
    void SetUp() override
    {
        LoanBookTest::SetUp();
        // The book that comes back is dropped at once, so it is closed again before the test body
        // runs. What stays is database.db and a reconciled loan book on disk, which tests open for
        // themselves.
        BookWith({kStored});
    }
    // The catalogue is read anew at each call, so a preview knows the records stored up to that
    // moment and nothing that is stored later.
    static ImportPreview Preview(const QString& text, CsvEncoding encoding = CsvEncoding::Detect)
    {
        return PreviewImport(text.toUtf8(), encoding, CatalogueLines());
    }
};

TEST_F(Import, PreviewTakesOrRefusesEachRowWithItsReason)
{
    // The rows depend on each other and on their place: one repeats the stored record, another
    // repeats the first row of the file, and a quoted field with a line break shifts the numbers
    // of all rows below it.
    const QString file = QStringLiteral("Название,Когда,Кто взял,Тип,Выдан,Срок\r\n"
                                        "Хороший,1 мая,Аня,CD,01.04.2026,2026-05-20\r\n"
                                        "Малый регистр,2 мая,Боря, dvd ,,\r\n"
                                        "Есть,1 мая,Аня,CD\r\n"
                                        "Хороший,1 мая,Аня,cd\r\n"
                                        "Двое:точие,1 мая,Аня,CD\r\n"
                                        "\"Две\nстроки\",1 мая,Аня,CD\r\n"
                                        "Евро €,1 мая,Аня,CD\r\n"
                                        "Иероглиф 中,1 мая,Аня,CD\r\n"
                                        "Без типа,1 мая,Аня,BluRay\r\n"
                                        "Без кого,1 мая,,CD\r\n"
                                        "Плохая дата,1 мая,Аня,CD,31.02.2026,\r\n"
                                        "Плохой срок,1 мая,Аня,CD,,2026/05/01\r\n"
                                        "Срок раньше,1 мая,Аня,CD,10.04.2026,01.04.2026\r\n"
                                        "Короткая,1 мая\r\n"
                                        "Неизвестно когда,1 мая,Аня,CD,неизвестно,\r\n");
    struct Expected {
        int line;
        QString record;
        QString refusal;
    };
    const QString badDate = QStringLiteral(": нужна дата вида ДД.ММ.ГГГГ или ГГГГ-ММ-ДД.");
    const Expected expected[] = {
        {2, "Хороший:1 мая:Аня:CD", ""},
        {3, "Малый регистр:2 мая:Боря:DVD", ""},
        {4, kStored, "Данная запись уже существует в базе!"},
        {5, "Хороший:1 мая:Аня:CD", "Такая же запись уже есть в строке 2 файла."},
        {6, "Двое:точие:1 мая:Аня:CD",
         "Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи."},
        {7, "Две\nстроки:1 мая:Аня:CD", "Поле «Название CD или DVD» не может содержать перевод строки."},
        {9, "Евро €:1 мая:Аня:CD", ""},
        {10, "Иероглиф 中:1 мая:Аня:CD",
         "В поле «Название CD или DVD» есть символ, который нельзя сохранить в базе."},
        {11, "Без типа:1 мая:Аня:BluRay", "Тип диска должен быть CD или DVD."},
        {12, "Без кого:1 мая::CD", "Поле «Кто взял» не заполнено."},
        {13, "Плохая дата:1 мая:Аня:CD", "Дата выдачи «31.02.2026» не распознана" + badDate},
        {14, "Плохой срок:1 мая:Аня:CD", "Срок возврата «2026/05/01» не распознан" + badDate},
        {15, "Срок раньше:1 мая:Аня:CD", "Срок возврата 01.04.2026 раньше даты выдачи 10.04.2026."},
        {16, "Короткая:1 мая::", "Поле «Кто взял» не заполнено."},
        {17, "Неизвестно когда:1 мая:Аня:CD", ""},
    };
    const ImportPreview preview = Preview(file);
    ASSERT_TRUE(preview.error.isEmpty()) << Shown(preview);
    EXPECT_TRUE(preview.header);
    // The loop below indexes the table by row, so a different count has to stop the test first.
    ASSERT_EQ(preview.rows.size(), std::size(expected)) << Shown(preview);
    for (qsizetype i = 0; i < preview.rows.size(); ++i) {
        const ImportRow& row = preview.rows[i];
        SCOPED_TRACE(row.record.title.toStdString());
        EXPECT_EQ(row.line, expected[i].line);
        EXPECT_EQ(row.record.line(), expected[i].record);
        EXPECT_EQ(row.refusal, expected[i].refusal);
    }
    EXPECT_EQ(preview.takenCount(), 4);
    // Both ways of writing a date stand in this one row: 01.04.2026 and 2026-05-20.
    EXPECT_EQ(preview.rows[0].lentOn, QDate(2026, 4, 1));
    EXPECT_EQ(preview.rows[0].dueOn, QDate(2026, 5, 20));
    EXPECT_EQ(preview.rows[1].lentOn, std::nullopt);
    EXPECT_EQ(preview.rows[14].lentOn, std::nullopt);
}

TEST_F(Import, FindsTheColumnsByTheHeaderOrTakesTheFirstFour)
{
    struct Case {
        const char* name;
        QString file;
        bool header;
        QChar separator;
        QString record;
        std::optional<QDate> lent;
        std::optional<QDate> due;
    };
    // In the second case the fifth column looks like a lending date, but without a header nothing
    // names it, so it is passed over. In the third the comma inside "1 мая, утром" must not split
    // the field, as the separator is the semicolon. The last two files end without a line break,
    // and their last row still has to be read.
    const Case cases[] = {
        {"English names in another order, another column passed over",
         "kind,Who,note,TITLE,when,due,lent\r\nDVD,Аня,x,Диск,1 мая,2026-06-01,2026-05-01\r\n", true, u',',
         "Диск:1 мая:Аня:DVD", QDate(2026, 5, 1), QDate(2026, 6, 1)},
        {"no header: the first four columns", "Диск,1 мая,Аня,CD,01.05.2026\r\n", false, u',',
         "Диск:1 мая:Аня:CD", std::nullopt, std::nullopt},
        {"the main window's field labels, semicolons",
         "Название CD или DVD:;Когда:;Кто взял:;Тип диска\r\nДиск;1 мая, утром;Аня;CD", true, u';',
         "Диск:1 мая, утром:Аня:CD", std::nullopt, std::nullopt},
        {"names in another letter case", "НАЗВАНИЕ,когда,Кто Взял,тип,СРОК\nДиск,1 мая,Аня,CD,01.06.2026",
         true, u',', "Диск:1 мая:Аня:CD", std::nullopt, QDate(2026, 6, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportPreview preview = Preview(c.file);
        ASSERT_TRUE(preview.error.isEmpty()) << Shown(preview);
        EXPECT_EQ(preview.header, c.header);
        EXPECT_EQ(preview.separator, c.separator);
        // back() on an empty list is undefined, so this has to end the test first.
        ASSERT_FALSE(preview.rows.isEmpty());
        EXPECT_EQ(preview.rows.back().record.line(), c.record);
        EXPECT_EQ(preview.rows.back().lentOn, c.lent);
        EXPECT_EQ(preview.rows.back().dueOn, c.due);
    }
}

TEST_F(Import, RefusesAFileItCannotReadAsAWhole)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        CsvEncoding encoding;
        QString error;
    };
    // These faults concern the file and not one row. In the case of the broken quote the first
    // line is a good record, yet no row may be offered, since the open quote makes the rest of the
    // file uncertain. In the last case a chosen encoding is kept to: the bytes are not quietly
    // read as Windows-1251 instead.
    const Case cases[] = {
        {"a header without the kind", "Название,Когда,Кто взял\r\nДиск,1 мая,Аня\r\n", CsvEncoding::Detect,
         QStringLiteral("В первой строке файла названы столбцы, но нет столбца «Тип».")},
        {"a header alone", "title,when,who,kind\r\n", CsvEncoding::Detect,
         QStringLiteral("В файле нет записей.")},
        {"nothing", "", CsvEncoding::Detect, QStringLiteral("В файле нет записей.")},
        {"a broken quote", "Диск,1 мая,Аня,CD\r\n\"Диск,1 мая,Аня,CD\r\n", CsvEncoding::Detect,
         QStringLiteral("Строка 2: кавычка не закрыта до конца файла.")},
        {"UTF-8 chosen for the code page", EncodeCp1251(QStringLiteral("Диск,1 мая,Аня,CD")),
         CsvEncoding::Utf8, QStringLiteral("Файл не в кодировке UTF-8: выберите кодировку Windows-1251.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportPreview preview = PreviewImport(c.bytes, c.encoding, CatalogueLines());
        EXPECT_EQ(preview.error, c.error);
        EXPECT_TRUE(preview.rows.isEmpty());
        LoanBook book(Options());
        // A preview with an error can still be handed on. It has no rows, so applying it has to
        // end as nothing to import.
        EXPECT_EQ(ApplyImport(preview, book).problem, LoanProblem::NothingToImport);
    }
}

TEST_F(Import, ReadsUtf8WithOrWithoutItsMarkAndTheCodePageDetectedOrChosen)
{
    // The header puts the borrower before the day, while a record has them the other way round, so
    // the expected line also shows that the fields were placed by name.
    const QString text = QStringLiteral("Название;Кто взял;Когда;Тип\r\nЁжик в тумане;Щукин;«вчера»;DVD\r\n");
    const QString record = QStringLiteral("Ёжик в тумане:«вчера»:Щукин:DVD");
    struct Case {
        const char* name;
        QByteArray bytes;
        CsvEncoding chosen;
        CsvEncoding used;
    };
    // The mark has to be removed before the header is compared. Left in front of the first name,
    // it would make that name unknown, and the title column would not be found.
    const Case cases[] = {
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), CsvEncoding::Detect,
         CsvEncoding::Utf8},
        {"UTF-8", text.toUtf8(), CsvEncoding::Detect, CsvEncoding::Utf8},
        {"Windows-1251", EncodeCp1251(text), CsvEncoding::Detect, CsvEncoding::Windows1251},
        {"UTF-8 chosen", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), CsvEncoding::Utf8, CsvEncoding::Utf8},
        {"Windows-1251 chosen", EncodeCp1251(text), CsvEncoding::Windows1251, CsvEncoding::Windows1251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportPreview preview = PreviewImport(c.bytes, c.chosen, CatalogueLines());
        EXPECT_EQ(preview.encoding, c.used);
        ASSERT_EQ(preview.rows.size(), 1) << Shown(preview);
        EXPECT_EQ(preview.rows[0].record.line(), record);
        EXPECT_TRUE(preview.rows[0].taken()) << Shown(preview);
    }
}

TEST_F(Import, AppliedTheTakenRowsJoinTheCatalogueAndTheLoanBookWithTheirDates)
{
    // The refused row, with the kind HD, stands between good ones: it has to be passed over
    // without stopping the import or changing the order of the rest.
    const ImportPreview preview = Preview(QStringLiteral("Название,Когда,Кто взял,Тип,Выдан,Срок\r\n"
                                                         "Первый,1 апреля,Аня,CD,01.04.2026,20.04.2026\r\n"
                                                         "Отказ,1 мая,Аня,HD\r\n"
                                                         "Второй,2 апреля,Боря,DVD,,2026-05-10\r\n"
                                                         "Третий,давно,Аня,CD,,\r\n"));
    ASSERT_EQ(preview.takenCount(), 3) << Shown(preview);
    LoanBook book(Options());
    ASSERT_EQ(ApplyImport(preview, book), LoanResult());

    const QString first = QStringLiteral("Первый:1 апреля:Аня:CD");
    const QString second = QStringLiteral("Второй:2 апреля:Боря:DVD");
    const QString third = QStringLiteral("Третий:давно:Аня:CD");
    EXPECT_EQ(CatalogueRecords(), QStringList({kStored, first, second, third}));
    // The bytes are compared as well as the records, because the layout matters: Windows-1251, a
    // CR LF before each record and none after the last.
    EXPECT_EQ(
        ReadBytes(kCatalogueFileName),
        EncodeCp1251("\r\n" + QStringList({kStored, first, second, third}).join(QStringLiteral("\r\n"))));
    const QList<LoanRow> out = Out(book);
    EXPECT_EQ(LinesOf(out), Sorted({kStored, first, second, third}));
    struct Dates {
        QString line;
        std::optional<QDateTime> lent;
        std::optional<QDate> due;
        std::optional<int> daysOut;
    };
    // The clock stands at 1 May, so a loan of 1 April has been out for 30 days. Without a lending
    // date there are no days to count, even when a due date is known. The third has neither date,
    // and none is made up for it.
    const Dates dates[] = {
        {first, StartOf(4, 1), QDate(2026, 4, 20), 30},
        {second, std::nullopt, QDate(2026, 5, 10), std::nullopt},
        {third, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Dates& expected : dates) {
        SCOPED_TRACE(expected.line.toStdString());
        // Find returns a pointer into the list, so the list is kept in a variable and not passed
        // in as a temporary.
        const LoanRow* loan = Find(out, expected.line);
        ASSERT_NE(loan, nullptr);
        EXPECT_EQ(loan->lentAt, expected.lent);
        EXPECT_EQ(loan->dueOn, expected.due);
        EXPECT_EQ(loan->daysOut, expected.daysOut);
    }
    // Three records went in under a single backup, and it holds database.db as it was before the
    // first of them.
    const QList<BackupSet> backups = ListBackups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(ReadBytes(backups[0].catalogueFile), EncodeCp1251("\r\n" + kStored));
}

// The file to import: only a regular file is read, never waited for (a pipe
// without a writer, a device), and only up to its limit.
TEST_F(Import, ReadsARegularFileUpToItsLimitAndNothingElse)
{
    const QByteArray rows = QStringLiteral("Диск,1 мая,Аня,CD\r\n").toUtf8();
    WriteBytes("rows.csv", rows);
    QByteArray bytes;
    EXPECT_EQ(ReadImportFile("rows.csv", bytes), QString());
    EXPECT_EQ(bytes, rows);

    // Opening a pipe to read normally waits until somebody opens it to write. Nobody does so here,
    // so a reader that did not check the kind of file first would hang this test.
    ASSERT_EQ(mkfifo("pipe.csv", 0600), 0);
    ASSERT_TRUE(QDir().mkdir("folder.csv"));
    {
        // One byte over the limit is the smallest size to be refused. The block closes the file
        // before it is read below.
        QFile big("big.csv"); // holes, no bytes on the disk
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(kImportFileLimit + 1));
    }
    const QString notAFile =
        QStringLiteral("не импортирован: это не обычный файл (папка, устройство или канал).");
    const struct {
        QString path;
        QString refusal;
    } cases[] = {
        {"pipe.csv", "Файл «pipe.csv» " + notAFile},
        {"/dev/zero", "Файл «/dev/zero» " + notAFile},
        {"folder.csv", "Файл «folder.csv» " + notAFile},
        {"big.csv", "Файл «big.csv» слишком велик для импорта: импорт берёт файлы до 64 МБ."},
        {"missing.csv", "Файл «missing.csv» не найден."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The buffer is filled beforehand to show that a refusal empties it. Otherwise a caller
        // could go on with the bytes of the file read before.
        bytes = "before";
        EXPECT_EQ(ReadImportFile(c.path, bytes), c.refusal);
        EXPECT_TRUE(bytes.isEmpty());
    }
}

// Nothing is written when the import cannot be whole: database.db keeps its
// bytes (but for a record another copy stored) and no loan is opened.
TEST_F(Import, StoresNothingUnlessItCanStoreEveryRowTaken)
{
    // The same record as the first row of the file below, so that storing it behind the preview's
    // back makes that row a duplicate.
    const QString taken = QStringLiteral("Новый:1 мая:Боря:DVD");
    const QString file = QStringLiteral("Новый,1 мая,Боря,DVD\r\nЕщё,2 мая,Вера,CD,01.05.2026\r\n");
    struct Case {
        const char* name;
        // Runs between the preview and the import, in place of whatever may happen while the user
        // looks at the preview. Both rows have been taken by then, so the import itself has to
        // notice the change.
        std::function<void()> meanwhile;
        LoanProblem problem;
        QString textStart;
    };
    const Case cases[] = {
        {"another copy stored one of the records after the preview",
         [&] { ASSERT_EQ(StoreRecord(taken).outcome, StoreOutcome::Stored); }, LoanProblem::ImportOutdated,
         QStringLiteral("Импорт не выполнен: запись «Новый» (Боря) появилась в базе после просмотра файла. "
                        "Ничего не записано; откройте файл снова.")},
        {"a read-only database.db", [] { ASSERT_EQ(::chmod("database.db", 0444), 0); },
         LoanProblem::CatalogueUnchanged,
         QStringLiteral("База данных не изменена: файл database.db не удалось записать (нет доступа).")},
        // Past that size the program could not read database.db back, nor
        // back it up: there would be no way out.
        {"database.db would pass the size the program reads",
         [] {
             // With its CR LF the first record takes 22 bytes and the second 19. Either would fit
             // into the 40 bytes left, but together they need 41, so the import has to add up the
             // sizes before writing the first.
             QFile catalogue(kCatalogueFileName);
             ASSERT_TRUE(catalogue.open(QIODevice::Append));
             ASSERT_TRUE(catalogue.resize(kCatalogueSizeLimit - 40)); // room for one of the two
         },
         LoanProblem::CatalogueFull,
         QStringLiteral("Записи не добавлены: файл database.db стал бы больше 32 МБ, а такой файл программа "
                        "прочитать не может. Ничего не записано.")},
        {"a read-only loan book", [] { ASSERT_EQ(::chmod("loans.sqlite", 0444), 0); }, LoanProblem::ReadOnly,
         QStringLiteral("Журнал выдачи не изменён: файл loans.sqlite защищён от записи.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before left behind. The mode has to be restored before the
        // catalogue is written, or the read-only database.db would refuse the new content. The
        // loan book is removed whole, with its read-only mode.
        RemoveLoanBook();
        ::chmod("database.db", 0644);
        WriteCatalogue({kStored});
        {
            // The block closes the book before the case changes the files, so the import below
            // opens them in their changed state.
            LoanBook book(Options());
            ASSERT_EQ(book.Reconcile(), LoanResult());
        }
        const ImportPreview preview = Preview(file);
        ASSERT_EQ(preview.takenCount(), 2) << Shown(preview);
        c.meanwhile();
        // Read after the change, not before it: in the first case the record stored by the other
        // copy belongs to the content that has to stay.
        const QByteArray before = ReadBytes(kCatalogueFileName);

        LoanBook book(Options());
        const LoanResult applied = ApplyImport(preview, book);
        EXPECT_EQ(applied.problem, c.problem);
        EXPECT_TRUE(applied.text().startsWith(c.textStart)) << applied.text().toStdString();
        EXPECT_EQ(ReadBytes(kCatalogueFileName), before);
        // In the first case database.db holds the other copy's record as well, but it has no loan
        // here: the failed import opened none, and Reconcile has not run since.
        EXPECT_EQ(LinesOf(Out(book)), QStringList({kStored}));
    }
}

// The records and their dates go in as one change: killed after recording
// it, nothing; killed once database.db took the records, the next opening
// gives them their loans with their dates (the day of lending alone is due
// after the loan period, 14 days).
TEST_F(Import, AnImportCutShortLeavesEveryRecordWithItsDatesOrNone)
{
    // The second row has a lending date and no due date, so the recovered loan also shows whether
    // the loan period was applied: 2 April and 14 days make 16 April.
    const QString file = QStringLiteral("Название,Когда,Кто взял,Тип,Выдан,Срок\r\n"
                                        "Первый,1 апреля,Аня,CD,01.04.2026,20.04.2026\r\n"
                                        "Второй,2 апреля,Боря,DVD,02.04.2026,\r\n");
    const QString first = QStringLiteral("Первый:1 апреля:Аня:CD");
    const QString second = QStringLiteral("Второй:2 апреля:Боря:DVD");
    const struct {
        ChangeStep killedAfter;
        QStringList records;
    } cases[] = {
        {ChangeStep::IntentRecorded, {kStored}},
        {ChangeStep::CatalogueChanged, {kStored, first, second}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.killedAfter));
        // Starts both cases from the same state: the loan book is removed, and BookWith writes
        // database.db again with the one record.
        RemoveLoanBook();
        BookWith({kStored});
        const ImportPreview preview = Preview(file);
        ASSERT_EQ(preview.takenCount(), 2) << Shown(preview);
        // SIGKILL cannot be caught and runs no destructors, so the files stay just as they were at
        // that step. It has to hit a child process, or it would end the test program as well.
        const int ended = RunInChild([&] {
            // The book is opened inside the child, so its connection to the database ends with the
            // process that is killed.
            LoanBook book(Options());
            book.setStepObserver([&](ChangeStep reached) {
                if (reached == c.killedAfter)
                    std::raise(SIGKILL);
            });
            ApplyImport(preview, book);
            // Reached only if the observer did not see the step. The child then ends normally, and
            // the check for -1 below fails instead of letting the case pass without a kill.
            return 0;
        });
        ASSERT_EQ(ended, -1); // killed

        LoanBook book(Options());
        EXPECT_EQ(CatalogueRecords(), c.records);
        // The records were already compared above, after opening alone. Reconcile then has to
        // bring the loans in line with them without reporting a problem.
        ASSERT_EQ(book.Reconcile(), LoanResult());
        const QList<LoanRow> out = Out(book);
        EXPECT_EQ(LinesOf(out), Sorted(c.records));
        // Three records means that the kill came after database.db had changed. The dates can then
        // come only from what the loan book recorded beforehand, as database.db holds none.
        if (c.records.size() == 3) {
            EXPECT_EQ(RowOf(out, first).lentAt, StartOf(4, 1));
            EXPECT_EQ(RowOf(out, first).dueOn, QDate(2026, 4, 20));
            EXPECT_EQ(RowOf(out, second).lentAt, StartOf(4, 2));
            EXPECT_EQ(RowOf(out, second).dueOn, QDate(2026, 4, 16));
        }
        // In both cases the recorded change has to be settled and gone. One left behind would be
        // taken up again at a later opening.
        EXPECT_EQ(SqlValue("SELECT COUNT(*) FROM pending_changes").toLongLong(), 0);
    }
}

TEST_F(Import, StoresNothingWhenNoRowIsTaken)
{
    // Two different reasons to refuse: a record already stored and an unknown kind. The file
    // itself is readable, so there are rows but no error, unlike a file refused as a whole.
    const ImportPreview preview = Preview(QStringLiteral("Есть,1 мая,Аня,CD\r\nПлохой,1 мая,Аня,LP\r\n"));
    ASSERT_EQ(preview.rows.size(), 2);
    EXPECT_EQ(preview.takenCount(), 0);
    const QByteArray before = ReadBytes(kCatalogueFileName);
    LoanBook book(Options());
    const LoanResult applied = ApplyImport(preview, book);
    EXPECT_EQ(applied.problem, LoanProblem::NothingToImport);
    EXPECT_EQ(applied.text(),
              QStringLiteral("В файле нет записей, которые можно добавить. Ничего не записано."));
    EXPECT_EQ(ReadBytes(kCatalogueFileName), before);
    // A backup goes with a change of database.db. Nothing is changed here, so none may be made.
    EXPECT_TRUE(ListBackups().isEmpty());
}

} // namespace
