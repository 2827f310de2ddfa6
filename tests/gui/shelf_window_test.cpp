// «Полка» and «Выдать…»: the shelf's table with its search, «Только дома»
// and sorting, the lending dialog's fields, completion and refusals, and
// lending, lending again and the disc actions in the loan book window.
#include "loan_book_window_fixture.h"
#include "windows/lend_dialog.h"
#include "windows/shelf_model.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QTest>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

constexpr int kShelfTab = 3;

DiscRow Disc(qint64 id, const QString& title, const QString& kind, const QString& who = {}, int times = 0,
             const QString& note = {})
{
    DiscRow disc;
    disc.id = id;
    disc.title = title;
    disc.kind = kind;
    disc.who = who;
    disc.loanId = who.isEmpty() ? 0 : id + 100;
    disc.timesLent = times;
    disc.note = note;
    return disc;
}

TEST(ShelfModelTest, ShowsEveryDiscAndSearchesSortsAndKeepsTheOnesAtHome)
{
    DiscRow matrix = Disc(1, "Матрица", "DVD", "Гена", 3);
    matrix.lentAt = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
    matrix.dueOn = QDate(2026, 5, 15);
    DiscRow unknownDay = Disc(4, "Сталкер", "DVD", "Bob", 1); // stored before the loan book kept dates
    ShelfModel model;
    const ModelChecks modelChecks(&model);
    model.setRows({matrix, Disc(2, "Дюна", "CD", {}, 5, "коробка"), Disc(3, "Ёлки", "DVD"), unknownDay});
    ASSERT_EQ(model.columnCount(), 7);
    const QStringList headers{"Название",          "Тип",    "Где", "С какого числа", "Срок",
                              "Сколько раз брали", "Заметка"};
    const QStringList out{"Матрица", "DVD", "Гена", "01.05.2026", "15.05.2026", "3", ""};
    const QStringList home{"Дюна", "CD", "дома", "", "", "5", "коробка"};
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]);
        EXPECT_EQ(model.index(0, column).data().toString(), out[column]) << column;
        EXPECT_EQ(model.index(1, column).data().toString(), home[column]) << column;
    }
    EXPECT_EQ(model.index(3, ShelfModel::SinceColumn).data().toString(), "неизвестно");

    RowsFilterModel filter(&model);
    const ModelChecks filterChecks(&filter);
    const struct {
        QString search;
        bool homeOnly;
        QStringList shown;
    } cases[] = {
        {"", false, {"Матрица", "Дюна", "Ёлки", "Сталкер"}},
        {"гена", false, {"Матрица"}}, // who has it
        {"ДОМА", false, {"Дюна", "Ёлки"}},
        {"елки", false, {"Ёлки"}},   // «ё» as «е»
        {"коробк", false, {"Дюна"}}, // the note
        {"", true, {"Дюна", "Ёлки"}},
        {"матрица", true, {}},
    };
    for (const auto& c : cases) {
        filter.setSearchText(c.search);
        filter.setMarkedOnly(c.homeOnly);
        EXPECT_EQ(ColumnTexts(filter, ShelfModel::TitleColumn), c.shown)
            << c.search.toStdString() << " " << c.homeOnly;
    }
    filter.setSearchText({});
    filter.setMarkedOnly(false);
    const struct {
        int column;
        QStringList order;
    } sorts[] = {
        {ShelfModel::TitleColumn, {"Дюна", "Ёлки", "Матрица", "Сталкер"}},
        // At home and unknown days first (in the order before), then by the day.
        {ShelfModel::SinceColumn, {"Дюна", "Ёлки", "Сталкер", "Матрица"}},
        {ShelfModel::WhereColumn, {"Сталкер", "Матрица", "Дюна", "Ёлки"}},
        {ShelfModel::TimesColumn, {"Ёлки", "Сталкер", "Матрица", "Дюна"}},
    };
    for (const auto& c : sorts) {
        filter.sort(c.column);
        EXPECT_EQ(ColumnTexts(filter, ShelfModel::TitleColumn), c.order) << c.column;
    }
}

