#include "windows/loan_book_window.h"

#include "catalogue/catalogue.h"
#include "loans/reminders.h"
#include "windows/controls.h"
#include "windows/loan_book_files.h"
#include "windows/loan_book_people.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace kodrel {

namespace {

// Lime on black as the other windows; the grid, frames and disabled texts in
// a darker green that still reads well on black.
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
QToolTip { background: black; color: #00ff00; border: 1px solid #00ff00; }
)");

QString BackupTitle(const BackupSet& backup)
{
    const QDateTime made = QDateTime::fromString(backup.stamp, QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz"));
    return made.isValid() ? made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : backup.stamp;
}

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
    return {};
}

// Room for the header's bold caption and its sort mark, or for the longest
// text the column commonly holds, whichever is wider.
int ColumnWidth(const QTableView& table, LoanTableModel::View view, int column)
{
    static const QStringList loanSamples{{},
                                         QStringLiteral("DVD"),
                                         QStringLiteral("Анна Петровна"),
                                         QStringLiteral("12 сентября"),
                                         QStringLiteral("00.00.0000"),
                                         QStringLiteral("0000"),
                                         QStringLiteral("00.00.0000"),
                                         QStringLiteral("0000"),
                                         QStringLiteral("00.00.0000")};
    static const QStringList peopleSamples{{}, QStringLiteral("0000"), QStringLiteral("0000")};
    const QString sample = (view == LoanTableModel::View::People ? peopleSamples : loanSamples).value(column);
    QFont bold = table.font();
    bold.setBold(true);
    const QString caption = table.model()->headerData(column, Qt::Horizontal).toString();
    const int captionWidth = QFontMetrics(bold).horizontalAdvance(caption) + 28;
    const int sampleWidth = table.fontMetrics().horizontalAdvance(sample) + 16;
    return std::max(captionWidth, sampleWidth);
}

QDialogButtonBox* OkCancel(QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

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
    dialog.resize(380, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return LoanRecord{title->text(), taken->text(), who->text(), kind->currentText()};
}

std::optional<QString> AskNote(QWidget* parent, const QString& note)
{
    bool accepted = false;
    const QString text = QInputDialog::getMultiLineText(parent, QStringLiteral("Заметка"),
                                                        QStringLiteral("Заметка к выдаче:"), note, &accepted);
    return accepted ? std::optional<QString>(text) : std::nullopt;
}

std::optional<int> AskBackup(QWidget* parent, const QList<BackupSet>& backups)
{
    QStringList titles;
    for (auto it = backups.crbegin(); it != backups.crend(); ++it) // newest first
        titles.append(BackupTitle(*it));
    bool accepted = false;
    const QString chosen =
        QInputDialog::getItem(parent, QStringLiteral("Восстановить"), QStringLiteral("Резервная копия:"),
                              titles, 0, false, &accepted);
    const auto index = titles.indexOf(chosen);
    if (!accepted || index < 0)
        return std::nullopt;
    return static_cast<int>(backups.size() - 1 - index);
}

// The new due date: from the current one, or from today and the loan period
// for a loan without one; «+7 дней» and «+14 дней» count from the current
// due date (today without one).
std::optional<QDate> AskDueDate(QWidget* parent, const LoanRow& loan)
{
    const QDate today = QDate::currentDate();
    LoanSettings settings; // the defaults when the loan book cannot say
    {
        LoanBook book;
        book.ReadSettings(settings);
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Продлить"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("«%1», %2. Вернуть до:").arg(loan.record.title, loan.person)));
    auto* row = new QHBoxLayout;
    auto* due = new QDateEdit(loan.dueOn.value_or(today.addDays(settings.loanPeriodDays)));
    due->setCalendarPopup(true);
    due->setDisplayFormat(kLoanDateFormat);
    if (loan.lentAt)
        due->setMinimumDate(loan.lentAt->date());
    row->addWidget(due, 1);
    for (const int days : {7, 14}) {
        auto* later = new QPushButton(QStringLiteral("+%1 дней").arg(days));
        later->setAutoDefault(false);
        QObject::connect(later, &QPushButton::clicked, due, [due, days, from = loan.dueOn.value_or(today)] {
            due->setDate(from.addDays(days));
        });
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
    return accepted ? std::optional<QString>(email) : std::nullopt;
}

std::optional<LoanSettings> AskSettings(QWidget* parent, const LoanSettings& current)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Настройки журнала"));
    auto* form = new QFormLayout(&dialog);
    auto* period = new QSpinBox;
    period->setRange(kMinLoanPeriodDays, kMaxLoanPeriodDays);
    period->setSuffix(QStringLiteral(" дн."));
    period->setValue(current.loanPeriodDays);
    auto* reminders = new QCheckBox(QStringLiteral("Напоминать о просроченных дисках"));
    reminders->setChecked(current.remindersOn);
    auto* hour = new QSpinBox;
    hour->setRange(0, 23);
    hour->setSuffix(QStringLiteral(":00"));
    hour->setValue(current.reminderHour);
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
    LoanSettings edited = current;
    edited.loanPeriodDays = period->value();
    edited.remindersOn = reminders->isChecked();
    edited.reminderHour = hour->value();
    edited.reminderSubject = subject->text();
    edited.reminderBody = body->toPlainText();
    return edited;
}

} // namespace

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
            .confirmImport = AskImport};
}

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
    resize(860, 500);
    const QSettings saved(kLoanBookWindowSettingsFile, QSettings::IniFormat);
    restoreGeometry(saved.value(QStringLiteral("geometry")).toByteArray());
    historyTimer_.setSingleShot(true);
    historyTimer_.setInterval(0);
    connect(&historyTimer_, &QTimer::timeout, this, Guarded([this] { LoadMoreHistory(); }));
    saveGeometryTimer_.setSingleShot(true);
    saveGeometryTimer_.setInterval(500);
    connect(&saveGeometryTimer_, &QTimer::timeout, this, Guarded([this] { SaveGeometry(); }));
}

