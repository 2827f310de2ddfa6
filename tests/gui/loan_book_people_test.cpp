// «Люди» in the loan book window: the borrowers' contacts, shown, searched
// and edited, and merging two entries of one person.
#include "loan_book_window_fixture.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Works the «Люди» view as a user would: a borrower is selected, a button's action is called, and
// the fixture's scripted answers stand in for the contacts dialog and the choice of a merge
// target. The outcome is then checked in the window's tables and in the loan book, which
// StoredPeople reads through its own LoanBook. Throughout, database.db must keep its bytes, since
// contacts and merges belong to loans.sqlite. Cases that run in a loop delete that file first, so
// that each starts with the same three borrowers.
class LoanBookPeopleTest : public LoanBookWindowFixture {
protected:
    // Takes the row by value and changes the copy, so the caller's row stays as it was and the
    // remaining fields, the name among them, are carried over.
    static PersonRow With(PersonRow person, const QString& phone, const QString& email, const QString& note)
    {
        person.phone = phone;
        person.email = email;
        person.note = note;
        return person;
    }
    static QList<PersonRow> StoredPeople()
    {
        LoanBook book;
        QList<PersonRow> people;
        EXPECT_TRUE(book.People(people).ok());
        return people;
    }
};

TEST_F(LoanBookPeopleTest, ThePeoplesButtonsShowWithTheirViewAndNeedABorrower)
{
    LoanBookWindow& w = Open();
    EXPECT_FALSE(w.ContactsButton->isVisible());
    EXPECT_FALSE(w.MergeButton->isVisible());
    w.Views->setCurrentIndex(2);
    EXPECT_TRUE(w.ContactsButton->isVisible());
    // Visible but disabled: the view decides whether the buttons show, the selection whether they
    // can be used.
    EXPECT_FALSE(w.ContactsButton->isEnabled()) << "nobody selected";
    SelectPerson("Bob");
    EXPECT_TRUE(w.ContactsButton->isEnabled());
    EXPECT_TRUE(w.MergeButton->isEnabled());
    w.Views->setCurrentIndex(0);
    EXPECT_FALSE(w.ContactsButton->isVisible());
}

