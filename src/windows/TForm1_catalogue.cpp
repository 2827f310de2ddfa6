// The main window's catalogue commands: store, show, delete and list records,
// refresh the selector, clear the text panel, choose the kind by hovering.
#include "catalogue/catalogue.h"
#include "catalogue/selector.h"
#include "loans/catalogue_hooks.h"
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/freed_memory.h"
#include "windows/TForm1.h"

#include <QCoreApplication>

namespace kodrel {

namespace {

const QString kEmptyCatalogue = QStringLiteral("База данных пуста. Ошибка 400");

bool NamesNoRecord(const QString& selectorText)
{
    return selectorText == kNoRecordChosen || selectorText.isEmpty();
}

// The five lines that show one record, each field cut to what the panel shows.
void AddRecordBlock(TMemo* memo, const QString& line)
{
    const auto shown = [&line](RecordField field, const QString& prefix, const QString& otherwise) {
        const QString value = FieldOf(line, field);
        return prefix + (value.isEmpty() ? otherwise : ShownField(value));
    };
    memo->AddLines({
        shown(RecordField::Title, QStringLiteral("Название: "), QStringLiteral("Нет названия")),
        shown(RecordField::Taken, QStringLiteral("Когда взят: "), QStringLiteral("Дата неизвестна")),
        shown(RecordField::TakenBy, QStringLiteral("Кем взят: "), QStringLiteral("Личность не установлена")),
        shown(RecordField::Kind, QStringLiteral("Тип диска: "), QStringLiteral("Тип диска не указан")),
        QString(99, u'-'),
    });
}

// A load of a catalogue that could not be read leaves an empty selector: the
// panel says why, once while nothing else is added to it.
void ShowIfUnreadable(TMemo* panel, const IoResult& load)
{
    if (!load.ok())
        panel->AddUnlessLast(UnreadableCatalogueText(load));
}

// The part of a selector text that names the record: after its last colon or backslash.
QString NamedPart(const QString& selectorText)
{
    const qsizetype cut = std::max(selectorText.lastIndexOf(u':'), selectorText.lastIndexOf(u'\\'));
    return selectorText.mid(cut + 1);
}

// A line still holds the record a selector item named when its title, as the
// selector shows it, reads as the item's title part (an item is number, colon,
// title; a bare number names its line directly).
bool HoldsNamedRecord(const QString& line, const QString& selectorText)
{
    const qsizetype colon = selectorText.indexOf(u':');
    if (colon < 0)
        return !line.isEmpty();
    return !line.isEmpty() &&
           SelectorCase(ShownField(FieldOf(line, RecordField::Title))) == selectorText.mid(colon + 1);
}

// While the whole catalogue is listed, the panel keeps what it shows and takes
// the listing in one edit at its end, however the listing ends: it is laid
// out and drawn once, not each time messages are handled between two lines.
class PanelUpdate {
public:
    explicit PanelUpdate(TMemo* panel) : panel_(panel) { panel_->BeginUpdate(); }
    ~PanelUpdate() { panel_->EndUpdate(); }
    PanelUpdate(const PanelUpdate&) = delete;
    PanelUpdate& operator=(const PanelUpdate&) = delete;

private:
    TMemo* panel_;
};

} // namespace

void TForm1::Label7Click()
{
    log_.refreshStamp();
    const QString kind = RadioButton2->isChecked() ? QStringLiteral("DVD") : QStringLiteral("CD");
    if (Edit1->text().isEmpty() || Edit3->text().isEmpty() || Edit2->text().isEmpty()) {
        Memo1->Add(QStringLiteral("Одно или несколько полей не заполнены!"));
        return;
    }
    const QString record = JoinRecord(Edit1->text(), Edit3->text(), Edit2->text(), kind);
    const StoreResult stored = StoreRecord(record);
    // A record the user asked to store is never dropped in silence.
    switch (stored.outcome) {
    case StoreOutcome::Stored:
        StampStoredRecord(record);
        break;
    case StoreOutcome::AlreadyStored:
        services_.dialogs.showMessage(QStringLiteral("Данная запись уже существует в базе!"));
        break;
    case StoreOutcome::Unreadable:
        throw Exception((QStringLiteral("Запись не сохранена. ") + UnreadableCatalogueText(stored.failure))
                            .toUtf8()
                            .toStdString());
    case StoreOutcome::Failed:
        stored.failure.throwIfFailed();
        break;
    }
}

void TForm1::Label6Click()
{
    QCoreApplication::processEvents();
    const QString chosen = ComboBox1->text();
    if (!NamesNoRecord(chosen)) {
        const QString& line = CatalogueLines.line(LineNumberOf(chosen));
        if (IsEmptyRecordLine(line))
            Memo1->Add(kEmptyCatalogue);
        else
            AddRecordBlock(Memo1, line);
    }
    QCoreApplication::processEvents();
    log_.refreshStamp();
    const QString now = ComboBox1->text();
    if (!NamesNoRecord(now))
        log_.write(LogEntry::RecordRead(now), LogMode::Append);
}

void TForm1::Label12Click()
{
    log_.refreshStamp();
    const QString chosen = ComboBox1->text();
    if (chosen == kNoRecordChosen) {
        log_.write(LogEntry::RecordMissing(chosen), LogMode::Append);
    } else if (chosen.isEmpty()) {
        services_.dialogs.showMessage(QStringLiteral("Удаление записи ") + chosen +
                                      QStringLiteral(" было отменено!"));
        log_.write(LogEntry::DeletionCancelled(chosen), LogMode::Append);
    } else {
        bool deleted = false;
        if (settings_.DeleteEnabled && !settings_.DeleteLock &&
            services_.dialogs.confirm(QStringLiteral("Вы уверены, что хотите удалить запись ") +
                                          NamedPart(chosen) + QStringLiteral("?"),
                                      true)) {
            const IoResult load = LoadCatalogueWithLoans(CatalogueLines, *ComboBox1);
            ShowIfUnreadable(Memo1, load);
            const int number = LineNumberOf(chosen);
            // Only the record the user confirmed is ever removed: a number that
            // now names another line (the file changed meanwhile) removes
            // nothing, and a catalogue that cannot be read is no empty one.
            if (!load.ok()) {
                services_.dialogs.showMessage(QStringLiteral("Запись не удалена. ") +
                                              UnreadableCatalogueText(load));
            } else if (HoldsNamedRecord(CatalogueLines.line(number), chosen)) {
                const QString line = CatalogueLines.line(number);
                CatalogueLines.setLine(number, QString());
                // Nor is it removed without its backup, made once the new
                // catalogue is written beside the old one: a write that fails
                // is reported as such, a backup that fails with its reason,
                // and either leaves the file as it was.
                LoanResult noted;
                const IoResult rewritten = RewriteCatalogue(CatalogueLines, [&] {
                    noted = NoteRecordDeleting(number, line);
                    return noted.ok();
                });
                // The table and the selector show the catalogue as the file
                // now is: without the record, or with it when the rewrite
                // failed; no stale number can name another record later.
                ShowIfUnreadable(Memo1, LoadCatalogueWithLoans(CatalogueLines, *ComboBox1));
                // A rewrite of a large catalogue and the backups before it
                // leave many megabytes freed behind them.
                ReturnFreedMemorySoon();
                if (!noted.ok()) {
                    services_.dialogs.showMessage(noted.text());
                } else {
                    rewritten.throwIfFailed();
                    deleted = true;
                }
            }
        }
        ComboBox1->setText(QString());
        if (deleted) {
            const QString done = LogEntry::RecordDeleted(chosen);
            log_.write(done, LogMode::Append);
            services_.dialogs.showMessage(done);
        }
        Edit1->clear();
    }
    Memo1->Add(QStringLiteral("Данная запись не существует!"));
}

// Lists the whole catalogue. Window messages are handled before each line, so
// other commands and timers may run meanwhile: the file is read at once into
// a list of this run's own, and the table is taken over at the end only when
// nobody loaded or changed it in between. A newer run of this command takes
// over the panel, and this one then stops.
void TForm1::Label21Click()
{
    const std::uint64_t run = ++catalogueListingRun_;
    QCoreApplication::processEvents();
    if (run != catalogueListingRun_)
        return;
    {
        const PanelUpdate panelUpdate(Memo1);
        Memo1->Clear();

        // The listing ends at the line after the last the table holds.
        QStringList lines;
        if (const IoResult read = ReadCatalogueHead(CatalogueTable::kCapacity + 1, lines); !read.ok()) {
            // The table is loaded as any load of such a file leaves it, and the
            // panel names the cause rather than calling the catalogue empty.
            CatalogueLines.assign(lines);
            Memo1->Add(UnreadableCatalogueText(read));
            return;
        }
        ReconcileLoans();
        const std::uint64_t tableGeneration = CatalogueLines.generation();
        const auto takeOverTable = [&](qsizetype count) {
            if (CatalogueLines.generation() == tableGeneration)
                CatalogueLines.assign(lines.mid(0, count));
        };

        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            QCoreApplication::processEvents();
            if (run != catalogueListingRun_)
                return;
            if (number > CatalogueTable::kCapacity) {
                takeOverTable(CatalogueTable::kCapacity);
                throw ERangeError();
            }
            const QString& line = lines[i];
            if (!IsEmptyRecordLine(line)) {
                AddSelectorItem(*ComboBox1, number, line);
                AddRecordBlock(Memo1, line);
            } else if (i + 1 >= lines.size() || IsEmptyRecordLine(lines[i + 1])) {
                Memo1->Add(kEmptyCatalogue);
            }
        }
        takeOverTable(lines.size());
    }
    // The panel holds the whole catalogue before the entry is written.
    log_.refreshStamp();
    log_.write(LogEntry::CatalogueRead, LogMode::AppendIfPresent);
}