LoanBookWindow::~LoanBookWindow() = default;

QTableView* LoanBookWindow::AddTable(LoanFilterModel* model)
{
    const auto view = static_cast<const LoanTableModel*>(model->sourceModel())->view();
    auto* table = new QTableView;
    table->setModel(model);
    table->setSortingEnabled(true);
    table->sortByColumn(-1, Qt::AscendingOrder); // the loan book's own order until a header is clicked
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // Every row one line high, so that a hundred thousand rows cost the
    // header nothing per row.
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    // Widths from the texts the columns can hold, never from measuring every
    // row; the title takes the room the others leave, and each can be dragged.
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < model->columnCount(); ++column)
        header->resizeSection(column, ColumnWidth(*table, view, column));
    header->setSectionResizeMode(LoanTableModel::TitleColumn, QHeaderView::Stretch);
    table->installEventFilter(this);
    table->horizontalHeader()->setHighlightSections(false);
    table->setWordWrap(false);
    table->setTabKeyNavigation(false); // Tab goes on to the buttons
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this] { UpdateCountAndButtons(); }));
    return table;
}

void LoanBookWindow::CreateControls()
{
    const auto filtered = [this](LoanTableModel* source) {
        auto* filter = new LoanFilterModel(this);
        filter->setSourceModel(source);
        return filter;
    };
    OutModel = new LoanTableModel(LoanTableModel::View::Out, this);
    ReturnedModel = new LoanTableModel(LoanTableModel::View::Returned, this);
    PeopleModel = new LoanTableModel(LoanTableModel::View::People, this);
    PersonHistoryModel = new LoanTableModel(LoanTableModel::View::Returned, this);
    OutFilter = filtered(OutModel);
    ReturnedFilter = filtered(ReturnedModel);
    PeopleFilter = filtered(PeopleModel);
    PersonHistoryFilter = filtered(PersonHistoryModel);

    auto* layout = new QVBoxLayout(this);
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
    // Tab goes from the search box straight to the table; Ctrl+1 to Ctrl+3 choose the view.
    Views->setFocusPolicy(Qt::NoFocus);
    Views->tabBar()->setFocusPolicy(Qt::NoFocus);
    OutTable = AddTable(OutFilter);
    ReturnedTable = AddTable(ReturnedFilter);
    PeopleTable = AddTable(PeopleFilter);
    PersonHistoryTable = AddTable(PersonHistoryFilter);
    auto* people = new QSplitter(Qt::Vertical);
    people->addWidget(PeopleTable);
    auto* history = new QWidget;
    auto* historyLayout = new QVBoxLayout(history);
    historyLayout->setContentsMargins(0, 4, 0, 0);
    historyLayout->addWidget(new QLabel(QStringLiteral("Выдачи выбранного человека:")));
    historyLayout->addWidget(PersonHistoryTable);
    people->addWidget(history);
    Views->addTab(OutTable, QStringLiteral("На руках"));
    Views->addTab(ReturnedTable, QStringLiteral("История"));
    Views->addTab(people, QStringLiteral("Люди"));
    layout->addWidget(Views, 1);

    // Two rows: the actions on the loan or person chosen, then the count of
    // what is shown beside the actions on the whole loan book.
    auto* bottom = new QHBoxLayout;
    auto* status = new QHBoxLayout;
    Shown = new QLabel;
    status->addWidget(Shown);
    status->addStretch(1);
    ReturnButton = new QPushButton(QStringLiteral("Вернули"));
    EditButton = new QPushButton(QStringLiteral("Изменить"));
    NoteButton = new QPushButton(QStringLiteral("Заметка"));
    UndoButton = new QPushButton(QStringLiteral("Отменить"));
    RestoreButton = new QPushButton(QStringLiteral("Восстановить…"));
    for (QPushButton* button : {ReturnButton, EditButton, NoteButton, UndoButton, RestoreButton}) {
        button->setAutoDefault(false);
        (button == UndoButton || button == RestoreButton ? status : bottom)->addWidget(button);
    }
    ReturnButton->setToolTip(QStringLiteral("Диск вернули: запись уходит из базы, выдача — в историю"));
    EditButton->setToolTip(QStringLiteral("Изменить название, «Когда», кто взял и тип диска"));
    NoteButton->setToolTip(QStringLiteral("Заметка к выбранной выдаче"));
    RestoreButton->setToolTip(QStringLiteral("Вернуть базу и журнал к резервной копии"));
    layout->addLayout(bottom);
    layout->addLayout(status);
    AddPeopleAndFileControls(searchRow, bottom);

    connect(ReturnButton, &QPushButton::clicked, this, Guarded([this] { ReturnClick(); }));
    connect(EditButton, &QPushButton::clicked, this, Guarded([this] { EditClick(); }));
    connect(NoteButton, &QPushButton::clicked, this, Guarded([this] { NoteClick(); }));
    connect(UndoButton, &QPushButton::clicked, this, Guarded([this] { UndoClick(); }));
    connect(RestoreButton, &QPushButton::clicked, this, Guarded([this] { RestoreClick(); }));
    connect(Search, &QLineEdit::textChanged, this, Guarded([this] { ApplySearch(); }));
    // Keys: Ctrl+F the search box, Ctrl+1 to Ctrl+3 the views, Ctrl+Z «Отменить».
    const auto key = [this](const QKeySequence& sequence, auto action) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, Guarded(action));
    };
    key(QKeySequence::Find, [this] {
        Search->setFocus();
        Search->selectAll();
    });
    for (int view = 0; view < Views->count(); ++view)
        key(QKeySequence(Qt::CTRL | (Qt::Key_1 + view)), [this, view] { Views->setCurrentIndex(view); });
    key(QKeySequence::Undo, [this] {
        if (UndoButton->isEnabled())
            UndoClick();
    });
    connect(Views, &QTabWidget::currentChanged, this, Guarded([this] { ApplySearch(); }));
    connect(PeopleTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guarded([this] { ShowPersonHistory(); }));

    // Due dates: the overdue loans alone, a later due date (Ctrl+E), a
    // reminder mail, and the loan book's settings. Tab still goes from the
    // search box to the table and on to «Вернули»; the new buttons follow
    // their neighbours, the check box and the settings come last.
    OverdueOnly = new QCheckBox(QStringLiteral("Только просроченные"));
    OverdueOnly->setToolTip(QStringLiteral("Показать на вкладке «На руках» только просроченные выдачи"));
    SettingsButton = new QPushButton(QStringLiteral("Настройки журнала…"));
    SettingsButton->setToolTip(QStringLiteral("Срок выдачи, напоминания и письмо о просрочке"));
    searchRow->addWidget(OverdueOnly);
    searchRow->addWidget(SettingsButton);
    ExtendButton = new QPushButton(QStringLiteral("Продлить"));
    ExtendButton->setToolTip(QStringLiteral("Назначить выдаче новый срок возврата (Ctrl+E)"));
    RemindButton = new QPushButton(QStringLiteral("Напомнить"));
    RemindButton->setToolTip(QStringLiteral("Письмо взявшему просроченный диск (Ctrl+R)"));
    bottom->insertWidget(bottom->indexOf(EditButton) + 1, ExtendButton);
    bottom->insertWidget(bottom->indexOf(NoteButton) + 1, RemindButton);
    for (QPushButton* button : {SettingsButton, ExtendButton, RemindButton})
        button->setAutoDefault(false);
    QWidget::setTabOrder(EditButton, ExtendButton);
    QWidget::setTabOrder(NoteButton, RemindButton);
    bottom->addStretch(1);
    connect(OverdueOnly, &QCheckBox::toggled, this, Guarded([this] {
                OutFilter->setOverdueOnly(OverdueOnly->isChecked());
                UpdateCountAndButtons();
            }));
    connect(ExtendButton, &QPushButton::clicked, this, Guarded([this] { ExtendClick(); }));
    connect(RemindButton, &QPushButton::clicked, this, Guarded([this] { RemindClick(); }));
    connect(SettingsButton, &QPushButton::clicked, this, Guarded([this] { SettingsClick(); }));
    key(QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        if (ExtendButton->isEnabled())
            ExtendClick();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        if (RemindButton->isEnabled())
            RemindClick();
    });
}

