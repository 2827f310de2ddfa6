// «Выдать…»: the dialog that lends discs. «Название» is completed from the
// discs owned (a title the shelf lacks makes a new disc) and brings the kind
// of the disc of that title, «Кто взял» from the people; «Когда» is the day of
// lending (today unless changed) and «Срок» the due day (the day of lending
// and the loan period, following «Когда» until it is changed by hand). With
// discs chosen beforehand (rows of «Полка», or the disc of a row of
// «История» to lend again) their titles stand in «Название», which is then
// not typed.
//
// «Выдать» checks what it can before it closes: fields a record cannot hold,
// days outside the years 1900 to 9999 and a due day before the lending are
// said in the dialog, which stays open with what was typed.
#pragma once

#include "loans/loan_book.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <optional>

namespace kodrel {

// What the dialog starts from. Each member with an initializer, so that a
// choice may name only some of them.
struct LendChoice {
    QList<DiscRow> chosen = {}; // the discs to lend; none: a title is typed
    QString who = {};           // who to lend to, when known (lending again)
    QString title = {};         // the title offered, when no disc is chosen
    QString kind = {};
    QList<DiscRow> shelf = {}; // every disc owned, for the completion of «Название»
    QDate today = {};
    int loanPeriodDays = kDefaultLoanPeriodDays;
};

// The titles of the shelf for a completer: each once, sorted regardless of
// case (so that a completer finds a prefix by a binary search).
QStringList CompletedTitles(const QList<DiscRow>& shelf);

class LendDialog final : public QDialog {
public:
    LendDialog(QWidget* parent, const LendChoice& choice);

    // One request for each disc to lend, as the fields now say.
    QList<LendRequest> requests() const;

    QLineEdit* Title;
    QComboBox* Kind;
    QLineEdit* Who;
    QDateEdit* LentOn;
    QDateEdit* DueOn;
    QLineEdit* Note;
    QLabel* Refusal; // why «Выдать» did not close the dialog
    QPushButton* LendButton;
    QPushButton* CancelButton;

private:
    void TryToLend();

    QList<DiscRow> chosen_;
    QHash<QString, QString> kindOfTitle_; // the kind of the first disc of each title
    QStringListModel titles_;
    bool dueChanged_ = false; // «Срок» set by hand no longer follows «Когда»
};

// Shows the dialog; the requests to lend, or none when cancelled.
std::optional<QList<LendRequest>> AskLend(QWidget* parent, const LendChoice& choice);

} // namespace kodrel
