// A loan book window on scripted dialogs and a recording mail over
// database.db and loans.sqlite in a temporary folder.
#pragma once

#include "main_window_fixture.h"
#include "windows/loan_book_window.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>

namespace kodrel::test {

// Opens a real loan book window whose every prompt is a lambda that notes what it was offered and
// returns an answer prepared by the test. SetUp prepares the folder and the error box, Open writes
// the catalogue and builds the window, and TearDown takes these apart in reverse. A test fills the
// answers, calls an action on the window and then reads the recorded offers, the counters and the
// files. ColumnTexts and the selecting helpers work on the rows as the view shows them, and
// ModelChecks turns Qt's own model checks into test failures.
inline const QString kDune = QStringLiteral("Дюна:1 мая:Аня:CD");
inline const QString kMatrix = QStringLiteral("Matrix:2 мая:Анна:DVD");
inline const QString kSolaris = QStringLiteral("Солярис:3 мая:Bob:DVD");
// The text starts with a line break, so its first line is empty and the records begin on the
// second. It is built from the three constants above, which must stay defined before it.
inline const QByteArray kThreeRecords = EncodeCp1251("\r\n" + kDune + "\r\n" + kMatrix + "\r\n" + kSolaris);

// Every row's text of one column, in the order shown.
inline QStringList ColumnTexts(const QAbstractItemModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, column).data().toString());
    return texts;
}

// Qt's checks of a model (its counts, indexes, parents and the signals of
// each change), run on the model at once and after every change while this
// lives; each broken rule fails the test.
class ModelChecks {
public:
    explicit ModelChecks(QAbstractItemModel* model)
    {
        // The handler is installed before the tester is made, because the tester checks the model
        // as soon as it is constructed and those reports have to be caught too.
        previous_ = qInstallMessageHandler(&ModelChecks::Report);
        // In this mode a broken rule is logged as a warning and the program goes on, so Report can
        // turn it into a failure of the running test.
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelChecks()
    {
        // The tester goes first, while its reports can still reach Report; only then is the
        // earlier handler put back.
        tester_.reset();
        qInstallMessageHandler(previous_);
    }
    // A copy would restore the message handler a second time, perhaps while the other one is still
    // in use.
    ModelChecks(const ModelChecks&) = delete;
    ModelChecks& operator=(const ModelChecks&) = delete;

private:
    // Static, because Qt takes a plain function pointer as handler. Only messages of the model
    // tester's category count; others are dropped while this handler is installed and are not
    // passed on to previous_.
    static void Report(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && context.category && QLatin1StringView(context.category) == "qt.modeltest")
            ADD_FAILURE() << message.toStdString();
    }

    QtMessageHandler previous_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

// Each Open replaces the window but keeps the lists, counters and loans.sqlite of the test, so a
// test that opens several times clears what it compares. The prompts capture `this` and read the
// members when they are called, so answers may be set after Open as well, as long as it is before
// the click.
class LoanBookWindowFixture : public InTempDir {
protected:
    struct PathAsked {
        QString title;
        QString suggestedName;
        bool forSaving = false;
    };

    void SetUp() override
    {
        // The base comes first, as it provides the temporary folder that all relative file names
        // rely on.
        InTempDir::SetUp();
        SetStandardErrorBox(
            [this](const std::string& text) { dialogs.showError(QString::fromStdString(text)); });
    }
    void TearDown() override
    {
        // The window goes before anything it works with: it was given the dialogs, the mail and
        // lambdas that capture this fixture, and its files lie in the folder.
        window.reset();
        // The error box set in SetUp captures `this` and must not outlive the fixture.
        SetStandardErrorBox(nullptr);
        InTempDir::TearDown();
    }