void LoanBookWindow::Open()
{
    Refresh();
    showNormal();
    raise();
    activateWindow();
    Search->setFocus();
}

void LoanBookWindow::OpenOnOverdue()
{
    Views->setCurrentIndex(0);
    Search->clear(); // every overdue loan, whatever was searched before
    OverdueOnly->setChecked(true);
    Open();
    if (OutFilter->rowCount() > 0)
        OutTable->selectRow(0);
    OutTable->setFocus();
}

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

void LoanBookWindow::Refresh()
{
    StopLoadingHistory();
    LoanBook book;
    QList<LoanRow> out;
    QList<LoanRow> returned;
    QList<PersonRow> people;
    if (Usable(book)) {
        // database.db may have changed since the catalogue's last read (a
        // text editor, another copy): the loan book follows it first. A
        // catalogue that cannot be read is not an empty one, and changes nothing.
        if (!book.readOnly())
            book.Reconcile();
        ShowReadFailure(book.LoansOut(out));
        ShowReadFailure(book.People(people));
        ShowReadFailure(book.ReturnedLoansAfter(nullptr, kHistoryPage, returned));
    }
    const bool moreHistory = returned.size() == kHistoryPage;
    OutModel->setLoans(std::move(out));
    ReturnedModel->setLoans(std::move(returned));
    PeopleModel->setPeople(std::move(people));
    ShowPersonHistory();
    UpdateUndo(book);
    if (moreHistory)
        historyTimer_.start();
    UpdateCountAndButtons();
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
    if (!historyBook_)
        historyBook_ = std::make_unique<LoanBook>();
    QList<LoanRow> page;
    const int loaded = ReturnedModel->rowCount();
    const LoanResult read = historyBook_->ReturnedLoansAfter(
        loaded > 0 ? ReturnedModel->loanAt(loaded - 1) : nullptr, kHistoryPage, page);
    ShowReadFailure(read);
    const bool more = read.ok() && page.size() == kHistoryPage;
    ReturnedModel->appendLoans(std::move(page));
    if (more)
        historyTimer_.start();
    else
        historyBook_.reset();
    UpdateCountAndButtons();
}

