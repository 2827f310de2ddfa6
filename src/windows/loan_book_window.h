// The loan book's window «Журнал выдачи»: the loans out, the returned loans
// and the borrowers, a search box over them, and the actions on a loan
// (return, edit, a later due date, note, a reminder mail to the borrower,
// undo, restoring a backup) and the loan book's settings. A framed, resizable window
// of its own, unlike the program's frameless ones; it remembers its size and
// place in loan-book-window.ini in the working folder.
//
// Every action opens the loan book in the current folder for its one step. A
// loan book that cannot be used shows why in the window, and the rest of the
// program goes on as before.
#pragma once

#include "loans/backups.h"
#include "loans/loan_book.h"
#include "loans/loan_import.h"
#include "platform/services.h"
#include "windows/lend_dialog.h"
#include "windows/loan_book_stamps.h"
#include "windows/table_views.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace kodrel {

inline const QString kLoanBookWindowTitle = QStringLiteral("Журнал выдачи");
inline const QString kLoanBookWindowSettingsFile = QStringLiteral("loan-book-window.ini");

class LoanBookWindow final : public QWidget {
public:
    // The small dialogs of the actions; none from one means it was cancelled.
    struct Prompts {
        std::function<std::optional<LoanRecord>(QWidget* parent, const LoanRecord& record)> editRecord;
        std::function<std::optional<QString>(QWidget* parent, const QString& note)> editNote;
        // Which backup to restore, as an index into `backups` (oldest first).
        std::function<std::optional<int>(QWidget* parent, const QList<BackupSet>& backups)> chooseBackup;
        // Each of the following with an initializer, so that a set of prompts
        // may leave them out.
        // The new due date of a loan out; a loan without one is offered today
        // and the loan period.
        std::function<std::optional<QDate>(QWidget* parent, const LoanRow& loan, int loanPeriodDays)>
            extendLoan = {};
        // The e-mail address of a borrower the loan book has none for.
        std::function<std::optional<QString>(QWidget* parent, const QString& person)> askEmail = {};
        std::function<std::optional<LoanSettings>(QWidget* parent, const LoanSettings& settings)>
            editSettings = {};
        // A borrower's phone, e-mail and note, offered as `person` holds them.
        std::function<std::optional<PersonRow>(QWidget* parent, const PersonRow& person)> editContacts = {};
        // Whom to merge `person` into, as an index into `others`.
        std::function<std::optional<int>(QWidget* parent, const PersonRow& person,
                                         const QList<PersonRow>& others)>
            chooseMergeTarget = {};
        // A file to write (`forSaving`) or to read; empty when cancelled.
        std::function<QString(QWidget* parent, const QString& title, const QString& suggestedName,
                              const QString& filter, bool forSaving)>
            choosePath = {};
        // Prints the document (the print dialog, which also offers a PDF file).
        std::function<void(QWidget* parent, QTextDocument& document)> print = {};
        // The import's preview, shown from `first`; `previewIn` reads the file
        // again in another encoding. The preview to apply, or none.
        std::function<std::optional<ImportPreview>(QWidget* parent,
                                                   const std::function<ImportPreview(CsvEncoding)>& previewIn,
                                                   const ImportPreview& first)>
            confirmImport = {};
        // «Выдать…»: the discs to lend and to whom, from what the dialog starts with.
        std::function<std::optional<QList<LendRequest>>(QWidget* parent, const LendChoice& choice)> lend = {};
        // A disc's title, kind and note, new (`adding`) or changed.
        std::function<std::optional<DiscFields>(QWidget* parent, const DiscFields& disc, bool adding)>
            editDisc = {};
    };
    static Prompts DialogPrompts();

    // `catalogueChanged` runs after every action that changed database.db,
    // so the main window's selector follows. Reminders go out through `mail`.
    LoanBookWindow(IDialogs& dialogs, IMail& mail, std::function<void()> catalogueChanged,
                   Prompts prompts = DialogPrompts());
    ~LoanBookWindow() override;

    // Runs after the loan book's settings were stored, so that the reminder
    // is scheduled anew.
    void SetSettingsChanged(std::function<void()> settingsChanged)
    {
        settingsChanged_ = std::move(settingsChanged);
    }

    // Fills the views and shows the window, raised and activated.
    void Open();
    // Opens the window on the overdue loans alone, the first one selected.
    void OpenOnOverdue();
    // Brings the loan book in step with database.db and reads it again into
    // the views.
    void Refresh();

