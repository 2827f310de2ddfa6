// The loan book window: its tables, the search box, the sorting, and each
// action on real files in a temporary folder.
#include "loans/loan_book.h"
#include "main_window_fixture.h"
#include "windows/loan_book_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QShortcut>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

LoanRow Loan(qint64 id, const QString& title, const QString& who,
             std::optional<QDateTime> lent = std::nullopt, std::optional<int> days = std::nullopt,
             const QString& note = {})
{
    LoanRow row;
    row.id = id;
    row.record = {title, QStringLiteral("май"), who, QStringLiteral("CD")};
    row.lentAt = lent;
    row.daysOut = days;
    row.note = note;
    return row;
}

QStringList Column(const QAbstractItemModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, column).data().toString());
    return texts;
}

TEST(LoanTableModelTest, EachViewShowsItsColumns)
{
    const QDateTime lent(QDate(2026, 3, 9), QTime(14, 30));
    LoanRow returned = Loan(2, "Дюна", "Аня", lent, 12);
    returned.returnedAt = lent.addDays(12);
    LoanTableModel out(LoanTableModel::View::Out);
    out.setLoans({Loan(1, "Matrix", "Bob"), returned});
    ASSERT_EQ(out.columnCount(), 6);
    EXPECT_EQ(out.headerData(LoanTableModel::LentColumn, Qt::Horizontal, Qt::DisplayRole), "Выдан");
    const QStringList unknown{"Matrix", "CD", "Bob", "май", "неизвестно", ""};
    const QStringList known{"Дюна", "CD", "Аня", "май", "09.03.2026", "12"};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(out.index(0, column).data().toString(), unknown[column]) << column;
        EXPECT_EQ(out.index(1, column).data().toString(), known[column]) << column;
    }

    LoanTableModel history(LoanTableModel::View::Returned);
    history.setLoans({returned, Loan(3, "Out", "Cy")});
    ASSERT_EQ(history.columnCount(), 7);
    EXPECT_EQ(Column(history, LoanTableModel::ReturnedColumn), QStringList({"21.03.2026", "на руках"}));

    LoanTableModel people(LoanTableModel::View::People);
    people.setPeople({{7, "Аня", 2, 5}});
    ASSERT_EQ(people.columnCount(), 6);
    EXPECT_EQ(Column(people, LoanTableModel::OutNowColumn), QStringList{"2"});
    EXPECT_EQ(Column(people, LoanTableModel::BorrowedColumn), QStringList{"5"});
    EXPECT_EQ(people.loanAt(0), nullptr);
    ASSERT_NE(people.personAt(0), nullptr);
    EXPECT_EQ(people.personAt(0)->id, 7);
}

TEST(LoanTableModelTest, TheSearchLooksInTitleWhoAndNoteWhateverTheCase)
{
    LoanTableModel model(LoanTableModel::View::Out);
    model.setLoans({
        Loan(1, "The Matrix", "Bob"),
        Loan(2, "Дюна", "Анна Петровна"),
        Loan(3, "Ёлка", "Ivan", std::nullopt, std::nullopt, "царапина на обороте"),
        Loan(4, "ЖУК", "жанна"),
    });
    LoanFilterModel filter;
    filter.setSourceModel(&model);
    const struct {
        QString search;
        QStringList shown;
    } cases[] = {
        {"", {"The Matrix", "Дюна", "Ёлка", "ЖУК"}},
        {"matrix", {"The Matrix"}}, // Latin, other case
        {"ДЮН", {"Дюна"}},          // Cyrillic, other case
        {"петр", {"Дюна"}},         // who
        {"ЦАРАПИНА", {"Ёлка"}},     // the note
        {"ёлк", {"Ёлка"}},          // Ё
        {"ЕЛК", {"Ёлка"}},          // «е» finds «ё», as Russian is often typed
        {"жу", {"ЖУК"}},            // lower case finds upper
        {"ж", {"ЖУК"}},             // title and who of one loan: once
        {"  bob ", {"The Matrix"}}, // spaces around are not searched
        {"nothing like it", {}},
        {"Matrix Bob", {}}, // one text, not words
    };
    for (const auto& c : cases) {
        filter.setSearchText(c.search);
        EXPECT_EQ(Column(filter, LoanTableModel::TitleColumn), c.shown) << c.search.toStdString();
    }
}

