/*
 * Each function that edits fields builds a modal dialog on the stack, fills it from the value
 * passed in, blocks in exec() and hands the answer back by value, so saving is left to the caller.
 * Texts come back as typed, neither trimmed nor checked. The widgets belong to the dialog through
 * its layout and die with it, so they are read before the function returns. Backups and merge
 * targets are picked by text and turned back into an index into the caller's list. The merge
 * picker first looks for the closest name by edit distance, and printing goes through a function
 * loaded from a separate module.
 */
#include "windows/loan_book_dialogs.h"

#include "loans/loan_dates.h"
#include "loans/reminders.h"
#include "platform/errors.h"
#include "windows/printing_module.h"
#include "windows/table_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace kodrel {

namespace {

// The box is made without a parent, so the caller must put it into a layout of `dialog`, which
// then owns it. Accept and reject are what end the caller's exec(). A caller may add further
// buttons, as AskSettings does.
QDialogButtonBox* OkCancel(QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// The stamp is parsed by a fixed pattern and written in the day-first form:
// "2024-03-05_14-07-09-120" becomes "05.03.2024 14:07:09". A stamp that does not fit the pattern
// is shown as it is, so its backup can still be chosen.
QString BackupTitle(const BackupSet& backup)
{
    const QDateTime made = QDateTime::fromString(backup.stamp, QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz"));
    return made.isValid() ? made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : backup.stamp;
}

// `taken` is edited as plain text, not as a date, so the caller has to expect anything there, an
// empty text included.
std::optional<LoanRecord> AskRecord(QWidget* parent, const LoanRecord& record)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Изменить запись"));
    auto* form = new QFormLayout(&dialog);
    auto* title = new QLineEdit(record.title);
    auto* taken = new QLineEdit(record.taken);
    auto* who = new QLineEdit(record.who);
    auto* kind = new QComboBox;
    kind->addItems({QStringLiteral("CD"), QStringLiteral("DVD")});
    kind->setCurrentText(record.kind);
    form->addRow(QStringLiteral("Название CD или DVD:"), title);
    form->addRow(QStringLiteral("Когда:"), taken);
    form->addRow(QStringLiteral("Кто взял:"), who);
    form->addRow(QStringLiteral("Тип:"), kind);
    form->addRow(OkCancel(dialog));
    // The height comes from sizeHint(), which counts the rows added so far, so this stays after
    // the last addRow().
    dialog.resize(380, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return LoanRecord{title->text(), taken->text(), who->text(), kind->currentText()};
}

// Adding and editing share this dialog: `adding` changes the window title and the caption of the
// accepting button, nothing in the fields or the answer.
std::optional<DiscFields> AskDisc(QWidget* parent, const DiscFields& disc, bool adding)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(adding ? QStringLiteral("Добавить диск") : QStringLiteral("Изменить диск"));
    auto* form = new QFormLayout(&dialog);
    auto* title = new QLineEdit(disc.title);
    auto* kind = new QComboBox;
    kind->addItems({QStringLiteral("CD"), QStringLiteral("DVD")});
    // The list is not editable, so a kind that is neither of the two items, such as an empty one,
    // leaves the first item, CD, selected.
    kind->setCurrentText(disc.kind);
    auto* note = new QLineEdit(disc.note);
    // A screen reader reads each field by its caption.
    const std::pair<QString, QWidget*> fields[] = {{QStringLiteral("Название"), title},
                                                   {QStringLiteral("Тип"), kind},
                                                   {QStringLiteral("Заметка"), note}};
    for (const auto& [caption, field] : fields) {
        field->setAccessibleName(caption);
        form->addRow(caption, field);
    }
    // Built here and not by OkCancel because the buttons carry their own captions. A button added
    // with AcceptRole makes the box emit accepted() just as a standard Ok would, so the
    // connections below are the same.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->addButton(adding ? QStringLiteral("Добавить") : QStringLiteral("Сохранить"),
                       QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    dialog.resize(380, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return DiscFields{title->text(), kind->currentText(), note->text()};
}

std::optional<QString> AskNote(QWidget* parent, const QString& note)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Заметка"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Заметка к выдаче:"));
    auto* text = new QPlainTextEdit(note);
    text->setTabChangesFocus(true); // Tab goes on to the buttons, as in every other field
    // A form layout ties a caption to its field by itself; in this plain vertical layout the tie
    // has to be made by hand.
    label->setBuddy(text);
    layout->addWidget(label);
    layout->addWidget(text, 1);
    QDialogButtonBox* buttons = OkCancel(dialog);
    buttons->button(QDialogButtonBox::Ok)->setToolTip(QStringLiteral("Сохранить заметку (Ctrl+Enter)"));
    layout->addWidget(buttons);
    // Enter starts a new line of the note; Ctrl+Enter saves it.
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter})
        new QShortcut(QKeySequence(Qt::CTRL | enter), &dialog, &dialog, &QDialog::accept);
    dialog.resize(420, 240);
    text->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return text->toPlainText();
}

