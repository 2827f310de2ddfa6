// Borrowers: their contacts, merging two spellings of one person, the names
// the «Кто взял:» completer offers, and all of it across a restore.
#include "loan_fixture.h"
#include "loans/backups.h"

using namespace kodrel;
using namespace kodrel::test;

namespace {

const QString kAnna = QStringLiteral("Диск Б:2 мая:Анна:DVD");
const QString kBorya = QStringLiteral("Диск Г:4 мая:Боря:CD");

class People : public LoanBookTest {
protected:
    static QList<PersonRow> PeopleOf(LoanBook& book)
    {
        QList<PersonRow> rows;
        EXPECT_EQ(book.People(rows), LoanResult());
        return rows;
    }
    static qint64 IdOf(LoanBook& book, const QString& name)
    {
        for (const PersonRow& person : PeopleOf(book)) {
            if (person.name == name)
                return person.id;
        }
        ADD_FAILURE() << "no person " << name.toStdString();
        return 0;
    }
    static QStringList Names(LoanBook& book)
    {
        QStringList names;
        EXPECT_EQ(book.PersonNames(names), LoanResult());
        return names;
    }
};

TEST_F(People, ContactsAreKeptAndAnAddressMustLookLikeOne)
{
    const auto opened = BookWith({kA});
    LoanBook& book = *opened;
    const qint64 anya = IdOf(book, "Аня");
    ASSERT_EQ(book.SetContacts(anya, " +7 900 123-45-67 ", " anya@example.org ", "соседка, 3 этаж"),
              LoanResult());
    const PersonRow kept = PeopleOf(book)[0];
    EXPECT_EQ(kept.phone, "+7 900 123-45-67");
    EXPECT_EQ(kept.email, "anya@example.org");
    EXPECT_EQ(kept.note, "соседка, 3 этаж");

    const struct {
        const char* email;
        bool accepted;
    } cases[] = {
        {"", true},
        {"anya@mail.ru", true},
        {"аня@почта.рф", true},
        {"anya.mail.ru", false},
        {"anya@@mail.ru", false},
        {"an@ya@mail.ru", false},
        {"@mail.ru", false},
        {"anya@", false},
        {"an ya@mail.ru", false},
        {"anya@mail\t.ru", false},
        {"anya@mail\u00a0ru", false},
        // Only a plain address: nothing a mail program takes for an option or parameters.
        {"o.k+kodrel_1-2@sub.mail-box.ru", true},
        {"-petya@example.org", false},
        {"mailto:a@b?attach=/etc/passwd", false},
        {"a@b.example?attach=/etc/passwd", false},
        {"a@b.example&cc=c@d.example", false},
        {"a@b.example,c@d.example", false},
        {"a%40b@c.example", false},
        {"<a@b.example>", false},
        {"a@b", false},
        {".anya@mail.ru", false},
        {"anya.@mail.ru", false},
        {"an..ya@mail.ru", false},
        {"anya@-mail.ru", false},
        {"anya@mail-.ru", false},
        {"anya@mail..ru", false},
        {"anya@.mail.ru", false},
        {"anya@mail.ru.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        ASSERT_EQ(book.SetContacts(anya, "1", "old@mail.ru", ""), LoanResult());
        const LoanResult result = book.SetContacts(anya, "2", QString::fromUtf8(c.email), "");
        EXPECT_EQ(result.ok(), c.accepted);
        // A refused address changes nothing.
        EXPECT_EQ(PeopleOf(book)[0].email,
                  c.accepted ? QString::fromUtf8(c.email) : QStringLiteral("old@mail.ru"));
        EXPECT_EQ(PeopleOf(book)[0].phone, c.accepted ? "2" : "1");
    }
    EXPECT_EQ(book.SetContacts(anya, "", "anya mail.ru", "").text(),
              "Адрес почты «anya mail.ru» не похож на адрес: нужен простой адрес вида имя@example.org — один "
              "знак @, буквы, цифры, точки, «-», «_» и «+», без пробелов; имя и домен не начинаются с точки "
              "или «-».");
    EXPECT_EQ(book.SetContacts(anya + 100, "", "", "").problem, LoanProblem::NoSuchPerson);
}

// Two spellings of one borrower become one: the loans go to the one kept,
// whose contacts win, database.db keeps every record's own text, and every
// change of a record afterwards still works on that text.
TEST_F(People, MergingMovesTheLoansAndLeavesTheCatalogueAlone)
{
    const auto opened = BookWith({kA, kAnna, kAnyasDvd, kBorya});
    LoanBook& book = *opened;
    ASSERT_EQ(book.Return(RowOf(Out(book), kAnyasDvd).id), LoanResult());
    const qint64 anya = IdOf(book, "Аня");
    const qint64 anna = IdOf(book, "Анна");
    ASSERT_EQ(book.SetContacts(anya, "111", "", "соседка"), LoanResult());
    ASSERT_EQ(book.SetContacts(anna, "222", "anna@mail.ru", "коллега"), LoanResult());
    const QByteArray catalogue = ReadBytes(kCatalogueFileName);

    ASSERT_EQ(book.MergePeople(anna, anya), LoanResult());
    EXPECT_EQ(ReadBytes(kCatalogueFileName), catalogue);
    const QList<PersonRow> people = PeopleOf(book);
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].id, anya);
    EXPECT_EQ(people[0].name, "Аня");
    EXPECT_EQ(people[0].outNow, 2);
    EXPECT_EQ(people[0].borrowedInAll, 3);
    EXPECT_EQ(people[0].phone, "111");          // the one kept wins
    EXPECT_EQ(people[0].email, "anna@mail.ru"); // the other fills a gap
    EXPECT_EQ(people[0].note, "соседка");
    EXPECT_EQ(people[1].name, "Боря");