    // The actions of the buttons.
    void ReturnClick();
    void EditClick();
    void NoteClick();
    void UndoClick();
    void RestoreClick();
    void ExtendClick();
    void RemindClick();
    void SettingsClick();

    // The loan selected in the view shown (in «Люди», in the borrower's
    // history); none on «Полка».
    std::optional<LoanRow> SelectedLoan() const;
    // The table of the view shown.
    RowsTableView* CurrentTable() const;

    QLabel* Problem; // why the loan book cannot be used, when it cannot
    QLineEdit* Search;
    QCheckBox* OverdueOnly; // «Только просроченные», over «На руках»
    QTabWidget* Views;
    LoansTableView* OutTable;
    LoansTableView* ReturnedTable;
    PeopleTableView* PeopleTable;
    LoansTableView* PersonHistoryTable; // the selected borrower's loans

    QLabel* Shown; // «Показано: N из M»
    QLabel* Said;  // what the last action did: «Возвращён: «Матрица» (Вася)»
    // Each action with its key, and the button that shows it; UpdateActions
    // says which can act now.
    QAction* ReturnAction;   // «Вернули»
    QAction* EditAction;     // «Изменить»
    QAction* NoteAction;     // «Заметка»
    QAction* UndoLastAction; // «Отменить», Ctrl+Z
    QAction* RestoreAction;  // «Восстановить…»
    QAction* ExtendAction;   // «Продлить», Ctrl+E
    QAction* RemindAction;   // «Напомнить», Ctrl+R
    QAction* SettingsAction; // «Настройки журнала…»
    QPushButton* ReturnButton;
    QPushButton* EditButton;
    QPushButton* NoteButton;
    QPushButton* UndoButton;
    QPushButton* RestoreButton;
    QPushButton* ExtendButton;
    QPushButton* RemindButton;
    QPushButton* SettingsButton;

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether an action changed database.db when it succeeded, so that the
    // main window's selector follows.
    enum class Touches { LoanBookOnly, Catalogue };

    void CreateControls();
    // An action shown by a button of the same text and tip, which follows
    // its state; the action's key works anywhere in the window.
    QAction* AddAction(const QString& text, const QString& tip, const QKeySequence& key,
                       const std::function<void()>& act, QPushButton*& button);
    void ShowPersonHistory();
    void ApplySearch();
    void ShowReadFailure(const LoanResult& read);
    void FollowedFrom(const LoanBookStamps& before);
    void FollowChanges();
    void LoadMoreHistory();
    void StopLoadingHistory();
    bool LoadingHistory() const;
    // The count of what is shown, then UpdateActions.
    void UpdateCountAndActions();
    // Whether each action can act, and the tips that depend on it.
    void UpdateActions();
    // The view of loans shown: in «Люди», the borrower's history; none on «Полка».
    LoansTableView* CurrentLoans() const;
    // Shows why the loan book cannot be used; false when it cannot.
    bool Usable(const LoanBook& book);
    // Runs `step` on the loan book opened for it alone, closed again before
    // this returns, so that what follows reads what it wrote.
    static LoanResult InLoanBook(const std::function<LoanResult(LoanBook&)>& step);
    // Shows a failed action's text; runs the refresh, and the catalogue's
    // callback after an action that changed database.db.
    // `done`, said in the status line when the action succeeded.
    void Finish(const LoanResult& result, Touches touches, const QString& done = {});
    // InLoanBook, then Finish.
    void Act(Touches touches, const std::function<LoanResult(LoanBook&)>& step, const QString& done = {});
    void SaveGeometry();

    // The borrower's e-mail address, asked for and kept when the loan book
    // has none; empty when there is none to use.
    QString BorrowerEmail(LoanBook& book, const LoanRow& loan);