// The list shown runs opposite to `backups`, so the row chosen has to be mirrored back before it
// is returned.
std::optional<int> AskBackup(QWidget* parent, const QList<BackupSet>& backups)
{
    QStringList titles;
    for (auto it = backups.crbegin(); it != backups.crend(); ++it) // newest first
        titles.append(BackupTitle(*it));
    // On cancel getItem() still returns the item it started with, so only this flag tells a
    // cancelled dialog from a chosen first row.
    bool accepted = false;
    const QString chosen =
        QInputDialog::getItem(parent, QStringLiteral("Восстановить"), QStringLiteral("Резервная копия:"),
                              titles, 0, false, &accepted);
    // With no backups the list of titles is empty, nothing is found and the index is -1, which
    // counts as no answer.
    const auto index = titles.indexOf(chosen);
    if (!accepted || index < 0)
        return std::nullopt;
    // Mirrors the row: of 5 backups, row 0 (the newest) gives 5 - 1 - 0 = 4, the last of
    // `backups`, and row 4 gives 0.
    return static_cast<int>(backups.size() - 1 - index);
}

std::optional<QDate> AskDueDate(QWidget* parent, const LoanRow& loan, int loanPeriodDays)
{
    // Taken once, so the date offered and the buttons below count from the same day even if
    // midnight passes while the dialog is open.
    const QDate today = QDate::currentDate();
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Продлить"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("«%1», %2. Вернуть до:").arg(loan.record.title, loan.person)));
    auto* row = new QHBoxLayout;
    auto* due = new QDateEdit(loan.dueOn.value_or(today.addDays(loanPeriodDays)));
    due->setCalendarPopup(true);
    due->setDisplayFormat(kLoanDateFormat);
    // A disc cannot be due before the day it was lent: the widget raises an earlier date to this
    // minimum. A loan without a lending time keeps the widget's own lower limit.
    if (loan.lentAt)
        due->setMinimumDate(loan.lentAt->date());
    row->addWidget(due, 1);
    // With a due day of 1 March and today 10 March, the first click on +7 gives 17 March and the
    // second 24 March, since by then the day shown is the later of the two.
    for (const int days : {7, 14}) {
        auto* later = new QPushButton(QStringLiteral("+%1 дней").arg(days));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // move the date instead of confirming the dialog.
        later->setAutoDefault(false);
        // From the day shown, or from today once that day has passed: an
        // overdue disc gets its days from today, and each click adds them again.
        QObject::connect(later, &QPushButton::clicked, due,
                         [due, days, today] { due->setDate(std::max(due->date(), today).addDays(days)); });
        row->addWidget(later);
    }
    layout->addLayout(row);
    layout->addWidget(OkCancel(dialog));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return due->date();
}