void TForm1::Label17Click()
{
    const QString remembered = ComboBox1->text();
    ShowIfUnreadable(Memo1, LoadCatalogueWithLoans(CatalogueLines, *ComboBox1));
    ComboBox1->setText(remembered);
}

void TForm1::Timer3Timer()
{
    ShowIfUnreadable(Memo1, LoadCatalogueWithLoans(CatalogueLines, *ComboBox1));
    // Highlighted as hovering does, until the mouse leaves it.
    SetFontColor(Label19, kYellow);
    Label4->setVisible(true);
}

void TForm1::Label19Click()
{
    log_.refreshStamp();
    Memo1->Clear();
}

void TForm1::ComboBox1Enter()
{
    SetFontColor(ComboBox1, kYellow);
    RestoreLightsAfterShow();
    Timer4->stop();
}

void TForm1::ComboBox1Exit()
{
    SetFontColor(ComboBox1, kLime);
}

void TForm1::ComboBox1DropDown()
{
    Edit1->clear();
    Timer4->stop();
}

void TForm1::ComboBox1Change()
{
    Edit1->clear();
}

void TForm1::ComboBox1Click()
{
    Timer4->stop();
}

void TForm1::RadioButton1MouseMove()
{
    Label14->SetCaption(QStringLiteral("CD"));
    Label14->setVisible(true);
    RadioButton1->setChecked(true);
}

void TForm1::RadioButton2MouseMove()
{
    Label14->SetCaption(QStringLiteral("DVD"));
    Label14->setVisible(true);
    RadioButton2->setChecked(true);
}

} // namespace kodrel