void LoanBookWindow::StopLoadingHistory()
{
    historyTimer_.stop();
    historyBook_.reset();
}

bool LoanBookWindow::LoadingHistory() const
{
    return historyTimer_.isActive() || historyBook_ != nullptr;
}

void LoanBookWindow::ShowPersonHistory()
{
    const QModelIndex current = PeopleFilter->mapToSource(PeopleTable->currentIndex());
    const PersonRow* person = current.isValid() ? PeopleModel->personAt(current.row()) : nullptr;
    QList<LoanRow> loans;
    if (person) {
        LoanBook book;
        ShowReadFailure(book.LoansOf(person->id, loans));
    }
    PersonHistoryModel->setLoans(std::move(loans));
    UpdateCountAndButtons();
}

void LoanBookWindow::UpdateUndo(LoanBook& book)
{
    std::optional<UndoStep> step;
    const bool undoable = writable_ && book.LastUndo(step).ok() && step.has_value();
    UndoButton->setEnabled(undoable);
    UndoButton->setToolTip(undoable ? UndoDescription(*step) + QStringLiteral(" (Ctrl+Z)")
                                    : QStringLiteral("Отменять нечего"));
}

// Only the view shown is filtered; another follows the search box when it is
// chosen.
void LoanBookWindow::ApplySearch()
{
    static_cast<LoanFilterModel*>(CurrentTable()->model())->setSearchText(Search->text());
    UpdateCountAndButtons();
}

