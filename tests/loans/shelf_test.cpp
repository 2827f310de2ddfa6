// The shelf: the discs owned, the step that makes them from an older loan
// book's history, people told apart whatever the letter case, and lending
// from the shelf with its refusals.
#include "loan_fixture.h"
#include "loans/loan_import.h"

#include <functional>
#include <sys/stat.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class Shelf : public LoanBookTest {
protected:
    static QList<DiscRow> DiscsOf(LoanBook& book)
    {
        QList<DiscRow> rows;
        EXPECT_EQ(book.Discs(rows), LoanResult());
        return rows;
    }
    // "title/kind: who or дома, times lent", one a disc, in the shelf's order.
    static QStringList Shown(LoanBook& book)
    {
        QStringList shown;
        for (const DiscRow& disc : DiscsOf(book))
            shown.append(QStringLiteral("%1/%2: %3, %4")
                             .arg(disc.title, disc.kind, disc.out() ? disc.who : QStringLiteral("дома"))
                             .arg(disc.timesLent));
        return shown;
    }
    static qint64 DiscId(LoanBook& book, const QString& title)
    {
        for (const DiscRow& disc : DiscsOf(book)) {
            if (disc.title == title)
                return disc.id;
        }
        ADD_FAILURE() << "no disc " << title.toStdString();
        return 0;
    }
    LendRequest Request(const QString& title, const QString& who, qint64 discId = 0) const
    {
        return {discId, title, QStringLiteral("DVD"), who, clock.date(), clock.date().addDays(14), {}};
    }
};

// A loan book of the layout before the shelf, with a history: every title
// ever lent becomes a disc owned (one for each title and kind, and a copy of
// its own for a second disc of one title out at once), its loans tied to it;
// two people whose names differ only in letter case become one.
TEST_F(Shelf, TheStepFromThePreviousLayoutFillsTheShelfFromTheHistory)
{
    const auto at = [](int day) { return QDateTime(QDate(2026, 4, day), QTime(12, 0)).toSecsSinceEpoch(); };
    WriteCatalogue({"Матрица:1 мая:Гена:DVD", "Титаник:2 мая:Аня:DVD", "Титаник:3 мая:Боря:DVD"});
    WriteLoanBookOfVersion(
        kLoanBookFileName, 2,
        {"INSERT INTO people (id, name, phone) VALUES (1, 'Петр', '111'), (2, 'Аня', ''), (3, 'Боря', ''), "
         "(4, 'Гена', ''), (5, 'ПЕТР', '222')",
         "INSERT INTO people_names (name, person_id) VALUES ('Петя', 1)",
         QStringLiteral(
             "INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, kind, lent_at, "
             "returned_at) VALUES "
             "('Матрица:1 апр:Петр:DVD', 1, 1, 'Матрица', '1 апр', 1, 'DVD', %1, %2), "
             "('Матрица:5 апр:ПЕТР:DVD', 2, 2, 'Матрица', '5 апр', 5, 'DVD', %2, %3), "
             "('Матрица:6 апр:Аня:CD', 3, 3, 'Матрица', '6 апр', 2, 'CD', NULL, %3), "
             "('Матрица:1 мая:Гена:DVD', 4, 4, 'Матрица', '1 мая', 4, 'DVD', %4, NULL), "
             "('Титаник:2 мая:Аня:DVD', 5, 5, 'Титаник', '2 мая', 2, 'DVD', %4, NULL), "
             "('Титаник:3 мая:Боря:DVD', 6, 6, 'Титаник', '3 мая', 3, 'DVD', NULL, NULL)")
             .arg(at(1))
             .arg(at(5))
             .arg(at(6))
             .arg(at(20))});

    LoanBook book(Options());
    ASSERT_EQ(book.state(), LoanResult());
    EXPECT_EQ(SqlValue("PRAGMA user_version").toInt(), kLoanBookSchemaVersion);
    EXPECT_EQ(Shown(book), QStringList({"Матрица/CD: дома, 1", "Матрица/DVD: Гена, 3", "Титаник/DVD: Аня, 1",
                                        "Титаник/DVD: Боря, 1"}));
    const QList<DiscRow> discs = DiscsOf(book);
    EXPECT_EQ(discs[1].addedAt, QDateTime::fromSecsSinceEpoch(at(1))); // its first lending
    EXPECT_EQ(discs[1].lentAt, QDateTime::fromSecsSinceEpoch(at(20)));
    EXPECT_EQ(discs[0].addedAt, QDateTime::fromSecsSinceEpoch(at(6))); // lent at a day unknown: its return

    // «ПЕТР» is «Петр»: one person with both loans; the contacts of the one
    // met first stay, and the other spelling is never offered.
    QList<PersonRow> people;
    ASSERT_EQ(book.People(people), LoanResult());
    ASSERT_EQ(people.size(), 4);
    EXPECT_EQ(people[3].name, "Петр");
    EXPECT_EQ(people[3].borrowedInAll, 2);
    EXPECT_EQ(people[3].phone, "111");
    QStringList names;
    ASSERT_EQ(book.PersonNames(names), LoanResult());
    EXPECT_EQ(names, QStringList({"Аня", "Боря", "Гена", "Петр"}));

    // The history keeps its loans, each with its disc; the catalogue is untouched.
    const QList<LoanRow> history = Returned(book);
    ASSERT_EQ(history.size(), 3);
    for (const LoanRow& loan : history)
        EXPECT_NE(loan.discId, 0) << loan.record.line().toStdString();
    EXPECT_EQ(CatalogueRecords(),
              QStringList({"Матрица:1 мая:Гена:DVD", "Титаник:2 мая:Аня:DVD", "Титаник:3 мая:Боря:DVD"}));
}