LendChoice ChoiceOf(QList<DiscRow> chosen = {})
{
    return {.chosen = std::move(chosen),
            .shelf = {Disc(1, "Матрица", "DVD"), Disc(2, "мастер и Маргарита", "CD"), Disc(3, "Дюна", "CD"),
                      Disc(4, "Матрица", "DVD")},
            .today = QDate(2026, 12, 18),
            .loanPeriodDays = 14};
}

// Every field is read by its caption, every button by its own; today and
// the loan period are the days offered, and the due day follows the day of
// lending until it is set by hand.
TEST(LendDialogTest, FieldsAreNamedByTheirCaptionsAndOfferTodayAndThePeriod)
{
    LendDialog dialog(nullptr, ChoiceOf());
    const std::pair<QWidget*, const char*> fields[] = {{dialog.Title, "Название"}, {dialog.Kind, "Тип"},
                                                       {dialog.Who, "Кто взял"},   {dialog.LentOn, "Когда"},
                                                       {dialog.DueOn, "Срок"},     {dialog.Note, "Заметка"}};
    for (const auto& [field, name] : fields)
        EXPECT_EQ(field->accessibleName(), QString::fromUtf8(name));
    EXPECT_EQ(dialog.LendButton->text(), "Выдать");
    EXPECT_EQ(dialog.CancelButton->text(), "Отмена");
    EXPECT_EQ(dialog.LentOn->text(), "18.12.2026");
    EXPECT_EQ(dialog.DueOn->date(), QDate(2027, 1, 1));
    dialog.LentOn->setDate(QDate(2026, 12, 20));
    EXPECT_EQ(dialog.DueOn->date(), QDate(2027, 1, 3));
    dialog.DueOn->setDate(QDate(2027, 2, 1));
    dialog.LentOn->setDate(QDate(2026, 12, 21));
    EXPECT_EQ(dialog.DueOn->date(), QDate(2027, 2, 1));

    // The shelf's titles complete whatever the case, each once, and a title
    // brings its kind.
    QCompleter* completer = dialog.Title->completer();
    ASSERT_NE(completer, nullptr);
    completer->setCompletionPrefix("МА");
    QStringList offered;
    for (int row = 0; completer->setCurrentRow(row); ++row)
        offered.append(completer->currentCompletion());
    EXPECT_EQ(offered, QStringList({"мастер и Маргарита", "Матрица"}));
    EXPECT_NE(dialog.Who->completer(), nullptr);
    dialog.Title->setText("Матрица");
    EXPECT_EQ(dialog.Kind->currentText(), "DVD");
    dialog.Title->setText("Дюна");
    EXPECT_EQ(dialog.Kind->currentText(), "CD");
    dialog.Who->setText("Гена");
    dialog.Note->setText("до пятницы");
    const QList<LendRequest> requests = dialog.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].discId, 0); // the shelf's copy at home, looked up when lent
    EXPECT_EQ(requests[0].title, "Дюна");
    EXPECT_EQ(requests[0].kind, "CD");
    EXPECT_EQ(requests[0].who, "Гена");
    EXPECT_EQ(requests[0].lentOn, QDate(2026, 12, 21));
    EXPECT_EQ(requests[0].dueOn, QDate(2027, 2, 1));
    EXPECT_EQ(requests[0].note, "до пятницы");
}