QTableView* LoanBookWindow::CurrentTable() const
{
    switch (Views->currentIndex()) {
    case 0:
        return OutTable;
    case 1:
        return ReturnedTable;
    default:
        return PeopleTable;
    }
}

std::optional<LoanRow> LoanBookWindow::SelectedLoan() const
{
    QTableView* table = CurrentTable() == PeopleTable ? PersonHistoryTable : CurrentTable();
    const QModelIndex current = table->currentIndex();
    if (!current.isValid() || !table->selectionModel()->isSelected(current))
        return std::nullopt;
    const auto* filter = static_cast<const LoanFilterModel*>(table->model());
    const auto* source = static_cast<const LoanTableModel*>(filter->sourceModel());
    const LoanRow* loan = source->loanAt(filter->mapToSource(current).row());
    return loan ? std::optional<LoanRow>(*loan) : std::nullopt;
}

void LoanBookWindow::UpdateCountAndButtons()
{
    const auto* filter = static_cast<const QSortFilterProxyModel*>(CurrentTable()->model());
    QString shown =
        QStringLiteral("Показано: %1 из %2").arg(filter->rowCount()).arg(filter->sourceModel()->rowCount());
    if (CurrentTable() == ReturnedTable && LoadingHistory())
        shown += QStringLiteral(" (история загружается…)");
    Shown->setText(shown);
    const std::optional<LoanRow> loan = SelectedLoan();
    const bool out = loan && !loan->returnedAt;
    ReturnButton->setEnabled(writable_ && out);
    EditButton->setEnabled(writable_ && out);
    NoteButton->setEnabled(writable_ && loan.has_value());
    // A damaged loan book is mended by restoring a backup.
    RestoreButton->setEnabled(writable_ || damaged_);
    ExtendButton->setEnabled(writable_ && out);
    RemindButton->setEnabled(writable_ && out && LoanTableModel::IsOverdue(*loan));
    SettingsButton->setEnabled(writable_);
    OverdueOnly->setEnabled(CurrentTable() == OutTable);
}

void LoanBookWindow::SelectLoan(qint64 loanId)
{
    QTableView* table = CurrentTable() == PeopleTable ? PersonHistoryTable : CurrentTable();
    const auto* filter = static_cast<const LoanFilterModel*>(table->model());
    const auto* source = static_cast<const LoanTableModel*>(filter->sourceModel());
    for (int row = 0; row < filter->rowCount(); ++row) {
        const LoanRow* loan = source->loanAt(filter->mapToSource(filter->index(row, 0)).row());
        if (loan && loan->id == loanId) {
            table->selectRow(row);
            return;
        }
    }
}

void LoanBookWindow::Finish(const LoanResult& result, bool catalogueTouched)
{
    if (!result.ok())
        dialogs_.showMessage(result.text());
    Refresh();
    if (catalogueTouched && catalogueChanged_)
        catalogueChanged_();
}