TEST(LoanTableModelTest, NumbersAndDatesSortByValue)
{
    const auto at = [](int year, int month, int day) {
        return QDateTime(QDate(year, month, day), QTime(10, 0));
    };
    LoanTableModel model(LoanTableModel::View::Returned);
    QList<LoanRow> rows{
        Loan(1, "a", "x", at(2026, 1, 2), 9),
        Loan(2, "b", "x", at(2025, 2, 1), 100),
        Loan(3, "c", "x", std::nullopt, std::nullopt),
        Loan(4, "d", "x", at(2025, 12, 31), 10),
    };
    rows[0].returnedAt = at(2026, 1, 11);
    rows[1].returnedAt = at(2025, 5, 12);
    rows[2].returnedAt = at(2024, 7, 1);
    rows[3].returnedAt = at(2026, 1, 10);
    model.setLoans(rows);
    LoanFilterModel filter;
    filter.setSourceModel(&model);
    const struct {
        int column;
        QStringList ascendingTitles;
    } cases[] = {
        {LoanTableModel::DaysColumn, {"c", "a", "d", "b"}},     // unknown, 9, 10, 100
        {LoanTableModel::LentColumn, {"c", "b", "d", "a"}},     // unknown first, then by date, not by text
        {LoanTableModel::ReturnedColumn, {"c", "b", "d", "a"}}, // 01.07.2024 … 11.01.2026
        {LoanTableModel::TitleColumn, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        filter.sort(c.column, Qt::AscendingOrder);
        EXPECT_EQ(Column(filter, LoanTableModel::TitleColumn), c.ascendingTitles) << c.column;
        filter.sort(c.column, Qt::DescendingOrder);
        QStringList descending = c.ascendingTitles;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(Column(filter, LoanTableModel::TitleColumn), descending) << c.column;
    }
}

TEST(LoanTableModelTest, TextsSortAlphabeticallyWhateverTheCase)
{
    LoanTableModel model(LoanTableModel::View::Out);
    QList<LoanRow> rows;
    qint64 id = 0;
    for (const char* title : {"жук", "Ёж", "Banana", "еда", "ёлка", "apple", "Еда", "10 дней"})
        rows.append(Loan(++id, QString::fromUtf8(title), "x"));
    model.setLoans(rows);
    LoanFilterModel filter;
    filter.setSourceModel(&model);
    filter.sort(LoanTableModel::TitleColumn, Qt::AscendingOrder);
    // «ё» among the «е»; one word in two cases in a fixed order.
    EXPECT_EQ(Column(filter, LoanTableModel::TitleColumn),
              QStringList({"10 дней", "apple", "Banana", "Еда", "еда", "Ёж", "ёлка", "жук"}));
}

const QString kA = QStringLiteral("Дюна:1 мая:Аня:CD");
const QString kB = QStringLiteral("Matrix:2 мая:Bob:DVD");
const QByteArray kCatalogue = EncodeCp1251("\r\n" + kA + "\r\n" + kB);

// A window on scripted dialogs over database.db and loans.sqlite in a temporary folder.
class LoanBookWindowTest : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        SetStandardErrorBox(
            [this](const std::string& text) { dialogs.showError(QString::fromStdString(text)); });
    }
    void TearDown() override
    {
        window.reset();
        SetStandardErrorBox(nullptr);
        InTempDir::TearDown();
    }
    LoanBookWindow& Open(const QByteArray& catalogue = kCatalogue)
    {
        WriteBytes("database.db", catalogue);
        LoanBookWindow::Prompts prompts{
            .editRecord =
                [this](QWidget*, const LoanRecord& record) {
                    recordsOffered.append(record);
                    return Take(records);
                },
            .editNote =
                [this](QWidget*, const QString& note) {
                    notesOffered.append(note);
                    return Take(notes);
                },
            .chooseBackup = [this](QWidget*, const QList<BackupSet>& backups) -> std::optional<int> {
                backupsOffered = backups;
                return backups.isEmpty() ? std::nullopt : std::optional<int>(0);
            },
        };
        window = std::make_unique<LoanBookWindow>(
            dialogs, [this] { ++catalogueChanges; }, prompts);
        window->Open();
        return *window;
    }
    template <typename T> static std::optional<T> Take(QList<std::optional<T>>& answers)
    {
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    // Selects the loan of that title in the view shown.
    void Select(const QString& title, int tab = 0)
    {
        window->Views->setCurrentIndex(tab);
        QTableView* table = window->CurrentTable();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, LoanTableModel::TitleColumn);
            if (index.data().toString() == title) {
                table->setCurrentIndex(index);
                return;
            }
        }
        FAIL() << "no row " << title.toStdString();
    }
    QStringList OutTitles() const { return Column(*window->OutFilter, LoanTableModel::TitleColumn); }
    QStringList ReturnedTitles() const
    {
        return Column(*window->ReturnedFilter, LoanTableModel::TitleColumn);
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<LoanBookWindow> window;
    int catalogueChanges = 0;
    QList<std::optional<LoanRecord>> records;
    QList<LoanRecord> recordsOffered;
    QList<std::optional<QString>> notes;
    QStringList notesOffered;
    QList<BackupSet> backupsOffered;
};