// What a record cannot hold, or days out of order, keep the dialog open
// with the reason; what was typed stays.
TEST(LendDialogTest, ARefusalIsSaidInTheDialogWhichStaysOpen)
{
    const QDate today(2026, 12, 18);
    const struct {
        const char* title;
        const char* who;
        QDate lent;
        QDate due;
        QString reason; // empty: lent
    } cases[] = {
        {"Матрица: перезагрузка", "Гена", today, today.addDays(14),
         "Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи."},
        {"", "Гена", today, today.addDays(14), "Поле «Название CD или DVD» не заполнено."},
        {"Матрица", "", today, today.addDays(14), "Поле «Кто взял» не заполнено."},
        {"Матрица", "Гена", QDate(1899, 12, 31), today,
         "Дата в поле «Когда» должна быть между 01.01.1900 и 31.12.9999."},
        {"Матрица", "Гена", today, today.addDays(-1),
         "Срок возврата не может быть раньше дня выдачи (18.12.2026)."},
        {"Матрица", "Гена", today, today, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + std::string(" ") + c.who);
        LendDialog dialog(nullptr, ChoiceOf());
        dialog.show();
        dialog.Title->setText(c.title);
        dialog.Who->setText(c.who);
        dialog.LentOn->setDate(c.lent);
        dialog.DueOn->setDate(c.due);
        dialog.LendButton->click();
        EXPECT_EQ(dialog.isVisible(), !c.reason.isEmpty());
        EXPECT_EQ(dialog.result(), c.reason.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.Refusal->isVisibleTo(&dialog) ? dialog.Refusal->text() : QString(), c.reason);
        EXPECT_EQ(dialog.Title->text(), c.title);
    }
}

// Discs chosen on the shelf: their titles stand in «Название», not typed,
// and each is a request of its own disc.
TEST(LendDialogTest, DiscsChosenBeforehandAreLentTogether)
{
    LendDialog dialog(nullptr, ChoiceOf({Disc(1, "Матрица", "DVD"), Disc(3, "Дюна", "CD")}));
    EXPECT_EQ(dialog.Title->text(), "Матрица, Дюна");
    EXPECT_TRUE(dialog.Title->isReadOnly());
    dialog.Who->setText("Аня");
    const QList<LendRequest> requests = dialog.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].discId, 1);
    EXPECT_EQ(requests[1].discId, 3);
    EXPECT_EQ(requests[1].kind, "CD");
    EXPECT_EQ(requests[1].who, "Аня");
}