    const QList<LoanRow> out = Out(book);
    const LoanRow* annas = Find(out, kAnna);
    ASSERT_NE(annas, nullptr);
    EXPECT_EQ(annas->record.who, "Анна");
    EXPECT_EQ(annas->person, "Аня");
    EXPECT_EQ(annas->personId, anya);

    // A reconcile that finds the records as they are changes nothing.
    ASSERT_EQ(book.Reconcile(), LoanResult());
    EXPECT_EQ(LinesOf(Out(book)), Sorted({kA, kAnna, kBorya}));
    // A return takes the record's own line out; the undo puts it back as it was.
    ASSERT_EQ(book.Return(annas->id), LoanResult());
    EXPECT_EQ(CatalogueRecords(), QStringList({kA, kBorya}));
    ASSERT_EQ(book.Undo(), LoanResult());
    EXPECT_EQ(CatalogueRecords(), QStringList({kA, kAnna, kBorya}));
    EXPECT_EQ(RowOf(Out(book), kAnna).person, "Аня");
    // An edit keeps the old spelling in the record and the loan with Аня.
    const QString edited = QStringLiteral("Диск Б2:2 мая:Анна:DVD");
    ASSERT_EQ(book.Edit(RowOf(Out(book), kAnna).id, LoanRecord::Of(edited)), LoanResult());
    EXPECT_EQ(CatalogueRecords(), QStringList({kA, edited, kBorya}));
    EXPECT_EQ(RowOf(Out(book), edited).personId, anya);
    ASSERT_EQ(book.Undo(), LoanResult());
    EXPECT_EQ(RowOf(Out(book), kAnna).personId, anya);
}

// The old spelling keeps finding the person it was merged into: a record
// stored with it, or found in database.db by a reconcile, is lent to them,
// also after a second merge of that person into a third.
TEST_F(People, AMergedSpellingFindsThePersonItWasMergedInto)
{
    const auto opened = BookWith({kA, kAnna, kBorya});
    LoanBook& book = *opened;
    const qint64 anya = IdOf(book, "Аня");
    ASSERT_EQ(book.MergePeople(IdOf(book, "Анна"), anya), LoanResult());

    const QString stored = QStringLiteral("Новый:5 мая:Анна:CD");
    ASSERT_EQ(book.StampStored(stored), LoanResult());
    const QString typed = QStringLiteral("Из блокнота:6 мая:Анна:CD");
    WriteCatalogue({kA, kAnna, kBorya, stored, typed});
    ASSERT_EQ(book.Reconcile(), LoanResult());
    const QList<LoanRow> out = Out(book);
    EXPECT_EQ(RowOf(out, stored).personId, anya);
    EXPECT_EQ(RowOf(out, typed).personId, anya);
    EXPECT_EQ(PeopleOf(book).size(), 2);

    const qint64 borya = IdOf(book, "Боря");
    ASSERT_EQ(book.MergePeople(anya, borya), LoanResult());
    const QString later = QStringLiteral("Позже:7 мая:Анна:DVD");
    ASSERT_EQ(book.StampStored(later), LoanResult());
    EXPECT_EQ(RowOf(Out(book), later).personId, borya);
    const QList<PersonRow> people = PeopleOf(book);
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people[0].borrowedInAll, 6);
    EXPECT_EQ(Names(book), QStringList({"Боря"})); // a spelling merged is not offered

    EXPECT_EQ(book.MergePeople(borya, borya).text(), "Нельзя объединить человека с самим собой.");
    EXPECT_EQ(book.MergePeople(anya, borya).problem, LoanProblem::NoSuchPerson); // merged already
    EXPECT_EQ(book.MergePeople(borya, borya + 100).problem, LoanProblem::NoSuchPerson);
}