// «Записать», a reconcile (a converted or typed record) and the import add a
// disc when its title and kind are new, and reuse the disc at home otherwise.
TEST_F(Shelf, ARecordOfANewTitleAddsADiscAndAReturnedOneComesHome)
{
    WriteCatalogue({"Матрица:1 мая:Гена:DVD"});
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    ASSERT_EQ(book.StampStored("Дюна:2 мая:Аня:CD"), LoanResult());
    WriteCatalogue({"Матрица:1 мая:Гена:DVD", "Дюна:2 мая:Аня:CD"});
    ASSERT_EQ(book.Reconcile(), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Гена, 1"}));

    WriteCatalogue({"Дюна:2 мая:Аня:CD"}); // Матрица came back
    ASSERT_EQ(book.Reconcile(), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: дома, 1"}));
    ASSERT_EQ(book.StampStored("Матрица:9 мая:Боря:DVD"), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Боря, 2"}));
    // Another Матрица out while this one is: a second copy.
    ASSERT_EQ(book.StampStored("Матрица:10 мая:Вера:DVD"), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Боря, 2", "Матрица/DVD: Вера, 1"}));
    // An edit of the title takes the loan to the disc of the new title.
    WriteCatalogue({"Дюна:2 мая:Аня:CD", "Матрица:9 мая:Боря:DVD", "Матрица:10 мая:Вера:DVD"});
    const QList<LoanRow> out = Out(book);
    const LoanRow* vera = Find(out, "Матрица:10 мая:Вера:DVD");
    ASSERT_NE(vera, nullptr);
    ASSERT_EQ(book.Edit(vera->id, LoanRecord::Of("Матрица 2:10 мая:Вера:DVD")), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Боря, 2", "Матрица/DVD: дома, 0",
                                        "Матрица 2/DVD: Вера, 1"}));
}

TEST_F(Shelf, PeopleAreOnePersonWhateverTheLetterCase)
{
    WriteCatalogue({"Дюна:1:Петр:CD", "Титаник:2:ПЕТР:DVD"});
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    ASSERT_EQ(book.StampStored("Матрица:3:петр:DVD"), LoanResult());
    ASSERT_EQ(book.StampStored("Alien:4:bob:DVD"), LoanResult());
    ASSERT_EQ(book.StampStored("Heat:5:BOB:DVD"), LoanResult());
    QList<PersonRow> people;
    ASSERT_EQ(book.People(people), LoanResult());
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].name, "bob");
    EXPECT_EQ(people[0].outNow, 2);
    EXPECT_EQ(people[1].name, "Петр");
    EXPECT_EQ(people[1].outNow, 3);
    // The records keep what was typed.
    EXPECT_EQ(RowOf(Out(book), "Матрица:3:петр:DVD").record.who, "петр");
}