std::optional<QString> AskEmail(QWidget* parent, const QString& person)
{
    bool accepted = false;
    const QString email = QInputDialog::getText(
        parent, QStringLiteral("Напомнить"),
        QStringLiteral("Адрес электронной почты, кому: %1\n(он сохранится в журнале)").arg(person),
        QLineEdit::Normal, {}, &accepted);
    // An empty text confirmed with OK is an answer too, an optional holding an empty string, and
    // differs from the nullopt of a cancelled dialog.
    return accepted ? std::optional<QString>(email) : std::nullopt;
}

std::optional<LoanSettings> AskSettings(QWidget* parent, const LoanSettings& current)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Настройки журнала"));
    auto* form = new QFormLayout(&dialog);
    auto* period = new QSpinBox;
    // The range goes before the value: a new QSpinBox allows 0 to 99 and clamps whatever it is
    // given to the range it has at that moment.
    period->setRange(kMinLoanPeriodDays, kMaxLoanPeriodDays);
    period->setSuffix(QStringLiteral(" дн."));
    period->setValue(current.loanPeriodDays);
    auto* reminders = new QCheckBox(QStringLiteral("Напоминать о просроченных дисках"));
    reminders->setChecked(current.remindersOn);
    auto* hour = new QSpinBox;
    hour->setRange(0, 23);
    hour->setSuffix(QStringLiteral(":00"));
    hour->setValue(current.reminderHour);
    // toggled() is emitted on a change only, and the box was checked before the connection below
    // exists, so the first state is set by hand. A disabled hour keeps its value and is still
    // returned.
    hour->setEnabled(current.remindersOn);
    QObject::connect(reminders, &QCheckBox::toggled, hour, &QSpinBox::setEnabled);
    auto* subject = new QLineEdit(current.reminderSubject);
    auto* body = new QPlainTextEdit(current.reminderBody);
    body->setTabChangesFocus(true);
    auto* fields =
        new QLabel(QStringLiteral("Поля: {название} — диск, {кто} — кто взял, {выдан} — когда выдан, "
                                  "{срок} — срок возврата, {дней} — дней просрочки"));
    fields->setWordWrap(true);
    form->addRow(QStringLiteral("Срок выдачи:"), period);
    form->addRow(reminders);
    form->addRow(QStringLiteral("Час напоминания:"), hour);
    form->addRow(QStringLiteral("Тема письма:"), subject);
    form->addRow(QStringLiteral("Текст письма:"), body);
    form->addRow(fields);
    QDialogButtonBox* buttons = OkCancel(dialog);
    // A button with ResetRole neither accepts nor rejects, so the dialog stays open and the
    // restored texts can still be edited or cancelled. The period, the reminder switch and the
    // hour are left alone.
    QPushButton* defaults = buttons->addButton(QStringLiteral("По умолчанию"), QDialogButtonBox::ResetRole);
    defaults->setToolTip(QStringLiteral("Тема и текст письма, как при установке"));
    QObject::connect(defaults, &QPushButton::clicked, &dialog, [subject, body] {
        subject->setText(DefaultReminderSubject());
        body->setPlainText(DefaultReminderBody());
    });
    form->addRow(buttons);
    dialog.resize(520, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Starts from a copy so that a setting without a field in this dialog keeps its value.
    LoanSettings edited = current;
    edited.loanPeriodDays = period->value();
    edited.remindersOn = reminders->isChecked();
    edited.reminderHour = hour->value();
    edited.reminderSubject = subject->text();
    edited.reminderBody = body->toPlainText();
    return edited;
}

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
    form->addRow(OkCancel(dialog));
    dialog.resize(380, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The copy keeps whatever is not edited here, the id and the name among it, so the caller can
    // still tell whose contacts these are.
    PersonRow changed = person;
    changed.phone = phone->text();
    changed.email = email->text();
    changed.note = note->toPlainText();
    return changed;
}

