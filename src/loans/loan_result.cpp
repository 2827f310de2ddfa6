/*
 * Turns the outcome of a loan book operation into the Russian message shown to the user. Control
 * enters at LoanResult::text(), which picks a sentence by the problem code and weaves in `detail`,
 * whose meaning changes with the code: an error text, a version, a day, a name or a whole record
 * line. A refused record is passed on to RecordCheckText, which names the offending field through
 * FieldName. Nothing here keeps state or touches a file, so a message is only as true as the
 * result the caller filled in.
 */
#include "loans/loan_result.h"

#include "loans/loan_schema.h"
#include "loans/loan_settings.h"

namespace kodrel {

namespace {

// The labels are the ones the user sees for the fields, so a message points at the right input.
// The switch has no default, which lets a compiler warn when a new RecordField lacks a label.
QString FieldName(RecordField field)
{
    switch (field) {
    case RecordField::Title:
        return QStringLiteral("Название CD или DVD");
    case RecordField::Taken:
        return QStringLiteral("Когда");
    case RecordField::TakenBy:
        return QStringLiteral("Кто взял");
    case RecordField::Kind:
        return QStringLiteral("Тип диска");
    }
    return {};
}

// Appends the system's own words, when there are any, in parentheses.
QString WithDetail(const QString& text, const QString& detail)
{
    // The detail is joined with + and not put in through arg(), so a percent sign in a system
    // message is never taken for a placeholder. Callers add the closing full stop themselves,
    // after the parenthesis.
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QStringLiteral(")");
}

} // namespace

// Gives an empty string for a record that passed, so callers must test ok() and not show the text
// blindly. `field` matters only to the checks that concern one field; the unknown kind and the
// duplicate ignore it.
QString RecordCheckText(const RecordCheckResult& result)
{
    const QString field = FieldName(result.field);
    switch (result.check) {
    case RecordCheck::Fine:
        return {};
    case RecordCheck::EmptyField:
        return QStringLiteral("Поле «%1» не заполнено.").arg(field);
    case RecordCheck::LineBreak:
        return QStringLiteral("Поле «%1» не может содержать перевод строки.").arg(field);
    case RecordCheck::Colon:
        return QStringLiteral("Поле «%1» не может содержать двоеточие: оно разделяет поля записи.")
            .arg(field);
    case RecordCheck::NotInCodePage:
        return QStringLiteral("В поле «%1» есть символ, который нельзя сохранить в базе.").arg(field);
    case RecordCheck::UnknownKind:
        return QStringLiteral("Тип диска должен быть CD или DVD.");
    case RecordCheck::Duplicate:
        return QStringLiteral("Данная запись уже существует в базе!");
    }
    return {};
}

// An empty text means success, with one exception: RecordRefused takes its words from `check`, so
// a result built without one is a failure with no message.
QString LoanResult::text() const
{
    // The two openings make different statements: the first says the loan book cannot be used at
    // all, the second that this one change was not written. A problem worded with the second must
    // therefore be returned only when the change left nothing behind in the file.
    const QString unavailable = QStringLiteral("Журнал выдачи недоступен: ");
    const QString notWritten = QStringLiteral("Журнал выдачи не изменён: ");
    switch (problem) {
    case LoanProblem::None:
        return {};
    case LoanProblem::DriverMissing:
        return unavailable + QStringLiteral("не установлен драйвер SQLite для Qt (пакет libqt6sql6-sqlite). "
                                            "Установите его и перезапустите программу.");
    case LoanProblem::CannotOpen:
        return unavailable +
               WithDetail(QStringLiteral("файл %1 не удалось открыть или создать").arg(kLoanBookFileName),
                          detail) +
               QStringLiteral(". Проверьте, что папка программы доступна для записи.");
    case LoanProblem::Damaged:
        return unavailable + QStringLiteral("файл %1 повреждён. Переименуйте или удалите его, и программа "
                                            "создаст новый.")
                                 .arg(kLoanBookFileName);
    // The two-argument arg() fills %1 and %2 in one pass, and the next call fills the lowest
    // placeholder left, %3, with the newest schema version this program knows. `detail` must hold
    // the file's own version as text.
    case LoanProblem::NewerVersion:
        return unavailable + QStringLiteral("файл %1 записан более новой версией программы (версия журнала "
                                            "%2, эта программа знает версии до %3). Обновите программу; "
                                            "файл оставлен как есть.")
                                 .arg(kLoanBookFileName, detail)
                                 .arg(kLoanBookSchemaVersion);
    case LoanProblem::ForeignFile:
        return unavailable + QStringLiteral("файл %1 — база данных другой программы, а не журнал выдачи; "
                                            "программа его не трогает. Переименуйте его или перенесите в "
                                            "другую папку, и программа создаст свой журнал.")
                                 .arg(kLoanBookFileName);
    case LoanProblem::NetworkFolder:
        return unavailable + QStringLiteral("папка программы лежит на сетевом диске или в файловой системе "
                                            "FUSE (%1), а журнал ведётся только на дисках этого компьютера: "
                                            "блокировки там ненадёжны, и журнал мог бы потерять записи. "
                                            "Запустите программу в папке на локальном диске.")
                                 .arg(detail);
    case LoanProblem::Busy:
        return notWritten + QStringLiteral("файл %1 занят другой копией программы. Повторите чуть позже.")
                                .arg(kLoanBookFileName);
    case LoanProblem::ReadOnly:
        return notWritten + QStringLiteral("файл %1 защищён от записи. Разрешите запись в него, чтобы вести "
                                           "журнал.")
                                .arg(kLoanBookFileName);
    case LoanProblem::DiskFull:
        return notWritten + QStringLiteral("на диске нет места для файла %1. Освободите место и повторите.")
                                .arg(kLoanBookFileName);
    // The file name is filled into each literal before the pieces are joined, so `detail` is never
    // searched for placeholders. With the detail "disk I/O error" the first sentence ends "с
    // файлом loans.sqlite (disk I/O error)." and the advice follows.
    case LoanProblem::Failed:
        return WithDetail(notWritten + QStringLiteral("ошибка при работе с файлом %1").arg(kLoanBookFileName),
                          detail) +
               QStringLiteral(
                   ". Повторите; если ошибка останется, закройте программу и переименуйте файл %1: "
                   "программа начнёт новый журнал, и в нём можно будет восстановить резервную "
                   "копию («Восстановить…»).")
                   .arg(kLoanBookFileName);
    // Here `detail` opens the message instead of standing in parentheses, so it must be a complete
    // sentence with its own full stop.
    case LoanProblem::CatalogueUnreadable:
        return detail + QStringLiteral(" Журнал выдачи не изменён.");
    case LoanProblem::CatalogueUnchanged:
        return WithDetail(QStringLiteral("База данных не изменена: файл %1 не удалось записать")
                              .arg(kCatalogueFileName),
                          detail) +
               QStringLiteral(". Проверьте права на файл и место на диске.");
    // CatalogueFullText() is placed mid-sentence, after a colon and before the full stop added
    // here.
    case LoanProblem::CatalogueFull:
        return QStringLiteral("Записи не добавлены: ") + CatalogueFullText() +
               QStringLiteral(". Ничего не записано.");
    case LoanProblem::BackupFailed:
        return WithDetail(QStringLiteral("Резервная копия в папке backup не сделана"), detail) +
               QStringLiteral(". Изменение не выполнено: без резервной копии записи не удаляются и не "
                              "переписываются.");
    case LoanProblem::RecordRefused:
        return RecordCheckText(check);
    case LoanProblem::RecordMissing:
        return QStringLiteral("Записи этого диска уже нет в базе: её удалили или изменили. Обновите список.");
    case LoanProblem::NoSuchLoan:
        return QStringLiteral("Такой выдачи нет в журнале. Обновите список.");
    case LoanProblem::NotOut:
        return QStringLiteral("Этот диск уже возвращён.");
    case LoanProblem::NothingToUndo:
        return QStringLiteral("Отменять нечего.");
    case LoanProblem::UndoStepGone:
        return QStringLiteral("Это действие уже нельзя отменить: после него журнал изменён "
                              "(возможно, в другой копии программы). Отмена теперь относится к последнему "
                              "изменению.");
    case LoanProblem::NoSuchBackup:
        return QStringLiteral("Такой резервной копии нет в папке backup.");
    // Promises that both files are as they were, so a restore may report this only when nothing of
    // it remains.
    case LoanProblem::RestoreFailed:
        return WithDetail(QStringLiteral("Резервная копия не восстановлена"), detail) +
               QStringLiteral(". База и журнал выдачи остались как были.");
    case LoanProblem::NothingToImport:
        return QStringLiteral("В файле нет записей, которые можно добавить. Ничего не записано.");
    // `detail` is the whole record line, from which the title and borrower are taken. Both go into
    // one arg() call on purpose: with chained calls, a title such as "Mix %2" would have its own
    // %2 replaced by the borrower's name.
    case LoanProblem::ImportOutdated:
        return QStringLiteral("Импорт не выполнен: запись «%1» (%2) появилась в базе после просмотра файла. "
                              "Ничего не записано; откройте файл снова.")
            .arg(FieldOf(detail, RecordField::Title), FieldOf(detail, RecordField::TakenBy));
    case LoanProblem::NoDueDate:
        return QStringLiteral("Срок возврата не указан.");
    case LoanProblem::DueBeforeLending:
        return QStringLiteral("Срок возврата не может быть раньше дня выдачи (%1).").arg(detail);
    case LoanProblem::DueTooLate:
        return QStringLiteral("Срок возврата не может быть позже 31.12.9999.");
    // The limits come from the settings constants, so the message follows them: 1 and 365 give "от
    // 1 до 365 дней".
    case LoanProblem::LoanPeriodOutOfRange:
        return QStringLiteral("Срок выдачи должен быть от %1 до %2 дней.")
            .arg(kMinLoanPeriodDays)
            .arg(kMaxLoanPeriodDays);
    // These bounds are written out in the sentence, so a change of the accepted hours has to be
    // made here as well.
    case LoanProblem::ReminderHourOutOfRange:
        return QStringLiteral("Час напоминания должен быть от 0 до 23.");
    case LoanProblem::NoSuchPerson:
        return QStringLiteral("Такого человека нет в журнале. Обновите список.");
    case LoanProblem::SamePerson:
        return QStringLiteral("Нельзя объединить человека с самим собой.");
    // The rules for an address are spelled out by hand and must be kept in step with the check
    // that refuses it.
    case LoanProblem::EmailRefused:
        return QStringLiteral("Адрес почты «%1» не похож на адрес: нужен простой адрес вида "
                              "имя@example.org — один знак @, буквы, цифры, точки, «-», «_» и «+», без "
                              "пробелов; имя и домен не начинаются с точки или «-».")
            .arg(detail);
    case LoanProblem::NoSuchDisc:
        return QStringLiteral("Такого диска нет на полке. Обновите список.");
    case LoanProblem::DiscOut:
        return QStringLiteral("Диск сейчас у человека «%1»: выдать его или убрать с полки можно, когда его "
                              "вернут.")
            .arg(detail);
    // `detail` is the label of the date field, ready to show; it does not go through FieldName.
    case LoanProblem::DateOutOfRange:
        return QStringLiteral("Дата в поле «%1» должна быть между 01.01.1900 и 31.12.9999.").arg(detail);
    }
    // Reached only by a value outside the enumeration, since each problem returns from its own
    // case. Leaving out a default keeps the compiler able to point out a new problem without a
    // message.
    return {};
}

} // namespace kodrel
