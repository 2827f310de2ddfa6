/*
 * Turns loan rows into the captions, cell data, sort order and search text of a table. The
 * constructor hands the captions to the base, and the overrides read the loans back through rows()
 * and rowAt(). The same column numbers run through captions, width samples, comparisons and cell
 * data, so a new column needs a place in each of them. Sorting compares the loans' own fields,
 * while rowData makes the texts and colours that are seen.
 */
#include "windows/loans_model.h"

#include "loans/loan_dates.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <limits>

namespace kodrel {

namespace {

// Amber: apart from the lime of the other rows and readable on black.
const QColor kOverdueText(0xff, 0xb0, 0x00);

// A loan out sorts after every return.
qint64 ReturnKey(const LoanRow& loan)
{
    // SortKey of an absent date is the lowest number, which would put loans still out before the
    // returns; the highest number puts them after.
    return loan.returnedAt ? SortKey(loan.returnedAt) : std::numeric_limits<qint64>::max();
}

// The order is that of Column; «Возвращён» is last, so that leaving it out moves no other column.
QStringList Captions(LoansModel::Shows shows)
{
    QStringList captions{QStringLiteral("Название"), QStringLiteral("Тип"),      QStringLiteral("Кто взял"),
                         QStringLiteral("Когда"),    QStringLiteral("Выдан"),    QStringLiteral("Дней"),
                         QStringLiteral("Срок"),     QStringLiteral("Просрочка")};
    if (shows == LoansModel::Shows::Returned)
        captions.append(QStringLiteral("Возвращён"));
    return captions;
}

} // namespace

LoansModel::LoansModel(Shows shows, QObject* parent) : RowTableModel(Captions(shows), parent)
{
    // A widget style needs a QApplication; under another application object, or none, the icon
    // stays null.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        overdueIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

bool LoansModel::IsOverdue(const LoanRow& loan)
{
    // The namespace is needed: a bare IsOverdue here would name this member, which would then call
    // itself without end.
    return kodrel::IsOverdue(loan);
}

bool LoansModel::rowMarked(int row) const
{
    const LoanRow* loan = rowAt(row);
    return loan && IsOverdue(*loan);
}

QString LoansModel::searchedText(int row) const
{
    const LoanRow& loan = rows()[row];
    // The line breaks keep a search from matching across two fields: with title «Брат» and who
    // «Анна», «танна» finds nothing.
    return loan.record.title + u'\n' + loan.record.who + u'\n' + loan.note;
}

bool LoansModel::rowLessThan(int left, int right, int column) const
{
    const LoanRow& a = rows()[left];
    const LoanRow& b = rows()[right];
    switch (static_cast<Column>(column)) {
    case TitleColumn:
        return TextLess(a.record.title, b.record.title);
    case KindColumn:
        return TextLess(a.record.kind, b.record.kind);
    case WhoColumn:
        return TextLess(a.record.who, b.record.who);
    case TakenColumn:
        return TextLess(a.record.taken, b.record.taken);
    case LentColumn:
        return SortKey(a.lentAt) < SortKey(b.lentAt);
    case DaysColumn:
        return SortKey(a.daysOut) < SortKey(b.daysOut);
    case DueColumn:
        return SortKey(a.dueOn) < SortKey(b.dueOn);
    case OverdueColumn:
        return SortKey(a.daysOverdue) < SortKey(b.daysOverdue);
    case ReturnedColumn:
        return ReturnKey(a) < ReturnKey(b);
    }
    // A column outside the enum orders nothing: neither row comes before the other.
    return false;
}

QString LoansModel::widthSample(int column) const
{
    static const QStringList samples{{},
                                     QStringLiteral("DVD"),
                                     QStringLiteral("Анна Петровна"),
                                     QStringLiteral("12 сентября"),
                                     QStringLiteral("00.00.0000"),
                                     QStringLiteral("0000"),
                                     QStringLiteral("00.00.0000"),
                                     QStringLiteral("0000"),
                                     QStringLiteral("00.00.0000")};
    // value() gives an empty string for a column past the list, where an index would be out of
    // range.
    return samples.value(column);
}

QVariant LoansModel::rowData(const LoanRow& loan, int column, int role) const
{
    const bool overdue = IsOverdue(loan);
    switch (role) {
    case Qt::ToolTipRole: {
        QStringList tip;
        if (overdue)
            tip.append(QStringLiteral("Просрочен на %1 дн.").arg(*loan.daysOverdue));
        if (!loan.note.isEmpty())
            tip.append(QStringLiteral("Заметка: ") + loan.note);
        return tip.isEmpty() ? QVariant() : QVariant(tip.join(u'\n'));
    }
    case Qt::DecorationRole:
        return overdue && column == TitleColumn ? QVariant(overdueIcon_) : QVariant();
    case Qt::ForegroundRole:
        return overdue ? QVariant(kOverdueText) : QVariant();
    case Qt::TextAlignmentRole:
        if (column == DaysColumn || column == OverdueColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        break;
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (static_cast<Column>(column)) {
    case TitleColumn:
        return loan.record.title;
    case KindColumn:
        return loan.record.kind;
    case WhoColumn:
        return loan.record.who;
    case TakenColumn:
        return loan.record.taken;
    case LentColumn:
        return LoanDateText(loan.lentAt);
    case DaysColumn:
        // A number stays a number in the variant; an unknown count is an empty text, not a 0 that
        // would read as a real count.
        return loan.daysOut ? QVariant(*loan.daysOut) : QVariant(QString());
    case DueColumn:
        return LoanDayText(loan.dueOn);
    case OverdueColumn:
        return loan.daysOverdue ? QVariant(*loan.daysOverdue) : QVariant(QString());
    case ReturnedColumn:
        return loan.returnedAt ? LoanDateText(loan.returnedAt) : QVariant(kStillOutText);
    }
    return {};
}

} // namespace kodrel