TEST_F(LoanBookWindowTest, OpeningFollowsTheCatalogueAndCountsWhatIsShown)
{
    LoanBookWindow& w = Open();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Журнал выдачи");
    EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.Problem->isVisible());
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix"}));
    EXPECT_EQ(w.Shown->text(), "Показано: 2 из 2");
    w.Search->setText("дю");
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
    EXPECT_EQ(w.Shown->text(), "Показано: 1 из 2");
    w.Views->setCurrentIndex(2);
    EXPECT_EQ(w.Shown->text(), "Показано: 0 из 2") << "no borrower is called «дю»";
    w.Search->clear();
    EXPECT_EQ(w.Shown->text(), "Показано: 2 из 2");

    // Nothing selected: only «Восстановить…» can act; nothing to undo yet.
    w.Views->setCurrentIndex(0);
    EXPECT_FALSE(w.ReturnButton->isEnabled());
    EXPECT_FALSE(w.EditButton->isEnabled());
    EXPECT_FALSE(w.NoteButton->isEnabled());
    EXPECT_FALSE(w.UndoButton->isEnabled());
    EXPECT_EQ(w.UndoButton->toolTip(), "Отменять нечего");
    EXPECT_TRUE(w.RestoreButton->isEnabled());

    // A line typed into database.db meanwhile is there at the next opening.
    WriteBytes("database.db", kCatalogue + EncodeCp1251(QStringLiteral("\r\nНовый:3 мая:Вера:CD")));
    w.Open();
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix", "Новый"}));
}

// A long history comes in pages after the window is drawn; the search takes
// in every page, and the whole history ends up in the loan book's order.
TEST_F(LoanBookWindowTest, ALongHistoryComesInPagesThatTheSearchTakesIn)
{
    QString catalogue;
    for (int i = 0; i < 4100; ++i)
        catalogue += QStringLiteral("\r\nДиск %1:мая:Аня:CD").arg(i);
    LoanBookWindow& w = Open(EncodeCp1251(catalogue));
    ASSERT_EQ(w.OutModel->rowCount(), 4100);
    WriteBytes("database.db", {});
    w.Open(); // all of them came back
    EXPECT_EQ(w.OutModel->rowCount(), 0);
    EXPECT_LT(w.ReturnedModel->rowCount(), 4100) << "the first page only";
    w.Views->setCurrentIndex(1);
    EXPECT_TRUE(w.Shown->text().endsWith("(история загружается…)")) << w.Shown->text().toStdString();
    w.Search->setText("диск 40"); // 40, 400–409, 4000–4099

    QElapsedTimer waited;
    waited.start();
    while (w.Shown->text().contains("загружается") && waited.elapsed() < 20000)
        QCoreApplication::processEvents();
    EXPECT_EQ(w.Shown->text(), "Показано: 111 из 4100");
    QList<LoanRow> history;
    {
        LoanBook book;
        ASSERT_TRUE(book.ReturnedLoans(history).ok());
    }
    ASSERT_EQ(w.ReturnedModel->rowCount(), history.size());
    for (int row = 0; row < history.size(); ++row)
        ASSERT_EQ(w.ReturnedModel->loanAt(row)->id, history[row].id) << row;
}