class ShelfWindowTest : public LoanBookWindowFixture {
protected:
    QStringList ShelfColumn(int column) const { return ColumnTexts(*window->ShelfTable->filter(), column); }
    // Selects the discs of those titles on «Полка».
    void SelectDiscs(const QStringList& titles)
    {
        window->Views->setCurrentIndex(kShelfTab);
        window->ShelfTable->clearSelection();
        for (const QString& title : titles) {
            const auto row = ShelfColumn(ShelfModel::TitleColumn).indexOf(title);
            ASSERT_GE(row, 0) << "no disc " << title.toStdString();
            window->ShelfTable->selectionModel()->select(
                window->ShelfTable->filter()->index(static_cast<int>(row), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Lends the discs offered (or the title offered) to `who` from today.
    void LendTo(const QString& who)
    {
        lend = [who](const LendChoice& choice) {
            const QDate today = QDate::currentDate();
            QList<LendRequest> requests;
            for (const DiscRow& disc : choice.chosen)
                requests.append({disc.id, disc.title, disc.kind, who, today, today.addDays(14), {}});
            if (choice.chosen.isEmpty())
                requests.append({0, choice.title, choice.kind, who, today, today.addDays(14), {}});
            return std::optional<QList<LendRequest>>(requests);
        };
    }
    static QString Today() { return QDate::currentDate().toString("dd.MM.yyyy"); }
};

// A returned disc is at home on «Полка»; «Выдать…» lends it: the record is
// in database.db as «Записать» writes it, and the window shows it at once.
// A disc out is neither lent again nor removed: the message names who has it.
TEST_F(ShelfWindowTest, AReturnedDiscIsAtHomeAndIsLentFromTheShelf)
{
    LoanBookWindow& w = Open();
    ASSERT_EQ(w.Views->count(), 4);
    EXPECT_EQ(w.Views->tabText(kShelfTab), "Полка");
    Select("Дюна");
    w.ReturnClick();
    w.Views->setCurrentIndex(kShelfTab);
    EXPECT_EQ(ShelfColumn(ShelfModel::WhereColumn), QStringList({"Анна", "дома", "Bob"}));
    EXPECT_EQ(w.Shown->text(), "Показано: 3 из 3");
    EXPECT_FALSE(w.ReturnButton->isVisible());
    EXPECT_TRUE(w.AddDiscButton->isVisible());
    w.HomeOnly->setChecked(true);
    EXPECT_EQ(ShelfColumn(ShelfModel::TitleColumn), QStringList({"Дюна"}));
    EXPECT_EQ(w.Shown->text(), "Показано: 1 из 3");

    SelectDiscs({"Дюна"});
    ASSERT_TRUE(w.LendAction->isEnabled());
    const int changes = catalogueChanges;
    LendTo("Гена");
    w.LendClick();
    ASSERT_EQ(lendOffered.size(), 1);
    ASSERT_EQ(lendOffered[0].chosen.size(), 1);
    EXPECT_EQ(lendOffered[0].chosen[0].title, "Дюна");
    EXPECT_EQ(lendOffered[0].today, QDate::currentDate());
    EXPECT_EQ(lendOffered[0].loanPeriodDays, 14);
    EXPECT_EQ(lendOffered[0].shelf.size(), 3);
    EXPECT_EQ(ReadBytes("database.db"),
              EncodeCp1251("\r\n" + kMatrix + "\r\n" + kSolaris + "\r\nДюна:" + Today() + ":Гена:CD"));
    EXPECT_EQ(catalogueChanges, changes + 1);
    EXPECT_TRUE(OutTitles().contains("Дюна"));
    w.HomeOnly->setChecked(false);
    EXPECT_EQ(ShelfColumn(ShelfModel::WhereColumn), QStringList({"Анна", "Гена", "Bob"}));
    EXPECT_EQ(ShelfColumn(ShelfModel::TimesColumn), QStringList({"1", "2", "1"}));

    const QString outWithGena =
        "message: Диск сейчас у человека «Гена»: выдать его или убрать с полки можно, когда его вернут.";
    SelectDiscs({"Дюна"});
    w.RemoveDiscClick();
    EXPECT_EQ(dialogs.shown.last(), outWithGena);
    w.LendAgainClick();
    EXPECT_EQ(dialogs.shown.last(), outWithGena);
    EXPECT_EQ(lendOffered.size(), 1); // refused before the dialog
    EXPECT_EQ(ShelfColumn(ShelfModel::TitleColumn).size(), 3);
}

// A title typed that the shelf lacks makes a new disc; one out under that
// title and kind is refused after the dialog, naming who has it, and
// nothing is written.
TEST_F(ShelfWindowTest, ATypedTitleIsLentAsANewDiscUnlessItsDiscIsOut)
{
    LoanBookWindow& w = Open();
    w.Views->setCurrentIndex(0);
    lend = [](const LendChoice&) {
        const QDate today = QDate::currentDate();
        return std::optional<QList<LendRequest>>(
            {{0, "Сталкер", "DVD", "Гена", today, today.addDays(7), "в коробке"}});
    };
    w.LendClick();
    ASSERT_EQ(lendOffered.size(), 1);
    EXPECT_TRUE(lendOffered[0].chosen.isEmpty());
    const QByteArray lent = kThreeRecords + EncodeCp1251("\r\nСталкер:" + Today() + ":Гена:DVD");
    EXPECT_EQ(ReadBytes("database.db"), lent);
    const std::optional<LoanRow> loan = [&] {
        Select("Сталкер");
        return w.SelectedLoan();
    }();
    ASSERT_TRUE(loan.has_value());
    EXPECT_EQ(loan->dueOn, QDate::currentDate().addDays(7));
    EXPECT_EQ(loan->note, "в коробке");
    w.Views->setCurrentIndex(kShelfTab);
    EXPECT_TRUE(ShelfColumn(ShelfModel::TitleColumn).contains("Сталкер"));

    lend = [](const LendChoice&) {
        const QDate today = QDate::currentDate();
        return std::optional<QList<LendRequest>>({{0, "Сталкер", "DVD", "Аня", today, today, {}}});
    };
    w.LendClick();
    EXPECT_EQ(
        dialogs.shown.last(),
        "message: Диск сейчас у человека «Гена»: выдать его или убрать с полки можно, когда его вернут.");
    EXPECT_EQ(ReadBytes("database.db"), lent);
}

// Several discs chosen on «Полка» are lent in one go, each a record.
TEST_F(ShelfWindowTest, SeveralDiscsChosenAreLentTogether)
{
    LoanBookWindow& w = Open();
    for (const char* title : {"Дюна", "Matrix"}) {
        Select(title);
        w.ReturnClick();
    }
    SelectDiscs({"Дюна", "Matrix"});
    EXPECT_FALSE(w.LendAgainAction->isEnabled()); // one disc at a time
    EXPECT_FALSE(w.EditDiscAction->isEnabled());
    LendTo("Гена");
    w.LendClick();
    ASSERT_EQ(lendOffered.size(), 1);
    EXPECT_EQ(lendOffered[0].chosen.size(), 2);
    // In the order shown.
    EXPECT_EQ(ReadBytes("database.db"), EncodeCp1251("\r\n" + kSolaris + "\r\nMatrix:" + Today() +
                                                     ":Гена:DVD\r\nДюна:" + Today() + ":Гена:CD"));
    EXPECT_EQ(ShelfColumn(ShelfModel::WhereColumn), QStringList({"Гена", "Гена", "Bob"}));
}

// «Выдать снова» in «История» offers the disc of the loan chosen, and its
// borrower; it shows in «Полка» and «История» alone.
TEST_F(ShelfWindowTest, LendingAgainFromTheHistoryOffersTheDiscAndItsBorrower)
{
    LoanBookWindow& w = Open();
    Select("Дюна");
    w.ReturnClick();
    EXPECT_FALSE(w.LendAgainButton->isVisibleTo(&w));
    EXPECT_TRUE(w.LendButton->isVisibleTo(&w));
    Select("Дюна", 1);
    ASSERT_TRUE(w.LendAgainButton->isVisibleTo(&w));
    ASSERT_TRUE(w.LendAgainAction->isEnabled());
    LendTo("Гена");
    w.LendAgainClick();
    ASSERT_EQ(lendOffered.size(), 1);
    EXPECT_EQ(lendOffered[0].who, "Аня");
    ASSERT_EQ(lendOffered[0].chosen.size(), 1);
    EXPECT_EQ(lendOffered[0].chosen[0].title, "Дюна");
    EXPECT_TRUE(ReadBytes("database.db").endsWith(EncodeCp1251("\r\nДюна:" + Today() + ":Гена:CD")));
    w.Views->setCurrentIndex(kShelfTab);
    // The same disc, lent twice.
    EXPECT_EQ(ShelfColumn(ShelfModel::TimesColumn)[ShelfColumn(ShelfModel::TitleColumn).indexOf("Дюна")],
              "2");
}

// Adding, changing and removing a disc: a refused title is offered again as
// typed; removing asks first and keeps the disc's loans in the history;
// database.db stays as it was.
TEST_F(ShelfWindowTest, DiscsAreAddedChangedAndRemoved)
{
    LoanBookWindow& w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Select("Дюна");
    w.ReturnClick();
    const QByteArray catalogue = ReadBytes("database.db");
    w.Views->setCurrentIndex(kShelfTab);
    discAnswers = {DiscFields{"Плохой:диск", "DVD", ""}, DiscFields{"Хороший диск", "DVD", "коробка"}};
    w.AddDiscClick();
    ASSERT_EQ(discsOffered.size(), 2);
    EXPECT_EQ(discsOffered[1].title, "Плохой:диск");
    EXPECT_EQ(dialogs.shown.last(),
              "message: Поле «Название CD или DVD» не может содержать двоеточие: оно разделяет поля записи.");
    EXPECT_TRUE(ShelfColumn(ShelfModel::TitleColumn).contains("Хороший диск"));

    SelectDiscs({"Хороший диск"});
    discAnswers = {DiscFields{"Отличный диск", "CD", "без коробки"}};
    QTest::keyClick(w.ShelfTable, Qt::Key_F2);
    ASSERT_EQ(discsOffered.size(), 3);
    EXPECT_EQ(discsOffered[2].note, "коробка");
    EXPECT_FALSE(addingOffered[2]);
    const auto row = ShelfColumn(ShelfModel::TitleColumn).indexOf("Отличный диск");
    ASSERT_GE(row, 0);
    EXPECT_EQ(ShelfColumn(ShelfModel::NoteColumn)[row], "без коробки");

    SelectDiscs({"Дюна"});
    dialogs.answers = {false, true};
    w.RemoveDiscClick();
    EXPECT_TRUE(ShelfColumn(ShelfModel::TitleColumn).contains("Дюна"));
    w.RemoveDiscClick();
    EXPECT_EQ(dialogs.shown.last(), "confirm: Убрать «Дюна» с полки? Его выдачи останутся в истории.");
    EXPECT_FALSE(ShelfColumn(ShelfModel::TitleColumn).contains("Дюна"));
    EXPECT_EQ(ReturnedTitles(), QStringList({"Дюна"}));
    EXPECT_EQ(ReadBytes("database.db"), catalogue);
}

// A CSV list of discs comes onto the shelf through the import's preview
// (rows become discs, not records); «Полка» saved as CSV is such a list.
TEST_F(ShelfWindowTest, AListOfDiscsIsImportedOntoTheShelf)
{
    LoanBookWindow& w = Open();
    WriteBytes("discs.csv",
               QStringLiteral("Название,Тип,Заметка\r\nСталкер,dvd,подарок\r\nПлохой:диск,CD,\r\n"
                              "Дюна,CD,вторая копия\r\n")
                   .toUtf8());
    chosenPath = "discs.csv";
    std::optional<ImportPreview> previewed;
    confirmImport = [&](const auto&, const ImportPreview& first) {
        previewed = first;
        return std::optional<ImportPreview>(first);
    };
    w.ImportDiscsClick();
    ASSERT_TRUE(previewed.has_value());
    EXPECT_TRUE(previewed->discs);
    EXPECT_EQ(previewed->takenCount(), 2);
    EXPECT_EQ(ReadBytes("database.db"), kThreeRecords);
    EXPECT_EQ(catalogueChanges, 0);
    w.Views->setCurrentIndex(kShelfTab);
    EXPECT_EQ(ShelfColumn(ShelfModel::TitleColumn),
              QStringList({"Matrix", "Дюна", "Дюна", "Солярис", "Сталкер"}));
    EXPECT_EQ(ShelfColumn(ShelfModel::NoteColumn), QStringList({"", "", "вторая копия", "", "подарок"}));
    EXPECT_EQ(ShelfColumn(ShelfModel::KindColumn).last(), "DVD");
    EXPECT_EQ(ShelfColumn(ShelfModel::WhereColumn).last(), "дома");
}

// Ctrl+4 shows «Полка», Ctrl+N opens «Выдать…» from any view.
TEST_F(ShelfWindowTest, KeysShowTheShelfAndLend)
{
    LoanBookWindow& w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_TRUE(w.LendButton->toolTip().endsWith("(Ctrl+N)"));
    QTest::keyClick(w.Search, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(w.Views->currentIndex(), kShelfTab);
    QTest::keyClick(w.Search, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(lendOffered.size(), 1);
    QTest::keyClick(w.Search, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(w.Search, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(lendOffered.size(), 2);
}

} // namespace