    // Returns a reference that is valid until the next Open or TearDown. loans.sqlite is not
    // touched here, so a second Open in one test finds the loan book as the first window left it.
    LoanBookWindow& Open(const QByteArray& catalogue = kThreeRecords)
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
                // Picks the first backup offered, and cancels if there is none to pick.
                return backups.isEmpty() ? std::nullopt : std::optional<int>(0);
            },
            .extendLoan =
                [this](QWidget*, const LoanRow& loan, int loanPeriodDays) {
                    extendOffered.append(loan);
                    periodsOffered.append(loanPeriodDays);
                    return Take(dueDates);
                },
            .askEmail =
                [this](QWidget*, const QString& person) {
                    emailAskedFor.append(person);
                    return Take(emails);
                },
            .editSettings =
                [this](QWidget*, const LoanSettings& settings) {
                    settingsOffered.append(settings);
                    return Take(settingsAnswers);
                },
            .editContacts =
                [this](QWidget*, const PersonRow& person) {
                    contactsOffered.append(person);
                    return Take(contactsAnswers);
                },
            .chooseMergeTarget =
                [this](QWidget*, const PersonRow& person, const QList<PersonRow>& others) {
                    // Unlike the queued answers, this one is a function, so a test can look at the
                    // people offered before it chooses.
                    return chooseMergeTarget(person, others);
                },
            .choosePath =
                [this](QWidget*, const QString& title, const QString& suggestedName, const QString&,
                       bool forSaving) {
                    // The title, the suggested name and the direction are kept; the dialog's
                    // remaining text argument is not recorded.
                    pathsAsked.append({title, suggestedName, forSaving});
                    // The path is not used up: every later question gets the same one until the
                    // test changes it.
                    return chosenPath;
                },
            .print = [this](QWidget*, QTextDocument& document) { print(document); },
            .confirmImport = [this](QWidget*, const std::function<ImportPreview(CsvEncoding)>& previewIn,
                                    const ImportPreview& first) { return confirmImport(previewIn, first); },
            .lend =
                [this](QWidget*, const LendChoice& choice) {
                    lendOffered.append(choice);
                    return lend(choice);
                },
            .editDisc =
                [this](QWidget*, const DiscFields& disc, bool adding) {
                    discsOffered.append(disc);
                    addingOffered.append(adding);
                    return Take(discAnswers);
                },
        };
        window = std::make_unique<LoanBookWindow>(
            dialogs, mail, [this] { ++catalogueChanges; }, prompts);
        // Set before the window opens, so that a change reported while it opens is counted too.
        window->SetSettingsChanged([this] { ++settingsChanges; });
        window->Open();
        return *window;
    }
    // Answers are used up from the front. With {a, nullopt} the first call gives a, the second a
    // scripted cancel, and any further call cancels as well, so a prompt asked too often ends
    // instead of waiting.
    template <typename T> static std::optional<T> Take(QList<std::optional<T>>& answers)
    {
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    // Selects the loan of that title in the view shown.
    void Select(const QString& title, int tab = 0)
    {
        // The tab comes first, since CurrentTable gives the table of the view shown. The title
        // column is the loans' one, so this serves the views that list loans.
        window->Views->setCurrentIndex(tab);
        QTableView* table = window->CurrentTable();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, LoansModel::TitleColumn);
            if (index.data().toString() == title) {
                table->setCurrentIndex(index);
                return;
            }
        }
        // Leaves only this helper; the test that called it goes on with the selection unchanged.
        FAIL() << "no row " << title.toStdString();
    }
    QStringList OutTitles() const
    {
        return ColumnTexts(*window->OutTable->filter(), LoansModel::TitleColumn);
    }
    QStringList ReturnedTitles() const
    {
        return ColumnTexts(*window->ReturnedTable->filter(), LoansModel::TitleColumn);
    }

    // Selects the borrower of that name in «Люди».
    void SelectPerson(const QString& name)
    {
        window->Views->setCurrentIndex(2);
        const QAbstractItemModel& people = *window->PeopleTable->filter();
        // The row is looked up among the filtered and sorted rows, the same ones selectRow counts.
        // A name that is not shown gives -1, which the check below catches.
        const int row = static_cast<int>(ColumnTexts(people, PeopleModel::NameColumn).indexOf(name));
        ASSERT_GE(row, 0) << "no borrower " << name.toStdString();
        window->PeopleTable->selectRow(row);
    }

    // The dialogs and the mail are declared before the window that is built on them, so they are
    // destroyed after it.
    ScriptedDialogs dialogs;
    RecordingMail mail;
    std::unique_ptr<LoanBookWindow> window;
    int catalogueChanges = 0;
    int settingsChanges = 0;

    // What the prompts were offered and answer, in turn; none left: cancelled.
    QList<std::optional<LoanRecord>> records;
    QList<LoanRecord> recordsOffered;
    QList<std::optional<QString>> notes;
    QStringList notesOffered;
    QList<BackupSet> backupsOffered;
    QList<std::optional<QDate>> dueDates;
    QList<LoanRow> extendOffered;
    QList<int> periodsOffered;
    QList<std::optional<QString>> emails;
    QStringList emailAskedFor;
    QList<std::optional<LoanSettings>> settingsAnswers;
    QList<LoanSettings> settingsOffered;

    QList<std::optional<PersonRow>> contactsAnswers;
    QList<PersonRow> contactsOffered;
    // Until a test sets its own, no one is chosen and the merge counts as cancelled.
    std::function<std::optional<int>(const PersonRow&, const QList<PersonRow>&)> chooseMergeTarget =
        [](const PersonRow&, const QList<PersonRow>&) { return std::optional<int>(); };
    QString chosenPath; // empty: the file dialog is cancelled
    QList<PathAsked> pathsAsked;
    // Does nothing by default, so a test that prints must set its own to see the document.
    std::function<void(QTextDocument&)> print = [](QTextDocument&) {};
    std::function<std::optional<ImportPreview>(const std::function<ImportPreview(CsvEncoding)>&,
                                               const ImportPreview&)>
        confirmImport = [](const auto&, const ImportPreview&) { return std::optional<ImportPreview>(); };

    QList<LendChoice> lendOffered;
    // An empty optional is a cancelled dialog, which differs from a list without requests.
    std::function<std::optional<QList<LendRequest>>(const LendChoice&)> lend = [](const LendChoice&) {
        return std::optional<QList<LendRequest>>();
    };
    QList<std::optional<DiscFields>> discAnswers;
    QList<DiscFields> discsOffered;
    QList<bool> addingOffered;
};

} // namespace kodrel::test
