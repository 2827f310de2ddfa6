// «Люди» in the loan book window: a borrower's phone, e-mail and note, and
// merging two entries of one person (a name typed two ways) into one.
#include "windows/loan_book_people.h"

#include "windows/controls.h"
#include "windows/loan_book_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QPlainTextEdit>

namespace kodrel {

std::optional<PersonRow> AskContacts(QWidget* parent, const PersonRow& person)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Контакты: ") + person.name);
    auto* form = new QFormLayout(&dialog);
    auto* phone = new QLineEdit(person.phone);
    auto* email = new QLineEdit(person.email);
    auto* note = new QPlainTextEdit(person.note);
    note->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Телефон:"), phone);
    form->addRow(QStringLiteral("Почта:"), email);
    form->addRow(QStringLiteral("Заметка:"), note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    dialog.resize(380, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    PersonRow changed = person;
    changed.phone = phone->text();
    changed.email = email->text();
    changed.note = note->toPlainText();
    return changed;
}

std::optional<int> AskMergeTarget(QWidget* parent, const PersonRow& person, const QList<PersonRow>& others)
{
    QStringList names;
    for (const PersonRow& other : others)
        names.append(other.name);
    bool accepted = false;
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Объединить"),
                                                 QStringLiteral("Объединить «%1» с:").arg(person.name), names,
                                                 0, false, &accepted);
    const auto index = names.indexOf(chosen);
    return accepted && index >= 0 ? std::optional<int>(static_cast<int>(index)) : std::nullopt;
}

void LoanBookWindow::AddPeopleAndFileControls(QHBoxLayout* searchRow, QHBoxLayout* bottom)
{
    ContactsButton = new QPushButton(QStringLiteral("Контакты…"));
    MergeButton = new QPushButton(QStringLiteral("Объединить…"));
    ContactsButton->setToolTip(QStringLiteral("Телефон, почта и заметка выбранного человека"));
    MergeButton->setToolTip(QStringLiteral("Передать все выдачи выбранного человека другому и убрать его "
                                           "из списка (одно имя, записанное по-разному)"));
    for (QPushButton* button : {ContactsButton, MergeButton}) {
        button->setAutoDefault(false);
        bottom->addWidget(button);
    }
    connect(ContactsButton, &QPushButton::clicked, this, Guarded([this] { ContactsClick(); }));
    connect(MergeButton, &QPushButton::clicked, this, Guarded([this] { MergeClick(); }));
    // The people's buttons show with «Люди» and act on the borrower selected there.
    const auto update = Guarded([this] { UpdatePeopleButtons(); });
    connect(Views, &QTabWidget::currentChanged, this, update);
    connect(PeopleTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
    connect(PeopleModel, &QAbstractItemModel::modelReset, this, update);
    UpdatePeopleButtons();

    FileButton = new QPushButton(QStringLiteral("Файл ▾"));
    FileButton->setAutoDefault(false);
    FileButton->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
    FileMenu = new QMenu(FileButton);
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
    // What the loan book allows is known when the menu opens.
    connect(FileMenu, &QMenu::aboutToShow, this, Guarded([this] {
                for (QAction* action : FileMenu->actions())
                    action->setEnabled(usable_);
                ImportAction->setEnabled(writable_);
            }));
    FileButton->setMenu(FileMenu);
    searchRow->addWidget(FileButton);
}

void LoanBookWindow::UpdatePeopleButtons()
{
    const bool people = CurrentTable() == PeopleTable;
    ContactsButton->setVisible(people);
    MergeButton->setVisible(people);
    const bool selected = SelectedPerson().has_value();
    ContactsButton->setEnabled(writable_ && selected);
    MergeButton->setEnabled(writable_ && selected && PeopleModel->rowCount() > 1);
}

std::optional<PersonRow> LoanBookWindow::SelectedPerson() const
{
    const QModelIndex current = PeopleTable->currentIndex();
    if (!current.isValid() || !PeopleTable->selectionModel()->isSelected(current))
        return std::nullopt;
    const PersonRow* person = PeopleModel->personAt(PeopleFilter->mapToSource(current).row());
    return person ? std::optional<PersonRow>(*person) : std::nullopt;
}

void LoanBookWindow::SelectPerson(qint64 personId)
{
    for (int row = 0; row < PeopleFilter->rowCount(); ++row) {
        const QModelIndex index = PeopleFilter->index(row, LoanTableModel::NameColumn);
        const PersonRow* person = PeopleModel->personAt(PeopleFilter->mapToSource(index).row());
        if (person && person->id == personId) {
            PeopleTable->setCurrentIndex(index);
            PeopleTable->selectRow(row);
            return;
        }
    }
}

void LoanBookWindow::ContactsClick()
{
    const std::optional<PersonRow> person = SelectedPerson();
    if (!person)
        return;
    // A refused address is offered again as typed, so nothing typed is lost.
    PersonRow typed = *person;
    for (;;) {
        const std::optional<PersonRow> answer = prompts_.editContacts(this, typed);
        if (!answer || (answer->phone == person->phone && answer->email == person->email &&
                        answer->note == person->note))
            return;
        typed.phone = answer->phone;
        typed.email = answer->email;
        typed.note = answer->note;
        LoanResult result;
        {
            LoanBook book;
            result = book.SetContacts(person->id, typed.phone, typed.email, typed.note);
        }
        if (result.problem != LoanProblem::EmailRefused) {
            Finish(result, false);
            SelectPerson(person->id);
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
    QList<PersonRow> others;
    for (int row = 0; row < PeopleModel->rowCount(); ++row)
        if (const PersonRow* other = PeopleModel->personAt(row); other->id != person->id)
            others.append(*other);
    const std::optional<int> chosen = prompts_.chooseMergeTarget(this, *person, others);
    if (!chosen || *chosen < 0 || *chosen >= others.size())
        return;
    const PersonRow& into = others[*chosen];
    if (!dialogs_.confirm(QStringLiteral("Объединить «%1» с «%2»? Все выдачи «%1» перейдут к «%2», а «%1» "
                                         "уйдёт из списка людей. Записи в базе останутся как есть.")
                              .arg(person->name, into.name),
                          true))
        return;
    LoanResult result;
    {
        LoanBook book;
        result = book.BackUp();
        if (result.ok())
            result = book.MergePeople(person->id, into.id);
    }
    Finish(result, false);
    SelectPerson(into.id);
}

} // namespace kodrel