void LoanBookWindow::ReturnClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan)
        return;
    LoanResult result;
    {
        LoanBook book;
        result = book.Return(loan->id);
    }
    Finish(result, result.ok());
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
        if (!record || *record == loan->record)
            return;
        typed = *record;
        LoanResult result;
        {
            LoanBook book;
            result = book.Edit(loan->id, typed);
        }
        if (result.problem != LoanProblem::RecordRefused) {
            Finish(result, result.ok());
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
    LoanResult result;
    {
        LoanBook book;
        result = book.SetNote(loan->id, *note);
    }
    Finish(result, false);
}

void LoanBookWindow::UndoClick()
{
    LoanResult result;
    {
        LoanBook book;
        result = book.Undo();
    }
    Finish(result, result.ok());
}

void LoanBookWindow::RestoreClick()
{
    const QList<BackupSet> backups = ListBackups();
    if (backups.isEmpty()) {
        dialogs_.showMessage(QStringLiteral("Резервных копий нет: папка backup пуста."));
        return;
    }
    const std::optional<int> chosen = prompts_.chooseBackup(this, backups);
    if (!chosen || *chosen < 0 || *chosen >= backups.size())
        return;
    const BackupSet& backup = backups[*chosen];
    if (!dialogs_.confirm(QStringLiteral("Восстановить базу и журнал выдачи из резервной копии от %1? "
                                         "Нынешние файлы сначала сохранятся в новой резервной копии.")
                              .arg(BackupTitle(backup)),
                          true))
        return;
    LoanResult result;
    {
        LoanBook book;
        result = book.RestoreBackup(backup.stamp);
    }
    Finish(result, result.ok());
}

// A table reached with Tab selects its current row, so the buttons act on
// what the keyboard shows.
bool LoanBookWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* table = qobject_cast<QTableView*>(watched);
    if (table && event->type() == QEvent::FocusIn && !table->selectionModel()->hasSelection() &&
        table->model()->rowCount() > 0) {
        const QModelIndex current = table->currentIndex();
        table->selectRow(current.isValid() ? current.row() : 0);
    }
    return QWidget::eventFilter(watched, event);
}

void LoanBookWindow::hideEvent(QHideEvent* event)
{
    StopLoadingHistory(); // opening again reads the loan book anew
    saveGeometryTimer_.stop();
    RunGuarded([this] { SaveGeometry(); });
    QWidget::hideEvent(event);
}

void LoanBookWindow::moveEvent(QMoveEvent* event)
{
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
    if (!loan || loan->returnedAt)
        return;
    const std::optional<QDate> due = prompts_.extendLoan(this, *loan);
    if (!due || due == loan->dueOn)
        return;
    LoanResult result;
    {
        LoanBook book;
        result = book.Extend(loan->id, *due);
    }
    Finish(result, false);
    SelectLoan(loan->id);
}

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
        const LoanResult kept = book.SetContacts(person->id, person->phone, *typed, person->note);
        if (kept.ok())
            return typed->trimmed();
        dialogs_.showMessage(kept.text());
        if (kept.problem != LoanProblem::EmailRefused)
            return {};
    }
}

void LoanBookWindow::RemindClick()
{
    const std::optional<LoanRow> loan = SelectedLoan();
    if (!loan || !LoanTableModel::IsOverdue(*loan))
        return;
    LoanSettings settings;
    QString email;
    {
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
    SelectLoan(loan->id);
}

void LoanBookWindow::SettingsClick()
{
    LoanSettings settings;
    LoanResult result;
    {
        LoanBook book;
        result = book.ReadSettings(settings);
    }
    if (!result.ok()) {
        dialogs_.showMessage(result.text());
        return;
    }
    const std::optional<LoanSettings> edited = prompts_.editSettings(this, settings);
    if (!edited || *edited == settings)
        return;
    {
        LoanBook book;
        result = book.WriteSettings(*edited);
    }
    if (!result.ok()) {
        dialogs_.showMessage(result.text());
        return;
    }
    if (settingsChanged_)
        settingsChanged_();
}

} // namespace kodrel