TEST_F(LoanBookWindowTest, ReturnThenUndoPutsTheCatalogueBackByteForByte)
{
    LoanBookWindow& w = Open();
    Select("Matrix");
    EXPECT_TRUE(w.ReturnButton->isEnabled());
    w.ReturnClick();
    EXPECT_EQ(ReadBytes("database.db"), EncodeCp1251("\r\n" + kA));
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
    EXPECT_EQ(ReturnedTitles(), QStringList{"Matrix"});
    EXPECT_EQ(catalogueChanges, 1);
    EXPECT_TRUE(w.UndoButton->isEnabled());
    EXPECT_EQ(w.UndoButton->toolTip(), "Отменить возврат: «Matrix», Bob (Ctrl+Z)");

    // A returned loan cannot be returned or edited, but takes a note.
    Select("Matrix", 1);
    EXPECT_FALSE(w.ReturnButton->isEnabled());
    EXPECT_FALSE(w.EditButton->isEnabled());
    EXPECT_TRUE(w.NoteButton->isEnabled());

    w.UndoClick();
    EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
    EXPECT_EQ(OutTitles(), QStringList({"Дюна", "Matrix"}));
    EXPECT_TRUE(ReturnedTitles().isEmpty());
    EXPECT_EQ(catalogueChanges, 2);
    EXPECT_FALSE(w.UndoButton->isEnabled());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join('\n').toStdString();
}

TEST_F(LoanBookWindowTest, EditRewritesTheLineAndARefusalKeepsWhatWasTyped)
{
    const LoanRecord colon{"Matrix: Reloaded", "2 мая", "Bob", "DVD"};
    const LoanRecord fixed{"Matrix Reloaded", "2 мая", "Bob", "DVD"};
    const LoanRecord taken{"Дюна", "1 мая", "Аня", "CD"}; // the other record's line
    const struct {
        const char* name;
        QList<std::optional<LoanRecord>> answers;
        QList<LoanRecord> offered; // what the dialog is opened with, each time
        QStringList boxes;
        QByteArray catalogue;
    } cases[] = {
        {"accepted", {fixed}, {LoanRecord::Of(kB)}, {}, EncodeCp1251("\r\n" + kA + "\r\n" + fixed.line())},
        {"cancelled", {std::nullopt}, {LoanRecord::Of(kB)}, {}, kCatalogue},
        {"refused, then fixed",
         {colon, fixed},
         {LoanRecord::Of(kB), colon},
         {"message: Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи."},
         EncodeCp1251("\r\n" + kA + "\r\n" + fixed.line())},
        {"refused as a duplicate, then cancelled",
         {taken, std::nullopt},
         {LoanRecord::Of(kB), taken},
         {"message: Данная запись уже существует в базе!"},
         kCatalogue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        dialogs.shown.clear();
        recordsOffered.clear();
        records = c.answers;
        catalogueChanges = 0;
        LoanBookWindow& w = Open();
        Select("Matrix");
        w.EditClick();
        EXPECT_EQ(recordsOffered, c.offered);
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(ReadBytes("database.db"), c.catalogue);
        EXPECT_EQ(catalogueChanges, c.catalogue == kCatalogue ? 0 : 1);
        if (c.catalogue != kCatalogue) {
            EXPECT_TRUE(OutTitles().contains(fixed.title));
            EXPECT_EQ(w.UndoButton->toolTip(), "Отменить изменение записи: «Matrix», Bob (Ctrl+Z)");
        }
    }
}

TEST_F(LoanBookWindowTest, ANoteIsKeptInTheLoanBookOnly)
{
    LoanBookWindow& w = Open();
    Select("Дюна");
    notes = {QStringLiteral("обещала вернуть к пятнице")};
    w.NoteClick();
    EXPECT_EQ(notesOffered, QStringList{""});
    EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
    EXPECT_EQ(catalogueChanges, 0);
    w.Search->setText("ПЯТНИЦ");
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});

    Select("Дюна");
    notes = {std::nullopt}; // cancelled: the note stays
    w.NoteClick();
    EXPECT_EQ(notesOffered.last(), "обещала вернуть к пятнице");
    EXPECT_EQ(OutTitles(), QStringList{"Дюна"});
}