TEST_F(Shelf, DiscsAreAddedEditedAndRemovedButNotWhileOut)
{
    LoanBook book(Options());
    qint64 first = 0;
    ASSERT_EQ(book.AddDisc({"Матрица", "DVD", "коробка"}, &first), LoanResult());
    ASSERT_EQ(book.AddDisc({"Матрица", "DVD", "без коробки"}), LoanResult()); // two copies
    ASSERT_EQ(DiscsOf(book).size(), 2);
    EXPECT_EQ(DiscsOf(book)[0].addedAt, clock);
    EXPECT_EQ(book.AddDisc({"Матрица: перезагрузка", "DVD", ""}).check.check, RecordCheck::Colon);
    EXPECT_EQ(book.AddDisc({"", "DVD", ""}).check.check, RecordCheck::EmptyField);
    EXPECT_EQ(book.AddDisc({"Матрица", "LP", ""}).check.check, RecordCheck::UnknownKind);

    WriteCatalogue({});
    ASSERT_EQ(book.Lend(Request("Матрица", "Гена", first)), LoanResult());
    const LoanResult refused = book.RemoveDisc(first);
    EXPECT_EQ(refused.problem, LoanProblem::DiscOut);
    EXPECT_EQ(refused.text(),
              "Диск сейчас у человека «Гена»: выдать его или убрать с полки можно, когда его вернут.");
    EXPECT_EQ(book.EditDisc(first, {"Матрица 2", "DVD", "коробка"}).problem, LoanProblem::DiscOut);
    ASSERT_EQ(book.EditDisc(first, {"Матрица", "DVD", "коробка, царапина"}), LoanResult());
    EXPECT_EQ(DiscsOf(book)[0].note, "коробка, царапина");

    ASSERT_EQ(book.Return(Out(book)[0].id), LoanResult());
    ASSERT_EQ(book.RemoveDisc(first), LoanResult());
    EXPECT_EQ(DiscsOf(book).size(), 1);
    const QList<LoanRow> history = Returned(book);
    ASSERT_EQ(history.size(), 1); // removing keeps the history
    EXPECT_EQ(history[0].record.title, "Матрица");
    EXPECT_EQ(history[0].discId, 0);
    EXPECT_EQ(book.RemoveDisc(first).problem, LoanProblem::NoSuchDisc);

    ASSERT_EQ(book.AddDiscs({{"Дюна", "CD", ""}, {"Чужой", "DVD", ""}}), LoanResult());
    EXPECT_EQ(book.AddDiscs({{"Герой", "CD", ""}, {"Плохой:диск", "DVD", ""}}).check.check,
              RecordCheck::Colon);
    EXPECT_EQ(DiscsOf(book).size(), 3); // all or none
}