namespace {

// A name as look-alikes share it: letters and digits only, case folded, «ё» as «е».
QString LookAlikeForm(const QString& name)
{
    // Spaces and punctuation go, but the order of the words stays: "O'Neil" and "O Neil" share one
    // form, while "Anna K" and "K Anna" do not. A name without letters or digits gives an empty
    // form.
    QString form;
    for (const QChar c : SearchableTableModel::FoldedForSearch(name))
        if (c.isLetterOrNumber())
            form.append(c);
    return form;
}

// How many letters to change, add or remove to turn one into the other.
qsizetype EditDistance(const QString& from, const QString& to)
{
    // Two rows of the Levenshtein table are enough: `previous[j]` is the distance from the first i
    // - 1 letters of `from` to the first j of `to`, and `current` is the row for i letters. The
    // extra element stands for the empty prefix, so the rows are never empty.
    std::vector<qsizetype> previous(static_cast<std::size_t>(to.size()) + 1);
    std::vector<qsizetype> current(previous.size());
    // Row zero: making j letters out of nothing takes j additions. If `from` is empty, this row
    // already holds the answer.
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = static_cast<qsizetype>(j);
    for (qsizetype i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= to.size(); ++j) {
            const auto at = static_cast<std::size_t>(j);
            const qsizetype replace = previous[at - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            // The cheapest of replacing (free when the letters match), removing a letter of `from`
            // and adding one of `to`. For "ab" and "b" the last cells of the rows are 1, 1 and 1:
            // the "a" is removed and the "b" matches.
            current[at] = std::min({replace, previous[at] + 1, current[at - 1] + 1});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop; the old row is overwritten in the next round.
        std::swap(previous, current);
    }
    return previous.back();
}

} // namespace

int LookAlikeIndex(const QString& name, const QStringList& others)
{
    constexpr qsizetype kMostChanges = 2;
    const QString form = LookAlikeForm(name);
    int nearest = -1;
    // Starting one above the limit makes a single comparison do both jobs: a distance of 3 or more
    // is never taken, and among equals the first stays. Distances 4, 2, 1, 1 give index 2.
    qsizetype nearestDistance = kMostChanges + 1;
    for (int index = 0; index < others.size(); ++index) {
        const qsizetype distance = EditDistance(form, LookAlikeForm(others[index]));
        if (distance < nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// `person` must not be among `others`, or its own name would match at distance 0 and come chosen.
// Without a look-alike the -1 is raised to 0, the first name. `names` keeps the order of `others`,
// so a position in one is valid in the other.
std::optional<int> AskMergeTarget(QWidget* parent, const PersonRow& person, const QList<PersonRow>& others)
{
    QStringList names;
    for (const PersonRow& other : others)
        names.append(other.name);
    bool accepted = false;
    // The name most like the person's comes chosen: the likely other spelling.
    const QString chosen = QInputDialog::getItem(
        parent, QStringLiteral("Объединить"), QStringLiteral("Объединить «%1» с:").arg(person.name), names,
        std::max(LookAlikeIndex(person.name, names), 0), false, &accepted);
    const auto index = names.indexOf(chosen);
    return accepted && index >= 0 ? std::optional<int>(static_cast<int>(index)) : std::nullopt;
}

QString AskPath(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter,
                bool forSaving)
{
    // Used for saving only: when opening, the dialog starts in the home folder and `suggestedName`
    // plays no part.
    const QString start = QDir::home().filePath(suggestedName);
    return forSaving ? QFileDialog::getSaveFileName(parent, title, start, filter)
                     : QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter);
}

void PrintWithDialog(QWidget* parent, QTextDocument& document)
{
    // The module is looked for once, at the first print, and the result is kept until the program
    // ends, a null one included: a module added after a failed attempt is found only by the next
    // run.
    static const PrintWithDialogFunction print = LoadPrintWithDialog(PrintingModuleFolders());
    if (print == nullptr) {
        HandleException(
            Exception(formatText("Печать недоступна: не найден модуль печати %s.", kPrintingModuleFile)));
        return;
    }
    print(parent, &document);
}

} // namespace kodrel
