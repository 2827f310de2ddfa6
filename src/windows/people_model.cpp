/*
 * Shows borrowers as table rows: the captions go to the base, and the overrides read each person
 * through rows(). Column numbers tie the captions, the comparisons and the cell data together, so
 * their order must agree. Texts compare by TextLess, the two counts as plain numbers.
 */
#include "windows/people_model.h"

namespace kodrel {

PeopleModel::PeopleModel(QObject* parent)
    : RowTableModel({QStringLiteral("Кто"), QStringLiteral("На руках"), QStringLiteral("Всего брал"),
                     QStringLiteral("Телефон"), QStringLiteral("Почта"), QStringLiteral("Заметка")},
                    parent)
{
}

QString PeopleModel::searchedText(int row) const
{
    const PersonRow& person = rows()[row];
    // The line breaks keep the end of a name and the start of a phone from reading as one word
    // when searched.
    return person.name + u'\n' + person.phone + u'\n' + person.email + u'\n' + person.note;
}

bool PeopleModel::rowLessThan(int left, int right, int column) const
{
    const PersonRow& a = rows()[left];
    const PersonRow& b = rows()[right];
    switch (static_cast<Column>(column)) {
    case NameColumn:
        return TextLess(a.name, b.name);
    case OutNowColumn:
        // Compared as numbers, 9 comes before 10; as texts it would come after.
        return a.outNow < b.outNow;
    case BorrowedColumn:
        return a.borrowedInAll < b.borrowedInAll;
    case PhoneColumn:
        return TextLess(a.phone, b.phone);
    case EmailColumn:
        return TextLess(a.email, b.email);
    case NoteColumn:
        return TextLess(a.note, b.note);
    }
    return false;
}

QString PeopleModel::widthSample(int column) const
{
    // Only the count columns have a sample; the text columns give an empty one.
    return column == OutNowColumn || column == BorrowedColumn ? QStringLiteral("0000") : QString();
}

QVariant PeopleModel::rowData(const PersonRow& person, int column, int role) const
{
    if (role == Qt::TextAlignmentRole && (column == OutNowColumn || column == BorrowedColumn))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (static_cast<Column>(column)) {
    case NameColumn:
        return person.name;
    case OutNowColumn:
        return person.outNow;
    case BorrowedColumn:
        return person.borrowedInAll;
    case PhoneColumn:
        return person.phone;
    case EmailColumn:
        return person.email;
    case NoteColumn:
        return person.note;
    }
    return {};
}

} // namespace kodrel
