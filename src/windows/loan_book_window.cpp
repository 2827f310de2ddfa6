/*
 * Builds and drives the loan book window: five tables over one loan book, the row of actions under
 * them, and the ways they are kept up to date. Refresh() is the hub: it opens the loan book, reads
 * the lists, closes it and hands the rows to the table models. A click reads the selected row,
 * asks through prompts_, runs one step on a freshly opened loan book and ends mostly in Finish(),
 * which refreshes again. File changes come in through filesWatch_ and followTimer_, and the stamps
 * in followed_ tell whether another read is needed. Long history arrives page by page through
 * historyTimer_ and historyBook_, and a refresh stops that loading before it replaces the rows.
 */
#include "windows/loan_book_window.h"

#include "catalogue/catalogue.h"
#include "loans/reminders.h"
#include "platform/stay_on_top.h"
#include "windows/controls.h"
#include "windows/import_preview_dialog.h"
#include "windows/loan_book_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace kodrel {

namespace {

// Lime on black as the other windows; the grid, frames and disabled texts in
// a darker green that still reads well on black. The control with the
// keyboard focus is framed in white, which stands out from the lime frames.
const QString kStyle = QStringLiteral(R"(
QWidget { background: black; color: #00ff00; }
QLineEdit, QTableView, QComboBox, QPlainTextEdit {
    border: 1px solid #00ff00; selection-background-color: #00ff00; selection-color: black; }
QTableView { gridline-color: #1f6f1f; alternate-background-color: #0b1f0b; }
QHeaderView::section { background: #0b1f0b; color: #00ff00; border: 0; border-right: 1px solid #1f6f1f;
    border-bottom: 1px solid #00ff00; padding: 3px 6px; font-weight: bold; }
QTabWidget::pane { border: 1px solid #00ff00; }
QTabBar::tab { background: black; color: #7fbf7f; border: 1px solid #1f6f1f; padding: 4px 14px; }
QTabBar::tab:selected { color: #00ff00; border-color: #00ff00; font-weight: bold; }
QPushButton { border: 1px solid #00ff00; padding: 4px 12px; font-weight: bold; }
QPushButton:hover { color: #ffff00; border-color: #ffff00; }
QPushButton:disabled, QCheckBox:disabled { color: #5f8f5f; border-color: #2f5f2f; }
QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid #00ff00; background: black; }
QCheckBox::indicator:checked { background: #00ff00; }
QCheckBox::indicator:disabled { border-color: #2f5f2f; }
QLabel#problem { color: #ffff00; border: 1px solid #ffff00; padding: 6px; }
QPushButton:focus { border: 2px solid #ffffff; padding: 3px 11px; }
QLineEdit:focus, QTableView:focus, QComboBox:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus {
    border: 1px solid #ffffff; }
QTableView::item:focus { border: 1px solid #ffffff; }
QCheckBox:focus { color: #ffffff; }
QCheckBox::indicator:focus { border-color: #ffffff; }
QTabBar::tab:focus { border-color: #ffffff; }
QToolTip { background: black; color: #00ff00; border: 1px solid #00ff00; }
)");

// The tip of the undo action. It names the disc and borrower from the line as it was before the
// step, so after a changed title the tip shows the old one, which is what undoing brings back.
QString UndoDescription(const UndoStep& step)
{
    const LoanRecord before = LoanRecord::Of(step.lineBefore);
    const QString disc = QStringLiteral("«%1», %2").arg(before.title, before.who);
    switch (step.action) {
    case UndoAction::Return:
        return QStringLiteral("Отменить возврат: ") + disc;
    case UndoAction::Edit:
        return QStringLiteral("Отменить изменение записи: ") + disc;
    case UndoAction::Delete:
        return QStringLiteral("Отменить удаление записи: ") + disc;
    }
    // Reached only by a value outside the three actions; the switch has no default.
    return {};
}

} // namespace

// The set of prompts that ask the user through real dialogs. The window calls only what its
// constructor was given, so a caller may pass other functions in their place.
LoanBookWindow::Prompts LoanBookWindow::DialogPrompts()
{
    return {.editRecord = AskRecord,
            .editNote = AskNote,
            .chooseBackup = AskBackup,
            .extendLoan = AskDueDate,
            .askEmail = AskEmail,
            .editSettings = AskSettings,
            .editContacts = AskContacts,
            .chooseMergeTarget = AskMergeTarget,
            .choosePath = AskPath,
            .print = PrintWithDialog,
            .confirmImport = AskImport,
            .lend = AskLend,
            .editDisc = AskDisc};
}

// Puts the window together without reading the loan book or watching a file; Open() does both.
// CreateControls() must come before the timers and the watcher are connected, as their handlers
// use the tables and labels it makes.
LoanBookWindow::LoanBookWindow(IDialogs& dialogs, IMail& mail, std::function<void()> catalogueChanged,
                               Prompts prompts)
    : QWidget(nullptr, Qt::Window), dialogs_(dialogs), mail_(mail),
      catalogueChanged_(std::move(catalogueChanged)), prompts_(std::move(prompts))
{
    setWindowTitle(kLoanBookWindowTitle);
    setWindowIcon(ApplicationIcon());
    setFont(DesignFont(13));
    PaintBlackAndLime(this);
    setStyleSheet(kStyle);
    CreateControls();
    // The size for a first run. Restoring comes after it, because with no saved geometry the byte
    // array is empty, restoreGeometry() changes nothing and this size stays.
    resize(860, 500);
    const QSettings saved(kLoanBookWindowSettingsFile, QSettings::IniFormat);
    restoreGeometry(saved.value(QStringLiteral("geometry")).toByteArray());
    followTimer_.setSingleShot(true);
    connect(&followTimer_, &QTimer::timeout, this, Guarded([this] { FollowChanges(); }));
    // Runs on each notice from the system. The paths are watched again at once, since the watcher
    // drops a file that was removed or replaced. Starting a running timer starts it over, so a
    // burst of notices ends in one FollowChanges() after the last of them.
    const auto changed = [this] {
        WatchLoanBookFiles(filesWatch_);
        followTimer_.start(kSettleMilliseconds);
    };
    connect(&filesWatch_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&filesWatch_, &QFileSystemWatcher::directoryChanged, this, changed);
    historyTimer_.setSingleShot(true);
    // A zero interval fires as soon as the event loop has dealt with what is waiting, so drawing
    // and typing get their turn between two pages of history.
    historyTimer_.setInterval(0);
    connect(&historyTimer_, &QTimer::timeout, this, Guarded([this] { LoadMoreHistory(); }));
    saveGeometryTimer_.setSingleShot(true);
    // Each move or resize starts the half second anew, so dragging the window writes the settings
    // once, after it comes to rest.
    saveGeometryTimer_.setInterval(500);
    connect(&saveGeometryTimer_, &QTimer::timeout, this, Guarded([this] { SaveGeometry(); }));
}

LoanBookWindow::~LoanBookWindow() = default;

// Makes an action of the window and a button that mirrors it. The button is handed back through
// `button` without a parent, so the caller has to put it into a layout. State is to be set on the
// action alone: the button copies it, and a state set on the button directly is lost at the
// action's next change.
QAction* LoanBookWindow::AddAction(const QString& text, const QString& tip, const QKeySequence& key,
                                   const std::function<void()>& act, QPushButton*& button)
{
    auto* action = new QAction(text, this);
    action->setToolTip(tip);
    action->setShortcut(key);
    addAction(action);
    connect(action, &QAction::triggered, this, Guarded(act));
    button = new QPushButton(text);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    // The click goes through the action, so the button, the shortcut and trigger() all run `act`
    // by the same path.
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [action, button] {
        button->setEnabled(action->isEnabled());
        button->setToolTip(action->toolTip());
        // True when the two disagree: the button hidden while the action is visible, or the
        // reverse. isHidden() asks about the button's own flag; isVisible() would also be false
        // while the whole window is not yet shown.
        if (button->isHidden() == action->isVisible())
            button->setVisible(action->isVisible());
    });
    return action;
}

// Builds the controls in an order that later steps lean on. AddShelfControls() places its widgets
// by OverdueOnly, RemindButton and ContactsButton, so these must exist by then, and
// UpdateCountAndActions() touches the actions of every group, so it comes last.
void LoanBookWindow::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    // Hidden while there is nothing to tell. Usable() sets or clears it at each refresh, and
    // ShowReadFailure() writes over it when a single read fails.
    Problem = new QLabel;
    Problem->setObjectName(QStringLiteral("problem"));
    Problem->setWordWrap(true);
    Problem->hide();
    layout->addWidget(Problem);

    auto* searchRow = new QHBoxLayout;
    auto* searchCaption = new QLabel(QStringLiteral("Поиск:"));
    Search = new QLineEdit;
    Search->setPlaceholderText(QStringLiteral("название, кто взял или заметка"));
    Search->setClearButtonEnabled(true);
    searchCaption->setBuddy(Search);
    searchRow->addWidget(searchCaption);
    searchRow->addWidget(Search);
    layout->addLayout(searchRow);

    Views = new QTabWidget;
    // Tab goes from the search box straight to the table; Ctrl+1 to Ctrl+4 choose the view.
    Views->setFocusPolicy(Qt::NoFocus);
    Views->tabBar()->setFocusPolicy(Qt::NoFocus);
    OutTable = new LoansTableView(LoansModel::Shows::Out);
    ReturnedTable = new LoansTableView(LoansModel::Shows::Returned);
    PeopleTable = new PeopleTableView;
    PersonHistoryTable = new LoansTableView(LoansModel::Shows::Returned);
    ShelfTable = new ShelfTableView;
    // The list type is spelled out because the tables are of different classes, from which a plain
    // braced list could not deduce one element type.
    for (RowsTableView* table : std::initializer_list<RowsTableView*>{OutTable, ReturnedTable, PeopleTable,
                                                                      PersonHistoryTable, ShelfTable})
        connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                Guarded([this] { UpdateCountAndActions(); }));
    // The tab «Люди» holds this splitter and not a table, which is why CurrentTable() goes by the
    // tab's index and not by the tab's widget.
    auto* people = new QSplitter(Qt::Vertical);
    people->addWidget(PeopleTable);
    auto* history = new QWidget;
    auto* historyLayout = new QVBoxLayout(history);
    historyLayout->setContentsMargins(0, 4, 0, 0);
    historyLayout->addWidget(new QLabel(QStringLiteral("Выдачи выбранного человека:")));
    historyLayout->addWidget(PersonHistoryTable);
    people->addWidget(history);
    // The order of the tabs is a rule other code keeps: CurrentTable() maps 0, 1, 2 and the rest
    // to tables, OpenOnOverdue() chooses 0, and Ctrl+1 to Ctrl+4 follow the same order. A tab put
    // in between needs all of these changed.
    Views->addTab(OutTable, QStringLiteral("На руках"));
    Views->addTab(ReturnedTable, QStringLiteral("История"));
    Views->addTab(people, QStringLiteral("Люди"));
    Views->addTab(ShelfTable, QStringLiteral("Полка"));
    // A screen reader names each table and the split of «Люди» as the user sees them.
    for (int view = 0; view < Views->count(); ++view)
        Views->widget(view)->setAccessibleName(Views->tabText(view));
    PeopleTable->setAccessibleName(QStringLiteral("Люди"));
    PersonHistoryTable->setAccessibleName(QStringLiteral("Выдачи выбранного человека"));
    layout->addWidget(Views, 1);

    // Two rows: the actions on the loan or person chosen, then the count of
    // what is shown beside the actions on the whole loan book.
    auto* bottom = new QHBoxLayout;
    auto* status = new QHBoxLayout;
    Shown = new QLabel;
    status->addWidget(Shown);
    // What the last action did, said in a few words until the next one.
    Said = new QLabel;
    status->addSpacing(16);
    status->addWidget(Said);
    status->addStretch(1);
    ReturnAction = AddAction(
        QStringLiteral("Вернули"),
        QStringLiteral("Диск вернули: запись уходит из базы, выдача — в историю (Ctrl+D)"),
        QKeySequence(Qt::CTRL | Qt::Key_D), [this] { ReturnClick(); }, ReturnButton);
    // EditDiscAction has F2 too. The two do not clash, as at most one is enabled at a time:
    // SelectedLoan() is empty on «Полка», and on the other tabs the list of selected discs is
    // empty.
    EditAction = AddAction(
        QStringLiteral("Изменить"),
        QStringLiteral("Изменить название, «Когда», кто взял и тип диска (F2, Enter или "
                       "двойной щелчок по строке)"),
        QKeySequence(Qt::Key_F2), [this] { EditClick(); }, EditButton);
    NoteAction = AddAction(
        QStringLiteral("Заметка"), QStringLiteral("Заметка к выбранной выдаче (Ctrl+M)"),
        QKeySequence(Qt::CTRL | Qt::Key_M), [this] { NoteClick(); }, NoteButton);
    // Made without a tip or a key: UpdateActions() writes the tip each time, naming the step that
    // would be undone.
    UndoLastAction = AddAction(
        QStringLiteral("Отменить"), {}, {}, [this] { UndoClick(); }, UndoButton);
    // The standard undo key can stand for several key combinations on a platform, so all of them
    // are set.
    UndoLastAction->setShortcuts(QKeySequence::Undo);
    RestoreAction = AddAction(
        QStringLiteral("Восстановить…"), QStringLiteral("Вернуть базу и журнал к резервной копии"), {},
        [this] { RestoreClick(); }, RestoreButton);
    for (QPushButton* button : {ReturnButton, EditButton, NoteButton})
        bottom->addWidget(button);
    status->addWidget(UndoButton);
    status->addWidget(RestoreButton);
    layout->addLayout(bottom);
    layout->addLayout(status);
    AddPeopleAndFileControls(searchRow, bottom);

    // Enter or a double click on a loan out edits it.
    for (LoansTableView* table : {OutTable, ReturnedTable, PersonHistoryTable})
        connect(table, &QAbstractItemView::activated, this, Guarded([this] {
                    // EditAction is enabled only for a loan still out, so Enter or a double click
                    // on a returned one does nothing.
                    if (EditAction->isEnabled())
                        EditAction->trigger();
                }));
    // Escape and Ctrl+W close the window.
    auto* closing = new QAction(this);
    closing->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    addAction(closing);
    connect(closing, &QAction::triggered, this, &QWidget::close);
    connect(Search, &QLineEdit::textChanged, this, Guarded([this] { ApplySearch(); }));
    // Keys besides the actions' own: Ctrl+F the search box, Ctrl+1 to Ctrl+4 the views.
    const auto key = [this](const QKeySequence& sequence, auto action) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, Guarded(action));
    };
    // The old text is selected as well, so typing at once replaces it.
    key(QKeySequence::Find, [this] {
        Search->setFocus();
        Search->selectAll();
    });
    for (int view = 0; view < Views->count(); ++view)
        key(QKeySequence(Qt::CTRL | (Qt::Key_1 + view)), [this, view] { Views->setCurrentIndex(view); });
    // Connected only after the tabs are added: the first addTab() already changes the current tab,
    // and ApplySearch() would then run with most actions not yet made.
    connect(Views, &QTabWidget::currentChanged, this, Guarded([this] { ApplySearch(); }));
    // The history below follows the current row of the people table, not its selection, since
    // ShowPersonHistory() asks for the current source row.
    connect(PeopleTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guarded([this] { ShowPersonHistory(); }));

    // Due dates: the overdue loans alone, a later due date (Ctrl+E), a
    // reminder mail, and the loan book's settings. Tab still goes from the
    // search box to the table and on to «Вернули»; the new buttons follow
    // their neighbours, the check box and the settings come last.
    OverdueOnly = new QCheckBox(QStringLiteral("Только просроченные"));
    OverdueOnly->setToolTip(QStringLiteral("Показать на вкладке «На руках» только просроченные выдачи"));
    SettingsAction = AddAction(
        QStringLiteral("Настройки журнала…"), QStringLiteral("Срок выдачи, напоминания и письмо о просрочке"),
        {}, [this] { SettingsClick(); }, SettingsButton);
    searchRow->addWidget(OverdueOnly);
    searchRow->addWidget(SettingsButton);
    ExtendAction = AddAction(
        QStringLiteral("Продлить"), QStringLiteral("Назначить выдаче новый срок возврата (Ctrl+E)"),
        QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ExtendClick(); }, ExtendButton);
    RemindAction = AddAction(
        QStringLiteral("Напомнить"), QStringLiteral("Письмо взявшему просроченный диск (Ctrl+R)"),
        QKeySequence(Qt::CTRL | Qt::Key_R), [this] { RemindClick(); }, RemindButton);
    // Each place is looked up at the moment of inserting, since the first insertion shifts the
    // rest. Return, Edit, Note becomes Return, Edit, Extend, Note, and then Remind goes in after
    // Note.
    bottom->insertWidget(bottom->indexOf(EditButton) + 1, ExtendButton);
    bottom->insertWidget(bottom->indexOf(NoteButton) + 1, RemindButton);
    QWidget::setTabOrder(EditButton, ExtendButton);
    QWidget::setTabOrder(NoteButton, RemindButton);
    bottom->addStretch(1);
    // Only the table of loans out is filtered by this box; the tick stays as it is when another
    // tab is chosen, where the box is merely disabled.
    connect(OverdueOnly, &QCheckBox::toggled, this, Guarded([this] {
                OutTable->filter()->setMarkedOnly(OverdueOnly->isChecked());
                UpdateCountAndActions();
            }));
    AddShelfControls(searchRow, bottom);
    UpdateCountAndActions();
}

// Shows the window with fresh data; it may be called while the window is already open or
// minimized.
void LoanBookWindow::Open()
{
    // Watching starts before the read. In the reverse order a change made between the two would
    // bring no notice, and the window would go on showing old rows.
    WatchLoanBookFiles(filesWatch_);
    Refresh();
    showNormal();
    raise();
    activateWindow();
    Search->setFocus();
}

// The main window stays above the others; the loan book comes in front of it
// while the user works in it or in one of its boxes, and goes back among the
// others when another window is chosen.
void LoanBookWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Before the native window exists there is nothing to raise, and windowHandle() is null.
    if (event->type() != QEvent::ActivationChange || windowHandle() == nullptr)
        return;
    // Walks from the active window up through its parents. A message box over a dialog of this
    // window is followed from box to dialog to this window and so counts as being in front; a
    // window with no tie to this one ends at null.
    bool inFront = false;
    for (const QWidget* window = QApplication::activeWindow(); window != nullptr && !inFront;
         window = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr)
        inFront = window == this;
    // The system is asked only when the answer changes, not at every activation among the window's
    // own boxes.
    if (inFront != keptInFront_) {
        keptInFront_ = inFront;
        KeepAbove(windowHandle(), inFront);
    }
}

// Opens on the overdue loans with the first one selected. The filters are set before Open(), so
// its count is already that of the overdue loans.
void LoanBookWindow::OpenOnOverdue()
{
    Views->setCurrentIndex(0);
    Search->clear(); // every overdue loan, whatever was searched before
    OverdueOnly->setChecked(true);
    Open();
    if (OutTable->filter()->rowCount() > 0)
        OutTable->selectRow(0);
    // Comes after Open(), which gives the focus to the search box.
    OutTable->setFocus();
}

// Reads the state of a just opened loan book into the three flags that UpdateActions() goes by,
// and shows or clears the problem text. writable_ is never true without usable_. A read-only loan
// book shows its problem and still returns true, so its rows are read.
bool LoanBookWindow::Usable(const LoanBook& book)
{
    usable_ = book.state().ok();
    writable_ = usable_ && !book.readOnly();
    damaged_ = book.state().problem == LoanProblem::Damaged;
    const LoanResult why =
        usable_ ? LoanResult(book.readOnly() ? LoanProblem::ReadOnly : LoanProblem::None) : book.state();
    Problem->setText(why.text());
    Problem->setVisible(!why.ok());
    return usable_;
}

// Reads everything anew and replaces the rows of all tables. It runs after every action as well as
// on changes from outside, so a row, pointer or index taken from a model before it must not be
// used after it; the click handlers keep copies.
void LoanBookWindow::Refresh()
{
    // Must be first: a page still on its way would otherwise be appended to the new rows and
    // repeat loans.
    StopLoadingHistory();
    // Taken before the loan book is opened, so a change made during the read shows as a difference
    // from the stamps taken afterwards.
    const LoanBookStamps before = LoanBookStamps::Now();
    QList<LoanRow> out;
    QList<LoanRow> returned;
    QList<PersonRow> people;
    QList<DiscRow> discs;
    {
        // The inner block closes the loan book before FollowedFrom() takes its stamps, as closing
        // may itself change the files.
        LoanBook book;
        if (Usable(book)) {
            // database.db may have changed since the catalogue's last read (a
            // text editor, another copy): the loan book follows it first. A
            // catalogue that cannot be read is not an empty one, and changes nothing.
            if (!book.readOnly())
                book.Reconcile();
            // A failed read does not stop the ones after it. When several fail, the text of the
            // last one stays in the label.
            ShowReadFailure(book.LoansOut(out));
            ShowReadFailure(book.People(people));
            ShowReadFailure(book.ReturnedLoansAfter(nullptr, kHistoryPage, returned));
            ShowReadFailure(book.Discs(discs));
        }
        undoStep_.reset();
        if (writable_ && !book.LastUndo(undoStep_).ok())
            undoStep_.reset();
    }
    FollowedFrom(before);
    // Counted before the list is moved away below. A full page means there may be more; a history
    // of exactly kHistoryPage loans costs one further read, which finds nothing and ends the
    // loading.
    const bool moreHistory = returned.size() == kHistoryPage;
    OutTable->keepingPlace([&] { OutTable->loans()->setRows(std::move(out)); });
    ReturnedTable->keepingPlace([&] { ReturnedTable->loans()->setRows(std::move(returned)); });
    PeopleTable->keepingPlace([&] { PeopleTable->people()->setRows(std::move(people)); });
    ShelfTable->keepingPlace([&] { ShelfTable->discs()->setRows(std::move(discs)); });
    ShowPersonHistory();
    // Started only after the rows are in the model, because LoadMoreHistory() goes on from the
    // last row it finds there.
    if (moreHistory)
        historyTimer_.start();
    UpdateCountAndActions();
}

// The stamps after a refresh are those of what it read. A refresh that itself
// changed the files (the loan book following database.db, the log of changes
// folded back when the loan book closed) cannot tell its own change from
// another's made meanwhile: it looks once more, and what it finds then holds.
void LoanBookWindow::FollowedFrom(const LoanBookStamps& before)
{
    const LoanBookStamps after = LoanBookStamps::Now();
    // Example: a refresh starts at stamps A and ends at B, so followed_ is emptied and the timer
    // brings a second one. That one starts and ends at B, and B is kept. Should it differ again,
    // its stamps are taken all the same, so a refresh that always changes the files cannot repeat
    // without end.
    if (before == after || lookingAgain_) {
        lookingAgain_ = false;
        followed_ = after;
    } else {
        lookingAgain_ = true;
        followed_.reset();
        // A hidden window needs no second look, as Open() reads everything again.
        if (isVisible())
            followTimer_.start(kSettleMilliseconds);
    }
}

// While the window is shown it follows every change of database.db and the
// loan book, whoever made it, as the system tells of it; while nothing
// changes it reads nothing.
void LoanBookWindow::FollowChanges()
{
    if (!isVisible())
        return;
    // Not under a box or a dialog, nor while the history still comes in pages.
    if (historyBook_ != nullptr || QApplication::activeModalWidget() != nullptr) {
        // The notice is not lost: the timer is set again until the dialog is closed or the history
        // is complete.
        followTimer_.start(kWaitingMilliseconds);
        return;
    }
    // The window's own actions also bring notices, but Finish() has refreshed by then, so the
    // stamps are equal and nothing is read twice. An empty followed_ always leads to a read.
    if (!followed_ || *followed_ != LoanBookStamps::Now())
        Refresh();
}

void LoanBookWindow::ShowReadFailure(const LoanResult& read)
{
    if (read.ok())
        return;
    Problem->setText(read.text());
    Problem->show();
}

// The rest of the history comes a page at a time after the window is drawn,
// so that neither opening nor typing waits for a hundred thousand returns;
// the search and the sorting take in each page as it comes.
void LoanBookWindow::LoadMoreHistory()
{
    // Kept open from page to page, and while it is set it also marks the loading as unfinished for
    // FollowChanges() and LoadingHistory().
    if (!historyBook_)
        historyBook_ = std::make_unique<LoanBook>();
    QList<LoanRow> page;
    const QList<LoanRow>& loaded = ReturnedTable->loans()->rows();
    // The last loan loaded is where the next page begins. It is taken from the model's own rows,
    // not from the filtered or sorted view; with none loaded, null starts from the beginning.
    const LoanResult read =
        historyBook_->ReturnedLoansAfter(loaded.isEmpty() ? nullptr : &loaded.back(), kHistoryPage, page);
    ShowReadFailure(read);
    // Worked out before the page is moved away. A failed read ends the loading too: the rows
    // loaded so far stay, with the problem shown above them.
    const bool more = read.ok() && page.size() == kHistoryPage;
    ReturnedTable->loans()->appendRows(std::move(page));
    if (more)
        historyTimer_.start();
    else
        historyBook_.reset();
    UpdateCountAndActions();
}

void LoanBookWindow::StopLoadingHistory()
{
    historyTimer_.stop();
    historyBook_.reset();
}

// Both are asked because before the first page only the timer is running, and while a page is
// being read only the loan book is set, the single-shot timer having fired.
bool LoanBookWindow::LoadingHistory() const
{
    return historyTimer_.isActive() || historyBook_ != nullptr;
}

// Fills the lower table for the current person, and empties it when there is none. It opens a loan
// book of its own, so Refresh() calls it after closing its own.
void LoanBookWindow::ShowPersonHistory()
{
    const PersonRow* person = PeopleTable->people()->rowAt(PeopleTable->currentSourceRow());
    QList<LoanRow> loans;
    if (person) {
        LoanBook book;
        ShowReadFailure(book.LoansOf(person->id, loans));
    }
    PersonHistoryTable->loans()->setRows(std::move(loans));
    UpdateCountAndActions();
}

// Only the view shown is filtered; another follows the search box when it is
// chosen.
void LoanBookWindow::ApplySearch()
{
    CurrentTable()->filter()->setSearchText(Search->text());
    UpdateCountAndActions();
}

RowsTableView* LoanBookWindow::CurrentTable() const
{
    switch (Views->currentIndex()) {
    case 0:
        return OutTable;
    case 1:
        return ReturnedTable;
    case 2:
        return PeopleTable;
    default:
        return ShelfTable;
    }
}

// The loans an action would work on: on «Люди» those of the person's history, on «Полка» none, so
// callers must allow for null. The cast holds because only OutTable and ReturnedTable are left by
// then.
LoansTableView* LoanBookWindow::CurrentLoans() const
{
    RowsTableView* shown = CurrentTable();
    if (shown == ShelfTable)
        return nullptr;
    return shown == PeopleTable ? PersonHistoryTable : static_cast<LoansTableView*>(shown);
}

std::optional<LoanRow> LoanBookWindow::SelectedLoan() const
{
    const LoansTableView* loans = CurrentLoans();
    return loans ? loans->selectedLoan() : std::nullopt;
}

// To be called after any change of rows, filter, tab or selection; it updates the actions too. The
// first number counts the rows that pass the filter, the second all rows loaded, so the second
// grows while history is coming in.
void LoanBookWindow::UpdateCountAndActions()
{
    const RowsFilterModel* filter = CurrentTable()->filter();
    QString shown =
        QStringLiteral("Показано: %1 из %2").arg(filter->rowCount()).arg(filter->sourceModel()->rowCount());
    if (CurrentTable() == ReturnedTable && LoadingHistory())
        shown += QStringLiteral(" (история загружается…)");
    Shown->setText(shown);
    UpdateActions();
}

void LoanBookWindow::UpdateActions()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    // A loan is out while it has no return date. The later uses of *loan rely on `out` being
    // tested first.
    const bool out = loan && !loan->returnedAt;
    ReturnAction->setEnabled(writable_ && out);
    EditAction->setEnabled(writable_ && out);
    // Unlike the actions around it, a note may be written for a returned loan too.
    NoteAction->setEnabled(writable_ && loan.has_value());
    const bool undoable = writable_ && undoStep_.has_value();
    UndoLastAction->setEnabled(undoable);
    UndoLastAction->setToolTip(undoable ? UndoDescription(*undoStep_) + QStringLiteral(" (Ctrl+Z)")
                                        : QStringLiteral("Отменять нечего"));
    // A damaged loan book is mended by restoring a backup.
    RestoreAction->setEnabled(writable_ || damaged_);
    ExtendAction->setEnabled(writable_ && out);
    RemindAction->setEnabled(writable_ && out && LoansModel::IsOverdue(*loan));
    SettingsAction->setEnabled(writable_);
    OverdueOnly->setEnabled(CurrentTable() == OutTable);
    UpdatePeopleActions();
    UpdateFileActions();
    UpdateShelfActions();
}

// Opens the loan book for one step and closes it on return. Click handlers put their questions to
// the user outside the step, so it is not held open while a dialog waits.
LoanResult LoanBookWindow::InLoanBook(const std::function<LoanResult(LoanBook&)>& step)
{
    LoanBook book;
    return step(book);
}

// The common end of an action. It refreshes after a failure too, since another copy's change may
// be the cause, and a failure clears the text of the action before. catalogueChanged_ is called
// last, only for a successful step that touches database.db.
void LoanBookWindow::Finish(const LoanResult& result, Touches touches, const QString& done)
{
    if (!result.ok())
        dialogs_.showMessage(result.text());
    Said->setText(result.ok() ? done : QString());
    Refresh();
    if (touches == Touches::Catalogue && result.ok() && catalogueChanged_)
        catalogueChanged_();
}

void LoanBookWindow::Act(Touches touches, const std::function<LoanResult(LoanBook&)>& step,
                         const QString& done)
{
    Finish(InLoanBook(step), touches, done);
}

void LoanBookWindow::ReturnClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan)
        return;
    // The text is built from the copy of the loan taken above, as the row itself has left the
    // table's rows or changed by the time it is shown.
    Act(
        Touches::Catalogue, [&](LoanBook& book) { return book.Return(loan->id); },
        QStringLiteral("Возвращён: «%1» (%2)").arg(loan->record.title, loan->record.who));
}

void LoanBookWindow::EditClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan)
        return;
    // A refused record is offered again as typed, so nothing typed is lost.
    LoanRecord typed = loan->record;
    for (;;) {
        const std::optional<LoanRecord> record = prompts_.editRecord(this, typed);
        // Compared with the stored record and not with the last try: typing the old values back
        // after a refusal ends the edit without writing.
        if (!record || *record == loan->record)
            return;
        typed = *record;
        const LoanResult result = InLoanBook([&](LoanBook& book) { return book.Edit(loan->id, typed); });
        // Only a refused record is asked for again. Success and any other failure go to Finish(),
        // as typing something else would not help there.
        if (result.problem != LoanProblem::RecordRefused) {
            Finish(result, Touches::Catalogue);
            return;
        }
        dialogs_.showMessage(result.text());
    }
}

void LoanBookWindow::NoteClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan)
        return;
    const std::optional<QString> note = prompts_.editNote(this, loan->note);
    if (!note || *note == loan->note)
        return;
    Act(Touches::LoanBookOnly, [&](LoanBook& book) { return book.SetNote(loan->id, *note); });
}

void LoanBookWindow::UndoClick()
{
    // The step its tip names, which another copy's change may have replaced meanwhile.
    Act(Touches::Catalogue, [this](LoanBook& book) { return book.Undo(undoStep_); });
}

void LoanBookWindow::RestoreClick()
{
    const QList<BackupSet> backups = ListBackups();
    if (backups.isEmpty()) {
        dialogs_.showMessage(QStringLiteral("Резервных копий нет: папка backup пуста."));
        return;
    }
    const std::optional<int> chosen = prompts_.chooseBackup(this, backups);
    // The answer comes from a replaceable function, so it is checked before it is used as an index
    // into the same list that was offered.
    if (!chosen || *chosen < 0 || *chosen >= backups.size())
        return;
    const BackupSet& backup = backups[*chosen];
    if (!dialogs_.confirm(QStringLiteral("Восстановить базу и журнал выдачи из резервной копии от %1? "
                                         "Нынешние файлы сначала сохранятся в новой резервной копии.")
                              .arg(BackupTitle(backup)),
                          true))
        return;
    Act(
        Touches::Catalogue, [&](LoanBook& book) { return book.RestoreBackup(backup.stamp); },
        QStringLiteral("Восстановлено из резервной копии от %1").arg(BackupTitle(backup)));
}

// Undoes what Open() started: history loading, the timer and the watching. Both are set up again
// at the next opening, so a hidden window does no reading.
void LoanBookWindow::hideEvent(QHideEvent* event)
{
    StopLoadingHistory(); // opening again reads the loan book anew
    followTimer_.stop();
    // Qt warns when it is asked to remove an empty list of paths.
    if (const QStringList watched = filesWatch_.files() + filesWatch_.directories(); !watched.isEmpty())
        filesWatch_.removePaths(watched);
    // The delayed save is dropped because the geometry is written right here.
    saveGeometryTimer_.stop();
    RunGuarded([this] { SaveGeometry(); });
    QWidget::hideEvent(event);
}

void LoanBookWindow::moveEvent(QMoveEvent* event)
{
    // The resizing and restoring done while the window is being built, before it is shown, are not
    // saved.
    if (isVisible())
        saveGeometryTimer_.start();
    QWidget::moveEvent(event);
}

void LoanBookWindow::resizeEvent(QResizeEvent* event)
{
    if (isVisible())
        saveGeometryTimer_.start();
    QWidget::resizeEvent(event);
}

void LoanBookWindow::SaveGeometry()
{
    QSettings saved(kLoanBookWindowSettingsFile, QSettings::IniFormat);
    saved.setValue(QStringLiteral("geometry"), saveGeometry());
}

void LoanBookWindow::ExtendClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    // Checked again although the action is disabled for a returned loan, so the method does not
    // depend on who calls it.
    if (!loan || loan->returnedAt)
        return;
    LoanSettings settings; // the defaults when the loan book cannot say
    InLoanBook([&](LoanBook& book) { return book.ReadSettings(settings); });
    const std::optional<QDate> due = prompts_.extendLoan(this, *loan, settings.loanPeriodDays);
    if (!due || due == loan->dueOn)
        return;
    Act(Touches::LoanBookOnly, [&](LoanBook& book) { return book.Extend(loan->id, *due); });
    // Refresh() has replaced the rows, and a new due date may have moved the loan, so it is found
    // again by its id.
    if (LoansTableView* loans = CurrentLoans())
        loans->selectLoan(loan->id);
}

// Finds the borrower's address, asking for it and keeping it when there is none. An empty result
// means stop: the user has cancelled or has already been told the cause, so the caller adds no
// message of its own.
QString LoanBookWindow::BorrowerEmail(LoanBook& book, const LoanRow& loan)
{
    QList<PersonRow> people;
    const LoanResult read = book.People(people);
    if (!read.ok()) {
        dialogs_.showMessage(read.text());
        return {};
    }
    const auto person = std::find_if(people.cbegin(), people.cend(),
                                     [&](const PersonRow& row) { return row.id == loan.personId; });
    if (person == people.cend()) {
        dialogs_.showMessage(LoanResult(LoanProblem::NoSuchPerson).text());
        return {};
    }
    if (!person->email.isEmpty())
        return person->email;
    // Asked again after a refusal, until it is kept or the question cancelled.
    for (;;) {
        const std::optional<QString> typed = prompts_.askEmail(this, person->name);
        if (!typed || typed->trimmed().isEmpty())
            return {};
        // The phone and note are passed back as they were read, since the call sets all the
        // contacts together and leaving them out would hand it empty ones.
        const LoanResult kept = book.SetContacts(person->id, person->phone, *typed, person->note);
        if (kept.ok())
            return typed->trimmed();
        dialogs_.showMessage(kept.text());
        // Another address can mend only a refused one; after any other failure asking again would
        // lead nowhere.
        if (kept.problem != LoanProblem::EmailRefused)
            return {};
    }
}

void LoanBookWindow::RemindClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan || !LoansModel::IsOverdue(*loan))
        return;
    LoanSettings settings;
    QString email;
    {
        // The block closes the loan book before the mail is sent and before Refresh() opens it
        // again. It stays open while the address is asked for, because BorrowerEmail() writes
        // through it.
        LoanBook book;
        const LoanResult read = book.ReadSettings(settings);
        if (!read.ok()) {
            dialogs_.showMessage(read.text());
            return;
        }
        email = BorrowerEmail(book, *loan);
    }
    if (email.isEmpty())
        return;
    const MailText text = FillReminderMail(settings, *loan, QDate::currentDate());
    // The failure callback may run after the window is gone. The pointer turns null then, and the
    // message is dropped instead of reaching a destroyed window.
    QPointer<LoanBookWindow> window(this);
    mail_.send({.subject = text.subject,
                .recipient = email,
                .body = text.body,
                .attachmentPath = {},
                .attachmentName = {}},
               [window](const QString& cause) {
                   if (window)
                       window->dialogs_.showMessage(QStringLiteral("Письмо не отправлено: %1.").arg(cause));
               });
    // The address just kept shows in «Люди», and the loan stays selected.
    Refresh();
    if (LoansTableView* loans = CurrentLoans())
        loans->selectLoan(loan->id);
}

void LoanBookWindow::SettingsClick()
{
    LoanSettings settings;
    const LoanResult read = InLoanBook([&](LoanBook& book) { return book.ReadSettings(settings); });
    // A failed read stops here, whereas ExtendClick() goes on with the defaults: saving a form
    // filled with defaults would overwrite the settings that could not be read.
    if (!read.ok()) {
        dialogs_.showMessage(read.text());
        return;
    }
    const std::optional<LoanSettings> edited = prompts_.editSettings(this, settings);
    if (!edited || *edited == settings)
        return;
    const LoanResult written = InLoanBook([&](LoanBook& book) { return book.WriteSettings(*edited); });
    if (!written.ok()) {
        dialogs_.showMessage(written.text());
        return;
    }
    // Called only once changed settings are written, and only if someone has asked to be told.
    if (settingsChanged_)
        settingsChanged_();
}

} // namespace kodrel
