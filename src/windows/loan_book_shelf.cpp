// «Полка» in the loan book window: the discs owned, adding, changing and
// removing one, and lending («Выдать…», «Выдать снова»).
#include "windows/controls.h"
#include "windows/loan_book_window.h"

namespace kodrel {

void LoanBookWindow::AddShelfControls(QHBoxLayout* searchRow, QHBoxLayout* bottom)
{
    HomeOnly = new QCheckBox(QStringLiteral("Только дома"));
    HomeOnly->setToolTip(QStringLiteral("Показать на вкладке «Полка» только диски, которые дома"));
    searchRow->insertWidget(searchRow->indexOf(OverdueOnly) + 1, HomeOnly);
    connect(HomeOnly, &QCheckBox::toggled, this, Guarded([this] {
                ShelfTable->filter()->setMarkedOnly(HomeOnly->isChecked());
                UpdateCountAndActions();
            }));

    LendAction = AddAction(
        QStringLiteral("Выдать…"),
        QStringLiteral("Выдать диски, выбранные на полке, или новый диск (Ctrl+N)"),
        QKeySequence(Qt::CTRL | Qt::Key_N), [this] { LendClick(); }, LendButton);
    LendAgainAction = AddAction(
        QStringLiteral("Выдать снова"), QStringLiteral("Выдать выбранный диск ещё раз"), {},
        [this] { LendAgainClick(); }, LendAgainButton);
    AddDiscAction = AddAction(
        QStringLiteral("Добавить диск…"), QStringLiteral("Добавить на полку диск, который у вас есть"), {},
        [this] { AddDiscClick(); }, AddDiscButton);
    EditDiscAction = AddAction(
        QStringLiteral("Изменить диск…"),
        QStringLiteral("Изменить название, тип и заметку диска (F2, Enter или двойной щелчок по строке)"),
        QKeySequence(Qt::Key_F2), [this] { EditDiscClick(); }, EditDiscButton);
    RemoveDiscAction = AddAction(
        QStringLiteral("Убрать с полки"),
        QStringLiteral("Убрать диск с полки; его выдачи останутся в истории"), {},
        [this] { RemoveDiscClick(); }, RemoveDiscButton);
    // After the loan actions (hidden on «Полка») and before those of «Люди»,
    // in the order Tab goes.
    int at = bottom->indexOf(ContactsButton);
    QWidget* before = RemindButton;
    for (QPushButton* button :
         {LendButton, LendAgainButton, AddDiscButton, EditDiscButton, RemoveDiscButton}) {
        bottom->insertWidget(at++, button);
        QWidget::setTabOrder(before, button);
        before = button;
    }
    QWidget::setTabOrder(before, ContactsButton);
    connect(ShelfTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this] { UpdateCountAndActions(); }));
    // Enter or a double click on a disc changes it.
    connect(ShelfTable, &QAbstractItemView::activated, this, Guarded([this] {
                if (EditDiscAction->isEnabled())
                    EditDiscAction->trigger();
            }));
}

// The disc actions show with «Полка»; the loan actions, which have nothing
// to act on there, do not. Lending is everywhere; lending again where a row
// names a disc.
void LoanBookWindow::UpdateShelfActions()
{
    const bool shelf = CurrentTable() == ShelfTable;
    const QList<DiscRow> discs = shelf ? ShelfTable->selectedDiscs() : QList<DiscRow>();
    for (QAction* action : {ReturnAction, EditAction, NoteAction, ExtendAction, RemindAction})
        action->setVisible(!shelf);
    for (QAction* action : {AddDiscAction, EditDiscAction, RemoveDiscAction})
        action->setVisible(shelf);
    LendAgainAction->setVisible(shelf || CurrentTable() == ReturnedTable);
    HomeOnly->setEnabled(shelf);
    LendAction->setEnabled(writable_);
    LendAgainAction->setEnabled(writable_ && (shelf ? discs.size() == 1 : SelectedLoan().has_value()));
    AddDiscAction->setEnabled(writable_);
    EditDiscAction->setEnabled(writable_ && discs.size() == 1);
    RemoveDiscAction->setEnabled(writable_ && discs.size() == 1);
}