TEST_F(LoanBookPeopleTest, ContactsAreStoredAndARefusedAddressIsOfferedAgainAsTyped)
{
    // The answer is built on an empty row and names nobody, yet it must end up with Bob: the
    // window has to take the person from its selection. The spaces around the phone are there to
    // be trimmed.
    const auto typed = [](const QString& email) {
        return With({}, " 8 900 100-20-30 ", email, "вернёт в пятницу");
    };
    // Built by the same class that words the refusal, so a change of wording does not break the
    // test.
    const QString refusal = LoanResult(LoanProblem::EmailRefused, "bob at mail.ru").text();
    const struct {
        const char* name;
        // One answer for each time the dialog opens. In «refused, then fixed» the first is
        // refused, a message follows, and the dialog opens again with «bob at mail.ru» in place of
        // the empty address.
        QList<std::optional<PersonRow>> answers;
        QStringList offeredEmails; // what the dialog is opened with, each time
        QStringList boxes;
        QString storedEmail; // empty: nothing stored
    } cases[] = {
        {"accepted", {typed("bob@mail.ru")}, {""}, {}, "bob@mail.ru"},
        {"cancelled", {std::nullopt}, {""}, {}, ""},
        {"refused, then fixed",
         {typed("bob at mail.ru"), typed("bob@mail.ru")},
         {"", "bob at mail.ru"},
         {"message: " + refusal},
         "bob@mail.ru"},
        {"refused, then cancelled",
         {typed("bob at mail.ru"), std::nullopt},
         {"", "bob at mail.ru"},
         {"message: " + refusal},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the address stored by the first case would be offered in the second, which
        // expects an empty one.
        QFile::remove("loans.sqlite");
        dialogs.shown.clear();
        contactsOffered.clear();
        contactsAnswers = c.answers;
        LoanBookWindow& w = Open();
        SelectPerson("Bob");
        w.ContactsClick();

        QStringList offeredEmails;
        for (const PersonRow& offered : contactsOffered) {
            EXPECT_EQ(offered.name, "Bob");
            offeredEmails.append(offered.email);
        }
        EXPECT_EQ(offeredEmails, c.offeredEmails);
        EXPECT_EQ(dialogs.shown, c.boxes);
        const QList<PersonRow> people = StoredPeople();
        // Stops the test before people[0] is read. The people come as Bob, Анна, Аня, so Bob is
        // the first.
        ASSERT_EQ(people.size(), 3);
        const PersonRow& bob = people[0];
        ASSERT_EQ(bob.name, "Bob");
        EXPECT_EQ(bob.email, c.storedEmail);
        // A refused or cancelled edit stores nothing at all: the phone stays empty too, though it
        // was typed correctly.
        EXPECT_EQ(bob.phone, QString(c.storedEmail.isEmpty() ? "" : "8 900 100-20-30")) << "trimmed";
        EXPECT_EQ(ReadBytes("database.db"), kThreeRecords);
        EXPECT_EQ(catalogueChanges, 0);
        if (!c.storedEmail.isEmpty()) {
            // Shown at once, Bob still selected.
            ASSERT_TRUE(w.SelectedPerson().has_value());
            EXPECT_EQ(w.SelectedPerson()->name, "Bob");
            // The table is in the same order as the people, so only the first of the three cells
            // is filled.
            EXPECT_EQ(ColumnTexts(*w.PeopleTable->filter(), PeopleModel::EmailColumn),
                      QStringList({"bob@mail.ru", "", ""}));
        }
    }
}

// Аня and Анна are one person: Аня's loans go to Анна once it is confirmed;
// database.db keeps its text.
TEST_F(LoanBookPeopleTest, MergingMovesTheLoansAfterTheConfirmation)
{
    // The refusal is tried as well, to show that choosing a target changes nothing until the
    // confirmation.
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        QFile::remove("loans.sqlite");
        QDir("backup").removeRecursively();
        dialogs.shown.clear();
        // The scripted reply to the one confirmation the merge asks for.
        dialogs.answers = {confirmed};
        QList<PersonRow> offered;
        chooseMergeTarget = [&offered](const PersonRow& person, const QList<PersonRow>& others) {
            EXPECT_EQ(person.name, "Аня");
            offered = others;
            // An index into the people offered, not into the whole list: Bob is 0, Анна is 1. Аня
            // herself is not among them.
            return std::optional<int>(1); // Анна
        };
        LoanBookWindow& w = Open();
        SelectPerson("Аня");
        w.MergeClick();

        QStringList offeredNames;
        for (const PersonRow& other : offered)
            offeredNames.append(other.name);
        EXPECT_EQ(offeredNames, QStringList({"Bob", "Анна"}));
        // The same question is expected in both cases, as it is asked before the answer is known.
        EXPECT_EQ(dialogs.shown,
                  QStringList{"confirm: Объединить «Аня» с «Анна»? Все выдачи «Аня» перейдут к "
                              "«Анна», а «Аня» уйдёт из списка людей. Записи в базе останутся "
                              "как есть."});
        EXPECT_EQ(ReadBytes("database.db"), kThreeRecords);
        EXPECT_EQ(ColumnTexts(*w.PeopleTable->filter(), PeopleModel::NameColumn),
                  confirmed ? QStringList({"Bob", "Анна"}) : QStringList({"Bob", "Анна", "Аня"}));
        // A backup is made only for a merge that goes ahead; a refused one leaves none.
        EXPECT_EQ(QDir("backup").entryList({"database-*.db"}, QDir::Files).size(), confirmed ? 1 : 0);
        if (confirmed) {
            // The people and the history are read again, Анна selected with both discs.
            ASSERT_TRUE(w.SelectedPerson().has_value());
            EXPECT_EQ(w.SelectedPerson()->name, "Анна");
            // Bob keeps his one disc; Анна has her own Matrix and now Дюна, so 2.
            EXPECT_EQ(ColumnTexts(*w.PeopleTable->filter(), PeopleModel::OutNowColumn),
                      QStringList({"1", "2"}));
            EXPECT_EQ(ColumnTexts(*w.PersonHistoryTable->filter(), LoansModel::TitleColumn),
                      QStringList({"Дюна", "Matrix"}));
            // The merge changes whose loan it is, while the name written in the record stays: Дюна
            // still says «Аня» in the history of Анна.
            EXPECT_EQ(ColumnTexts(*w.PersonHistoryTable->filter(), LoansModel::WhoColumn),
                      QStringList({"Аня", "Анна"}))
                << "the records keep their text";
        }
    }
}

} // namespace