    IDialogs& dialogs_;
    IMail& mail_;
    std::function<void()> catalogueChanged_;
    std::function<void()> settingsChanged_;
    Prompts prompts_;
    // The history is read in pages of this many returns.
    static constexpr int kHistoryPage = 2000;
    QTimer historyTimer_;
    std::unique_ptr<LoanBook> historyBook_; // open while pages are still to come
    bool usable_ = false;
    bool writable_ = false;
    bool damaged_ = false;     // only a restore can act
    bool keptInFront_ = false; // kept above the main window while in use
    // The files as the shown rows are, looked at shortly after the system
    // told of a change (a burst of them looked at once), and again a little
    // later while a box or the history's pages keep the look waiting.
    static constexpr int kSettleMilliseconds = 100;
    static constexpr int kWaitingMilliseconds = 500;
    QFileSystemWatcher filesWatch_;
    QTimer followTimer_;
    std::optional<LoanBookStamps> followed_;
    bool lookingAgain_ = false;
    std::optional<UndoStep> undoStep_; // what «Отменить» takes back
    // Moves and resizes are saved once they have come to rest.
    QTimer saveGeometryTimer_;

    // «Люди»: a borrower's contacts and merging two people (loan_book_people.cpp).
public:
    void ContactsClick();
    void MergeClick();
    // The borrower selected in «Люди».
    std::optional<PersonRow> SelectedPerson() const;
    QAction* ContactsAction; // «Контакты…», shown in «Люди»
    QAction* MergeAction;    // «Объединить…», shown in «Люди»
    QPushButton* ContactsButton;
    QPushButton* MergeButton;

private:
    void AddPeopleAndFileControls(QHBoxLayout* searchRow, QHBoxLayout* bottom);
    // The part of UpdateActions for «Люди».
    void UpdatePeopleActions();

    // «Файл ▾»: the view as CSV, the discs out as a page, printed or as a
    // calendar, and records imported from CSV (loan_book_files.cpp).
public:
    void SaveViewCsvClick();
    void SaveOutPageClick();
    void PrintClick();
    void SaveCalendarClick();
    void ImportClick();
    void ImportDiscsClick();
    QPushButton* FileButton; // «Файл ▾»
    QMenu* FileMenu;
    QAction* ImportAction;
    QAction* ImportDiscsAction; // «Импорт дисков из CSV…»: discs onto the shelf

private:
    // The part of UpdateActions for «Файл ▾».
    void UpdateFileActions();

    // Asks where, then writes `bytes` there whole or not at all; false when
    // cancelled or failed (the failure shown).
    bool SaveChosenFile(const QString& title, const QString& suggestedName, const QString& filter,
                        const QByteArray& bytes);
    // The loans out as the loan book holds them now, sorted as «На руках»
    // is; false (shown) when they cannot be read.
    bool ReadLoansOut(QList<LoanRow>& loans);
    void SortAsOutIsSorted(QList<LoanRow>& loans) const;
    // Asks for a CSV file, shows `preview`'s reading of it and applies what is accepted.
    void Import(const QString& title, Touches touches,
                const std::function<ImportPreview(const QByteArray& bytes, CsvEncoding encoding)>& preview);

    // «Полка»: the discs owned, and lending them (loan_book_shelf.cpp).
public:
    void LendClick(); // «Выдать…»: the discs chosen on «Полка», or a title typed
    void LendAgainClick(); // «Выдать снова»: the disc chosen on «Полка» or in «История»
    void AddDiscClick();
    void EditDiscClick();
    void RemoveDiscClick();
    ShelfTableView* ShelfTable;
    QCheckBox* HomeOnly;       // «Только дома», over «Полка»
    QAction* LendAction;       // «Выдать…», Ctrl+N
    QAction* LendAgainAction;  // «Выдать снова», shown in «Полка» and «История»
    QAction* AddDiscAction;    // «Добавить диск…», shown in «Полка»
    QAction* EditDiscAction;   // «Изменить диск…», shown in «Полка»
    QAction* RemoveDiscAction; // «Убрать с полки», shown in «Полка»
    QPushButton* LendButton;
    QPushButton* LendAgainButton;
    QPushButton* AddDiscButton;
    QPushButton* EditDiscButton;
    QPushButton* RemoveDiscButton;

private:
    void AddShelfControls(QHBoxLayout* searchRow, QHBoxLayout* bottom);
    // The part of UpdateActions for «Полка» and lending.
    void UpdateShelfActions();
    // Shows the lending dialog from `choice`, then lends what it answers.
    void Lend(LendChoice choice);
    // Offers a disc's fields until they are stored or the dialog is cancelled;
    // a refused title is offered again as typed.
    void AskDiscUntilStored(DiscFields typed, bool adding,
                            const std::function<LoanResult(LoanBook&, const DiscFields&)>& store);
};

} // namespace kodrel