// Lending writes the record as «Записать» does (CR LF and the line, «Когда»
// the day as dd.MM.yyyy) and stamps the loan with the dialog's dates.
TEST_F(Shelf, LendingStoresTheRecordAndStampsTheLoan)
{
    WriteCatalogue({"Дюна:1 мая:Аня:CD"});
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    ASSERT_EQ(book.AddDisc({"Матрица", "DVD", ""}), LoanResult());
    const QByteArray before = ReadBytes(kCatalogueFileName);

    LendRequest request = Request("Матрица", "Гена");
    request.lentOn = QDate(2026, 4, 28);
    request.dueOn = QDate(2026, 5, 30);
    request.note = "с коробкой";
    ASSERT_EQ(book.Lend(request), LoanResult());
    EXPECT_EQ(ReadBytes(kCatalogueFileName),
              before + EncodeCp1251(QStringLiteral("\r\nМатрица:28.04.2026:Гена:DVD")));
    const QList<LoanRow> out = Out(book);
    const LoanRow* loan = Find(out, "Матрица:28.04.2026:Гена:DVD");
    ASSERT_NE(loan, nullptr);
    EXPECT_EQ(loan->lentAt, QDateTime(QDate(2026, 4, 28), clock.time()));
    EXPECT_EQ(loan->dueOn, QDate(2026, 5, 30));
    EXPECT_EQ(loan->note, "с коробкой");
    EXPECT_EQ(loan->discId, DiscId(book, "Матрица"));
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Гена, 1"}));

    // A title the shelf lacks becomes a disc; the due day defaults to none given.
    ASSERT_EQ(book.Lend(Request("Чужой", "Аня")), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Гена, 1", "Чужой/DVD: Аня, 1"}));
    // Lent again once back.
    ASSERT_EQ(book.Return(loan->id), LoanResult());
    ASSERT_EQ(book.Lend(Request("Матрица", "Боря")), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Матрица/DVD: Боря, 2", "Чужой/DVD: Аня, 1"}));
}

// Every refusal leaves both files as they were.
TEST_F(Shelf, ARefusedLendingWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(LendRequest&)> change;
        QString text;
    };
    const QString lent = QStringLiteral("Лежит:18.12.2026:Аня:DVD");
    const Case cases[] = {
        {"a colon in the title", [](LendRequest& r) { r.title = "Матрица: перезагрузка"; },
         "Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи."},
        {"an empty title", [](LendRequest& r) { r.title.clear(); },
         "Поле «Название CD или DVD» не заполнено."},
        {"an empty name", [](LendRequest& r) { r.who.clear(); }, "Поле «Кто взял» не заполнено."},
        {"a day before 1900", [](LendRequest& r) { r.lentOn = QDate(1899, 12, 31); },
         "Дата в поле «Когда» должна быть между 01.01.1900 и 31.12.9999."},
        {"a due day after 9999", [](LendRequest& r) { r.dueOn = QDate(10000, 1, 1); },
         "Дата в поле «Срок» должна быть между 01.01.1900 и 31.12.9999."},
        {"a due day before the lending", [](LendRequest& r) { r.dueOn = r.lentOn.addDays(-1); },
         "Срок возврата не может быть раньше дня выдачи (01.05.2026)."},
        {"a disc out", [](LendRequest& r) { r.title = "Дюна"; },
         "Диск сейчас у человека «Аня»: выдать его или убрать с полки можно, когда его вернут."},
        {"a record database.db holds, stored by another copy",
         [&](LendRequest& r) {
             r = {0, "Лежит", "DVD", "Аня", QDate(2026, 12, 18), QDate(2026, 12, 30), {}};
             WriteCatalogue({"Дюна:1 мая:Аня:CD", lent});
         },
         "Данная запись уже существует в базе!"},
        {"a read-only database.db", [](LendRequest&) { ASSERT_EQ(::chmod("database.db", 0444), 0); },
         "База данных не изменена: файл database.db не удалось записать (нет доступа). Проверьте "
         "права "
         "на файл и место на диске."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveLoanBook();
        ::chmod("database.db", 0644);
        WriteCatalogue({"Дюна:1 мая:Аня:CD"});
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
        ASSERT_EQ(book.AddDisc({"Лежит", "DVD", ""}), LoanResult());
        LendRequest request = Request("Матрица", "Гена");
        request.kind = "CD";
        c.change(request);
        const QByteArray catalogue = ReadBytes(kCatalogueFileName);
        const QList<DiscRow> discs = DiscsOf(book);
        const QList<LoanRow> out = Out(book);

        EXPECT_EQ(book.Lend(request).text(), c.text);
        EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
        EXPECT_EQ(DiscsOf(book).size(), discs.size());
        EXPECT_EQ(Out(book).size(), out.size());
    }
    ::chmod("database.db", 0644);

    // A read-only loan book: refused before database.db is touched.
    WriteCatalogue({"Дюна:1 мая:Аня:CD"});
    {
        LoanBook book(Options());
        ASSERT_EQ(book.Reconcile(), LoanResult());
    }
    ASSERT_EQ(::chmod("loans.sqlite", 0444), 0);
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);
    LoanBook book(Options());
    EXPECT_EQ(book.Lend(Request("Матрица", "Гена")).text(),
              "Журнал выдачи не изменён: файл loans.sqlite защищён от записи. Разрешите запись в него, чтобы "
              "вести журнал.");
    EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
    ::chmod("loans.sqlite", 0644);
}

// A list of discs from CSV: rows become discs, never loans or records.
TEST_F(Shelf, AnImportOfDiscsFillsTheShelfOnly)
{
    WriteCatalogue({"Дюна:1 мая:Аня:CD"});
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    const QByteArray before = ReadBytes(kCatalogueFileName);
    const ImportPreview preview = PreviewDiscImport(
        QStringLiteral(
            "Заметка;Название;Тип\r\nкоробка;Матрица;dvd\r\n;Плохой:диск;CD\r\n;Герой;LP\r\n;Дюна;CD\r\n")
            .toUtf8(),
        CsvEncoding::Detect);
    ASSERT_TRUE(preview.error.isEmpty()) << preview.error.toStdString();
    ASSERT_EQ(preview.rows.size(), 4);
    EXPECT_TRUE(preview.rows[0].taken());
    EXPECT_EQ(preview.rows[1].refusal,
              "Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи.");
    EXPECT_EQ(preview.rows[2].refusal, "Тип диска должен быть CD или DVD.");
    EXPECT_TRUE(preview.rows[3].taken()); // a second copy of a disc out

    ASSERT_EQ(ApplyImport(preview, book), LoanResult());
    EXPECT_EQ(Shown(book), QStringList({"Дюна/CD: Аня, 1", "Дюна/CD: дома, 0", "Матрица/DVD: дома, 0"}));
    EXPECT_EQ(DiscsOf(book)[2].note, "коробка");
    EXPECT_EQ(ReadBytes(kCatalogueFileName), before);
    EXPECT_EQ(Out(book).size(), 1);
    EXPECT_EQ(PreviewDiscImport("Заметка,Тип\r\nx,CD\r\n", CsvEncoding::Detect).error,
              "В первой строке файла названы столбцы, но нет столбца «Название».");
}

} // namespace