void LoanBookWindow::Lend(LendChoice choice)
{
    // A disc out is refused before anything is asked, naming who has it.
    for (const DiscRow& disc : choice.chosen) {
        if (disc.out()) {
            dialogs_.showMessage(LoanResult(LoanProblem::DiscOut, disc.who).text());
            return;
        }
    }
    LoanSettings settings; // the defaults when the loan book cannot say
    InLoanBook([&](LoanBook& book) { return book.ReadSettings(settings); });
    choice.loanPeriodDays = settings.loanPeriodDays;
    choice.today = QDate::currentDate();
    choice.shelf = ShelfTable->discs()->rows();
    const std::optional<QList<LendRequest>> asked = prompts_.lend(this, choice);
    if (!asked)
        return;
    // Each disc on its own: one refused (taken meanwhile by another copy of
    // the program, a record already stored) keeps none of the others back.
    QStringList refused;
    bool lent = false;
    InLoanBook([&](LoanBook& book) {
        for (const LendRequest& request : *asked) {
            const LoanResult result = book.Lend(request);
            lent = lent || result.ok();
            if (!result.ok())
                refused.append(asked->size() > 1
                                   ? QStringLiteral("«%1»: %2").arg(request.title, result.text())
                                   : result.text());
        }
        return LoanResult();
    });
    if (!refused.isEmpty())
        dialogs_.showMessage(refused.join(u'\n'));
    Refresh();
    if (lent && catalogueChanged_)
        catalogueChanged_();
}

void LoanBookWindow::LendClick()
{
    Lend({.chosen = CurrentTable() == ShelfTable ? ShelfTable->selectedDiscs() : QList<DiscRow>()});
}

void LoanBookWindow::LendAgainClick()
{
    if (CurrentTable() == ShelfTable) {
        Lend({.chosen = ShelfTable->selectedDiscs()});
        return;
    }
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan)
        return;
    // The disc of the loan when it is still on the shelf; else its title
    // and kind, which make a disc anew.
    LendChoice choice{.who = loan->record.who, .title = loan->record.title, .kind = loan->record.kind};
    if (const DiscRow* disc = ShelfTable->disc(loan->discId))
        choice.chosen = {*disc};
    Lend(choice);
}

void LoanBookWindow::AskDiscUntilStored(DiscFields typed, bool adding,
                                        const std::function<LoanResult(LoanBook&, const DiscFields&)>& store)
{
    for (;;) {
        const std::optional<DiscFields> disc = prompts_.editDisc(this, typed, adding);
        if (!disc)
            return;
        typed = *disc;
        const LoanResult result = InLoanBook([&](LoanBook& book) { return store(book, typed); });
        if (result.problem != LoanProblem::RecordRefused) {
            Finish(result, Touches::LoanBookOnly);
            return;
        }
        dialogs_.showMessage(result.text());
    }
}

void LoanBookWindow::AddDiscClick()
{
    AskDiscUntilStored({{}, QStringLiteral("CD"), {}}, true,
                       [](LoanBook& book, const DiscFields& disc) { return book.AddDisc(disc); });
}

void LoanBookWindow::EditDiscClick()
{
    const QList<DiscRow> discs = ShelfTable->selectedDiscs();
    if (discs.size() != 1)
        return;
    const qint64 id = discs.front().id;
    AskDiscUntilStored({discs.front().title, discs.front().kind, discs.front().note}, false,
                       [id](LoanBook& book, const DiscFields& disc) { return book.EditDisc(id, disc); });
}

void LoanBookWindow::RemoveDiscClick()
{
    const QList<DiscRow> discs = ShelfTable->selectedDiscs();
    if (discs.size() != 1)
        return;
    const DiscRow& disc = discs.front();
    if (disc.out()) {
        dialogs_.showMessage(LoanResult(LoanProblem::DiscOut, disc.who).text());
        return;
    }
    if (!dialogs_.confirm(
            QStringLiteral("Убрать «%1» с полки? Его выдачи останутся в истории.").arg(disc.title), true))
        return;
    Act(Touches::LoanBookOnly, [&](LoanBook& book) { return book.RemoveDisc(disc.id); });
}

} // namespace kodrel