TEST_F(LoanBookWindowTest, RestoringABackupAfterTheConfirmation)
{
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        QDir("backup").removeRecursively();
        QFile::remove("loans.sqlite");
        LoanBookWindow& w = Open();
        dialogs.shown.clear();
        w.RestoreClick();
        EXPECT_EQ(dialogs.shown, QStringList{"message: Резервных копий нет: папка backup пуста."});

        Select("Matrix");
        w.ReturnClick(); // backs up both files first
        ASSERT_EQ(ReadBytes("database.db"), EncodeCp1251("\r\n" + kA));
        dialogs.shown.clear();
        dialogs.answers = {confirmed};
        catalogueChanges = 0;
        w.RestoreClick();
        ASSERT_FALSE(backupsOffered.isEmpty());
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(
            dialogs.shown[0].startsWith("confirm: Восстановить базу и журнал выдачи из резервной копии от "));
        EXPECT_EQ(ReadBytes("database.db"), confirmed ? kCatalogue : EncodeCp1251("\r\n" + kA));
        EXPECT_EQ(OutTitles().size(), confirmed ? 2 : 1);
        EXPECT_EQ(catalogueChanges, confirmed ? 1 : 0);
    }
}

TEST_F(LoanBookWindowTest, AFailedActionSaysWhyAndLosesNothing)
{
    const LoanRecord edited{"Matrix 2", "2 мая", "Bob", "DVD"};
    const struct {
        const char* name;
        std::function<void()> behindTheWindow; // another copy of the program, or a text editor
        std::function<void(LoanBookWindow&)> action;
        QString box;
        QByteArray catalogue;
    } cases[] = {
        {"returned meanwhile",
         [] {
             LoanBook book;
             QList<LoanRow> out;
             ASSERT_TRUE(book.LoansOut(out).ok());
             ASSERT_TRUE(book.Return(out[1].id).ok());
         },
         [](LoanBookWindow& w) { w.ReturnClick(); }, "message: Этот диск уже возвращён.",
         EncodeCp1251("\r\n" + kA)},
        {"line changed meanwhile", [] { WriteBytes("database.db", EncodeCp1251("\r\n" + kA)); },
         [](LoanBookWindow& w) { w.EditClick(); },
         "message: Записи этого диска уже нет в базе: её удалили или изменили. Обновите список.",
         EncodeCp1251("\r\n" + kA)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        dialogs.shown.clear();
        catalogueChanges = 0;
        records = {edited};
        LoanBookWindow& w = Open();
        Select("Matrix");
        c.behindTheWindow();
        c.action(w);
        EXPECT_EQ(dialogs.shown, QStringList{c.box});
        EXPECT_EQ(ReadBytes("database.db"), c.catalogue);
        EXPECT_EQ(catalogueChanges, 0);
        EXPECT_FALSE(OutTitles().contains("Matrix")) << "the views are read again";
    }
}

TEST_F(LoanBookWindowTest, ALoanBookThatCannotBeUsedIsReportedInTheWindow)
{
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool listsLoans;
    } cases[] = {
        {"damaged", [] { WriteBytes("loans.sqlite", QByteArray(4096, 'x')); }, false},
        {"read-only",
         [] {
             LoanBook book;
             ASSERT_TRUE(book.Reconcile({"", kA, kB}).ok());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("loans.sqlite");
        c.prepare();
        if (std::string(c.name) == "read-only")
            QFile::setPermissions("loans.sqlite", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = ReadBytes("loans.sqlite");
        LoanBookWindow& w = Open();
        EXPECT_TRUE(w.Problem->isVisible());
        const LoanResult expected(std::string(c.name) == "damaged" ? LoanProblem::Damaged
                                                                   : LoanProblem::ReadOnly);
        EXPECT_EQ(w.Problem->text(), expected.text());
        EXPECT_EQ(OutTitles().size(), c.listsLoans ? 2 : 0);
        if (c.listsLoans)
            Select("Matrix");
        for (QPushButton* button : {w.ReturnButton, w.EditButton, w.NoteButton, w.UndoButton})
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        // A damaged file is mended by a restore; a read-only one is not to be written.
        EXPECT_EQ(w.RestoreButton->isEnabled(), std::string(c.name) == "damaged");
        EXPECT_EQ(ReadBytes("loans.sqlite"), before);
        EXPECT_EQ(ReadBytes("database.db"), kCatalogue);
        QFile::setPermissions("loans.sqlite", QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(LoanBookWindowTest, TheBorrowersViewShowsTheSelectedPersonsLoans)
{
    LoanBookWindow& w =
        Open(EncodeCp1251("\r\n" + kA + "\r\n" + kB + QStringLiteral("\r\nДругой:3 мая:Аня:DVD")));
    Select("Matrix");
    w.ReturnClick();
    w.Views->setCurrentIndex(2);
    EXPECT_EQ(Column(*w.PeopleFilter, LoanTableModel::NameColumn), QStringList({"Bob", "Аня"}));
    EXPECT_EQ(Column(*w.PeopleFilter, LoanTableModel::OutNowColumn), QStringList({"0", "2"}));
    EXPECT_EQ(Column(*w.PeopleFilter, LoanTableModel::BorrowedColumn), QStringList({"1", "2"}));
    w.PeopleTable->setCurrentIndex(w.PeopleFilter->index(0, 0));
    EXPECT_EQ(Column(*w.PersonHistoryFilter, LoanTableModel::TitleColumn), QStringList{"Matrix"});
    w.PeopleTable->setCurrentIndex(w.PeopleFilter->index(1, 0));
    EXPECT_EQ(Column(*w.PersonHistoryFilter, LoanTableModel::TitleColumn), QStringList({"Дюна", "Другой"}));

    // A note from the borrower's history.
    w.PersonHistoryTable->setCurrentIndex(w.PersonHistoryFilter->index(1, 0));
    EXPECT_TRUE(w.NoteButton->isEnabled());
    notes = {QStringLiteral("без коробки")};
    w.NoteClick();
    LoanBook book;
    QList<LoanRow> out;
    ASSERT_TRUE(book.LoansOut(out).ok());
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[1].note, "без коробки");
}

TEST_F(LoanBookWindowTest, TheWindowKeepsItsSizeAndPlace)
{
    {
        LoanBookWindow& w = Open();
        w.setGeometry(120, 90, 700, 410);
        w.hide();
    }
    window.reset();
    LoanBookWindow& again = Open();
    EXPECT_EQ(again.size(), QSize(700, 410));
    EXPECT_TRUE(QFile::exists(kLoanBookWindowSettingsFile));
}

// The main window opens the loan book from the tray's menu and by Ctrl+J,
// and its selector follows the window's actions.
class MainWindowLoanBook : public MainWindowTest {};

TEST_F(MainWindowLoanBook, TheTrayItemAndCtrlJOpenOneWindowAndItsActionsRefreshTheSelector)
{
    WriteConfig({"0", "no", "disabled", "yes", "10000", "no", "no", "255"});
    WriteBytes("database.db", kCatalogue);
    TForm1& main = Start();
    EXPECT_EQ(main.LoanBookWindowShown(), nullptr) << "made at the first opening";
    main.Tray().N5->trigger();
    LoanBookWindow* window = main.LoanBookWindowShown();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->hide();

    QShortcut* ctrlJ = nullptr;
    for (QShortcut* shortcut : main.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_J))
            ctrlJ = shortcut;
    ASSERT_NE(ctrlJ, nullptr);
    emit ctrlJ->activated();
    EXPECT_EQ(main.LoanBookWindowShown(), window) << "one window, raised again";
    EXPECT_TRUE(window->isVisible());

    main.Label17Click();
    const int before = main.ComboBox1->count();
    window->Views->setCurrentIndex(0);
    window->OutTable->setCurrentIndex(window->OutFilter->index(1, 0));
    window->ReturnClick();
    EXPECT_EQ(main.ComboBox1->count(), before - 1);
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty()) << doubles.dialogs.shown.join('\n').toStdString();
}

} // namespace