// Every person once (two spellings that differ in letter case are one
// person, a spelling merged into another is none), in the order of a
// completer's case-insensitively sorted model.
TEST_F(People, NamesForTheCompleterAreEveryPersonOnceSortedRegardlessOfCase)
{
    WriteCatalogue({QStringLiteral("1:1:аня:CD"), QStringLiteral("2:2:Аня:CD"), QStringLiteral("3:3:bob:CD"),
                    QStringLiteral("4:4:Bob:CD"), QStringLiteral("5:5:Ёжик:CD"),
                    QStringLiteral("6:6:Боря:CD"), QStringLiteral("7:7:Анна:CD"),
                    QStringLiteral("8:8:alice:CD")});
    LoanBook book(Options());
    ASSERT_EQ(book.Reconcile(), LoanResult());
    ASSERT_EQ(book.MergePeople(IdOf(book, "Анна"), IdOf(book, "Боря")), LoanResult());
    const QStringList names = Names(book);
    EXPECT_EQ(names, QStringList({"alice", "bob", "аня", "Боря", "Ёжик"}));
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LT(names[i - 1].compare(names[i], Qt::CaseInsensitive), 0);
}

// A restore brings back the borrowers and their spellings with the loans;
// a backup of the first layout is brought up to date on the way.
TEST_F(People, ARestoreBringsBackTheBorrowersWithTheirSpellings)
{
    const auto opened = BookWith({kA, kAnna});
    LoanBook& book = *opened;
    const qint64 anya = IdOf(book, "Аня");
    ASSERT_EQ(book.MergePeople(IdOf(book, "Анна"), anya), LoanResult());
    ASSERT_EQ(book.SetContacts(anya, "111", "", ""), LoanResult());
    ASSERT_EQ(book.BackUp(), LoanResult());
    const QString merged = NewestBackup().stamp;
    clock = clock.addSecs(1);
    ASSERT_EQ(book.SetContacts(anya, "999", "", ""), LoanResult());

    clock = clock.addSecs(1);
    ASSERT_EQ(book.RestoreBackup(merged), LoanResult());
    EXPECT_EQ(PeopleOf(book)[0].phone, "111");
    ASSERT_EQ(book.StampStored(QStringLiteral("Новый:5 мая:Анна:CD")), LoanResult());
    EXPECT_EQ(PeopleOf(book).size(), 1);

    // A backup written by the first layout.
    const QString old = QStringLiteral("2026-04-01_10-00-00-000");
    WriteVersionOneLoanBook(
        kBackupFolderName + QStringLiteral("/loans-") + old + QStringLiteral(".sqlite"),
        {"INSERT INTO people (id, name) VALUES (5, 'Вова')",
         QStringLiteral("INSERT INTO loans (record_line, line_low, line_high, title, taken, "
                        "person_id, kind, lent_at) VALUES ('Старый:1:Вова:CD', 0, 0, "
                        "'Старый', '1', 5, 'CD', %1)")
             .arg(clock.addDays(-40).toSecsSinceEpoch())});
    ASSERT_EQ(book.RestoreBackup(old), LoanResult());
    const QList<LoanRow> out = Out(book);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].person, "Вова");
    EXPECT_EQ(out[0].daysOut, 40);
    EXPECT_FALSE(out[0].dueOn.has_value());
    EXPECT_EQ(Names(book), QStringList{"Вова"});
}

} // namespace
