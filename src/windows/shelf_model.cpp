/*
 * Shows discs as table rows, whether at home or lent out. The state comes from DiscRow::out(),
 * which decides the text of «Где», whether the dates are shown and whether the row is marked.
 * WhereText serves the cell, the search and the sort alike, so all three go by the same words.
 * Captions, samples, comparisons and cell data share the column numbers and must keep one order.
 */
#include "windows/shelf_model.h"

#include "loans/loan_dates.h"

namespace kodrel {

namespace {

QString WhereText(const DiscRow& disc)
{
    return disc.out() ? disc.who : kAtHomeText;
}

} // namespace

ShelfModel::ShelfModel(QObject* parent)
    : RowTableModel({QStringLiteral("Название"), QStringLiteral("Тип"), QStringLiteral("Где"),
                     QStringLiteral("С какого числа"), QStringLiteral("Срок"),
                     QStringLiteral("Сколько раз брали"), QStringLiteral("Заметка")},
                    parent)
{
}

bool ShelfModel::rowMarked(int row) const
{
    const DiscRow* disc = rowAt(row);
    // Marked rows are what RowsFilterModel keeps under setMarkedOnly; a null from rowAt counts as
    // unmarked.
    return disc && !disc->out();
}

QString ShelfModel::searchedText(int row) const
{
    const DiscRow& disc = rows()[row];
    return disc.title + u'\n' + WhereText(disc) + u'\n' + disc.note;
}

bool ShelfModel::rowLessThan(int left, int right, int column) const
{
    const DiscRow& a = rows()[left];
    const DiscRow& b = rows()[right];
    switch (static_cast<Column>(column)) {
    case TitleColumn:
        return TextLess(a.title, b.title);
    case KindColumn:
        return TextLess(a.kind, b.kind);
    case WhereColumn:
        // Discs at home sort as the word «дома», so they stand among the borrowers' names: after
        // «Анна», before «Пётр».
        return TextLess(WhereText(a), WhereText(b));
    case SinceColumn:
        // The cell is empty for a disc at home, so its lentAt is left out of the comparison too:
        // such discs tie with one another at the lowest key and come first.
        return SortKey(a.out() ? a.lentAt : std::nullopt) < SortKey(b.out() ? b.lentAt : std::nullopt);
    case DueColumn:
        return SortKey(a.dueOn) < SortKey(b.dueOn);
    case TimesColumn:
        return a.timesLent < b.timesLent;
    case NoteColumn:
        return TextLess(a.note, b.note);
    }
    return false;
}

QString ShelfModel::widthSample(int column) const
{
    static const QStringList samples{{},
                                     QStringLiteral("DVD"),
                                     QStringLiteral("Анна Петровна"),
                                     QStringLiteral("00.00.0000"),
                                     QStringLiteral("00.00.0000"),
                                     QStringLiteral("0000"),
                                     QStringLiteral("коробка треснула")};
    // A column past the list gives an empty sample.
    return samples.value(column);
}

QVariant ShelfModel::rowData(const DiscRow& disc, int column, int role) const
{
    if (role == Qt::TextAlignmentRole && column == TimesColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (static_cast<Column>(column)) {
    case TitleColumn:
        return disc.title;
    case KindColumn:
        return disc.kind;
    case WhereColumn:
        return WhereText(disc);
    case SinceColumn:
        return disc.out() ? LoanDateText(disc.lentAt) : QString();
    case DueColumn:
        return disc.out() ? LoanDayText(disc.dueOn) : QString();
    case TimesColumn:
        return disc.timesLent;
    case NoteColumn:
        return disc.note;
    }
    return {};
}

} // namespace kodrel
