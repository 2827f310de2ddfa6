// «Люди» in the loan book window: a borrower's phone, e-mail and note, and
// merging two entries of one person (a name typed two ways) into one.
#include "windows/controls.h"
#include "windows/loan_book_window.h"

namespace kodrel {

// Has to run before UpdatePeopleActions and UpdateFileActions, which dereference the actions and
// the menu made here.
void LoanBookWindow::AddPeopleAndFileControls(QHBoxLayout* searchRow, QHBoxLayout* bottom)
{
    ContactsAction = AddAction(
        QStringLiteral("Контакты…"), QStringLiteral("Телефон, почта и заметка выбранного человека"), {},
        [this] { ContactsClick(); }, ContactsButton);
    MergeAction = AddAction(
        QStringLiteral("Объединить…"),
        QStringLiteral("Передать все выдачи выбранного человека другому и убрать его "
                       "из списка (одно имя, записанное по-разному)"),
        {}, [this] { MergeClick(); }, MergeButton);
    bottom->addWidget(ContactsButton);
    bottom->addWidget(MergeButton);

    FileButton = new QPushButton(QStringLiteral("Файл ▾"));
    FileButton->setAutoDefault(false);
    // The caption already ends in an arrow, so the style's own menu indicator is hidden to avoid
    // showing two.
    FileButton->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
    FileMenu = new QMenu(FileButton);
    // Adds an entry whose handler runs through Guarded and returns the action. Just the two import
    // actions are kept in members, because UpdateFileActions enables them by a different rule than
    // the rest.
    const auto item = [this](const QString& text, auto action) {
        QAction* added = FileMenu->addAction(text);
        connect(added, &QAction::triggered, this, Guarded(action));
        return added;
    };
    item(QStringLiteral("Сохранить вид в CSV…"), [this] { SaveViewCsvClick(); });
    item(QStringLiteral("Сохранить список на руках (HTML)…"), [this] { SaveOutPageClick(); });
    item(QStringLiteral("Печать…"), [this] { PrintClick(); });
    item(QStringLiteral("Календарь сроков (.ics)…"), [this] { SaveCalendarClick(); });
    FileMenu->addSeparator();
    ImportAction = item(QStringLiteral("Импорт из CSV…"), [this] { ImportClick(); });
    ImportDiscsAction = item(QStringLiteral("Импорт дисков из CSV…"), [this] { ImportDiscsClick(); });
    FileButton->setMenu(FileMenu);
    searchRow->addWidget(FileButton);
}

// The people's actions show with «Люди» and act on the borrower selected there.
void LoanBookWindow::UpdatePeopleActions()
{
    const bool people = CurrentTable() == PeopleTable;
    const bool selected = SelectedPerson().has_value();
    ContactsAction->setVisible(people);
    MergeAction->setVisible(people);
    ContactsAction->setEnabled(writable_ && selected);
    // Merging needs a second person to merge into. The count comes from the same model MergeClick
    // takes its candidates from.
    MergeAction->setEnabled(writable_ && selected && PeopleTable->people()->rowCount() > 1);
}

void LoanBookWindow::UpdateFileActions()
{
    // The loop covers the whole menu, imports included, so the two lines after it must stay after
    // it: they narrow the imports, which write to the loan book, to a writable one.
    for (QAction* action : FileMenu->actions())
        action->setEnabled(usable_);
    ImportAction->setEnabled(writable_);
    ImportDiscsAction->setEnabled(writable_);
}

std::optional<PersonRow> LoanBookWindow::SelectedPerson() const
{
    return PeopleTable->selectedPerson();
}

// Asks again until the contacts are written, the dialog is cancelled, nothing differs from the
// stored values, or the write fails for a reason other than the address.
void LoanBookWindow::ContactsClick()
{
    const std::optional<PersonRow> person = SelectedPerson();
    if (!person)
        return;
    // A refused address is offered again as typed, so nothing typed is lost.
    PersonRow typed = *person;
    // `person` keeps the stored values through all rounds while `typed` follows the answers.
    // Comparing with `person` means that going back to the old values after a refusal closes
    // without a write.
    for (;;) {
        const std::optional<PersonRow> answer = prompts_.editContacts(this, typed);
        if (!answer || (answer->phone == person->phone && answer->email == person->email &&
                        answer->note == person->note))
            return;
        typed.phone = answer->phone;
        typed.email = answer->email;
        typed.note = answer->note;
        const LoanResult result = InLoanBook([&](LoanBook& book) {
            return book.SetContacts(person->id, typed.phone, typed.email, typed.note);
        });
        // Only a refused address can be put right in this dialog, so any other result, success or
        // failure, goes to Finish and ends the loop.
        if (result.problem != LoanProblem::EmailRefused) {
            Finish(result, Touches::LoanBookOnly);
            PeopleTable->selectPerson(person->id);
            return;
        }
        dialogs_.showMessage(result.text());
    }
}

void LoanBookWindow::MergeClick()
{
    const std::optional<PersonRow> person = SelectedPerson();
    if (!person)
        return;
    // The person is left out by id and not by name, so another entry spelled exactly the same
    // remains a candidate.
    QList<PersonRow> others;
    for (const PersonRow& other : PeopleTable->people()->rows())
        if (other.id != person->id)
            others.append(other);
    const std::optional<int> chosen = prompts_.chooseMergeTarget(this, *person, others);
    // The index comes from a prompt, so its range is checked before it is used on `others`.
    if (!chosen || *chosen < 0 || *chosen >= others.size())
        return;
    // A reference into the local `others`, which must not be changed from here on, since the
    // question, the merge and the selection below all read it.
    const PersonRow& into = others[*chosen];
    if (!dialogs_.confirm(QStringLiteral("Объединить «%1» с «%2»? Все выдачи «%1» перейдут к «%2», а «%1» "
                                         "уйдёт из списка людей. Записи в базе останутся как есть.")
                              .arg(person->name, into.name),
                          true))
        return;
    // The backup comes first and the merge runs only if it succeeded; otherwise the backup's
    // failure is the result and the people stay as they were.
    Act(Touches::LoanBookOnly, [&](LoanBook& book) {
        const LoanResult backedUp = book.BackUp();
        return backedUp.ok() ? book.MergePeople(person->id, into.id) : backedUp;
    });
    PeopleTable->selectPerson(into.id);
}

} // namespace kodrel
