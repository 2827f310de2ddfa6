/*
 * Asks for the details of a loan and turns them into one request per disc. With discs chosen
 * beforehand, title and kind are locked and come from chosen_; with none, the user types a title,
 * completed from the shelf. The lend button runs TryToLend, which checks every request and closes
 * the dialog only when all pass. AskLend then builds the requests once more from the same fields.
 */
#include "windows/lend_dialog.h"

#include "loans/loan_dates.h"
#include "windows/borrower_completer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSet>
#include <QSignalBlocker>
#include <algorithm>

namespace kodrel {

namespace {

// Made without a parent: the form takes ownership when the field is added as a row.
QDateEdit* DayField(QDate day)
{
    auto* field = new QDateEdit(day);
    field->setDisplayFormat(kLoanDateFormat);
    field->setCalendarPopup(true);
    return field;
}

} // namespace

// Only exact repeats are dropped, so "ABBA" and "abba" both stay. Case is ignored in sorting and
// the plain comparison settles ties: abba, Beatles, ABBA becomes ABBA, abba, Beatles.
QStringList CompletedTitles(const QList<DiscRow>& shelf)
{
    QSet<QString> seen;
    QStringList titles;
    for (const DiscRow& disc : shelf) {
        if (!seen.contains(disc.title)) {
            seen.insert(disc.title);
            titles.append(disc.title);
        }
    }
    std::sort(titles.begin(), titles.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return titles;
}

LendDialog::LendDialog(QWidget* parent, const LendChoice& choice) : QDialog(parent), chosen_(choice.chosen)
{
    setWindowTitle(QStringLiteral("Выдать"));
    auto* form = new QFormLayout(this);
    Title = new QLineEdit;
    Kind = new QComboBox;
    Kind->addItems({QStringLiteral("CD"), QStringLiteral("DVD")});
    Who = new QLineEdit(choice.who);
    LentOn = DayField(choice.today);
    DueOn = DayField(choice.today.addDays(choice.loanPeriodDays));
    Note = new QLineEdit;
    Refusal = new QLabel;
    Refusal->setWordWrap(true);
    Refusal->setStyleSheet(QStringLiteral("color: #ffff00;"));
    Refusal->hide();
    // A screen reader reads each field by its caption.
    const std::pair<QString, QWidget*> fields[] = {
        {QStringLiteral("Название"), Title}, {QStringLiteral("Тип"), Kind},
        {QStringLiteral("Кто взял"), Who},   {QStringLiteral("Когда"), LentOn},
        {QStringLiteral("Срок"), DueOn},     {QStringLiteral("Заметка"), Note}};
    for (const auto& [caption, field] : fields) {
        field->setAccessibleName(caption);
        form->addRow(caption, field);
    }
    form->addRow(Refusal);
    LendButton = new QPushButton(QStringLiteral("Выдать"));
    CancelButton = new QPushButton(QStringLiteral("Отмена"));
    // Enter presses this button even when the cancel button has the focus, because that one has
    // autoDefault off.
    LendButton->setDefault(true);
    CancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(LendButton);
    buttons->addWidget(CancelButton);
    form->addRow(buttons);
    connect(LendButton, &QPushButton::clicked, this, [this] { TryToLend(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // One field shows all the chosen titles, and the kind shown is that of the first disc only.
    // Both are for display: requests takes each disc's own title and kind from chosen_.
    if (!chosen_.isEmpty()) {
        QStringList titles;
        for (const DiscRow& disc : chosen_)
            titles.append(disc.title);
        Title->setText(titles.join(QStringLiteral(", ")));
        Title->setReadOnly(true);
        Kind->setCurrentText(chosen_.front().kind);
        Kind->setEnabled(false);
    } else {
        // A title that stands on the shelf more than once keeps the kind of its first row.
        for (const DiscRow& disc : choice.shelf) {
            if (!kindOfTitle_.contains(disc.title))
                kindOfTitle_.insert(disc.title, disc.kind);
        }
        titles_.setStringList(CompletedTitles(choice.shelf));
        auto* completer = new QCompleter(&titles_, Title);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        // Lets the completer search by bisection, which works only while titles_ keeps the order
        // CompletedTitles gives it.
        completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
        completer->setFilterMode(Qt::MatchStartsWith);
        completer->popup()->setStyleSheet(
            QStringLiteral("background: black; color: #00ff00; border: 1px solid #00ff00; "
                           "selection-background-color: #00ff00; selection-color: black;"));
        Title->setCompleter(completer);
        // A title of the shelf brings its kind.
        connect(Title, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (const auto kind = kindOfTitle_.constFind(text); kind != kindOfTitle_.constEnd())
                Kind->setCurrentText(*kind);
        });
        // Set after the handler above is connected, so that a title given in advance brings its
        // kind too. A kind given in the choice is set afterwards and wins.
        Title->setText(choice.title);
        if (!choice.kind.isEmpty())
            Kind->setCurrentText(choice.kind);
    }
    new BorrowerCompleter(Who);
    // The due day follows the day of lending until it is set by hand.
    connect(DueOn, &QDateEdit::dateChanged, this, [this] { dueChanged_ = true; });
    connect(LentOn, &QDateEdit::dateChanged, this, [this, period = choice.loanPeriodDays](QDate day) {
        if (dueChanged_)
            return;
        // Without the blocker this setDate would count as a change by hand and set dueChanged_,
        // and the due day would follow only once. With a period of 14 days, moving the lending day
        // to 3 March gives 17 March, and moving it on to 5 March gives 19 March.
        const QSignalBlocker following(DueOn);
        DueOn->setDate(day.addDays(period));
    });
    resize(420, sizeHint().height());
    (chosen_.isEmpty() ? Title : Who)->setFocus();
}

// The borrower, both dates and the note are the same in every request. A typed title makes a
// single request with disc id 0; otherwise there is one for each chosen disc, in the order of
// chosen_.
QList<LendRequest> LendDialog::requests() const
{
    QList<LendRequest> requests;
    const auto request = [this](qint64 discId, const QString& title, const QString& kind) {
        return LendRequest{discId, title, kind, Who->text(), LentOn->date(), DueOn->date(), Note->text()};
    };
    if (chosen_.isEmpty())
        requests.append(request(0, Title->text(), Kind->currentText()));
    for (const DiscRow& disc : chosen_)
        requests.append(request(disc.id, disc.title, disc.kind));
    return requests;
}

// Stops at the first request refused and leaves the dialog open with the reason, so a set of discs
// is accepted whole or not at all.
void LendDialog::TryToLend()
{
    const QList<LendRequest> all = requests();
    for (const LendRequest& request : all) {
        const LoanRecord record{request.title, request.lentOn.toString(kLoanDateFormat), request.who,
                                request.kind};
        if (const LoanResult checked = CheckLending(record, request.lentOn, request.dueOn); !checked.ok()) {
            // The title is named only when there are several to tell apart. Both texts go into one
            // arg call, so a "%2" inside a title is not taken for a placeholder.
            Refusal->setText(all.size() > 1 ? QStringLiteral("«%1»: %2").arg(request.title, checked.text())
                                            : checked.text());
            Refusal->show();
            return;
        }
    }
    accept();
}

std::optional<QList<LendRequest>> AskLend(QWidget* parent, const LendChoice& choice)
{
    LendDialog dialog(parent, choice);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The fields can still be read here: exec only hides the dialog, which lives until this
    // function returns.
    return dialog.requests();
}

} // namespace kodrel
