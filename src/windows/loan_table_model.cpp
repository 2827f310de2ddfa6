#include "windows/loan_table_model.h"

#include <limits>

namespace kodrel {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Unknown dates and day counts sort before every known one.
constexpr qint64 kUnknownSortKey = std::numeric_limits<qint64>::min();

QVariant DateText(const std::optional<QDateTime>& date)
{
    return date ? date->toString(kDateFormat) : kUnknownDate;
}

qint64 DateKey(const std::optional<QDateTime>& date)
{
    return date ? date->toMSecsSinceEpoch() : kUnknownSortKey;
}

} // namespace

LoanTableModel::LoanTableModel(View view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}

void LoanTableModel::setLoans(QList<LoanRow> rows)
{
    beginResetModel();
    loans_ = std::move(rows);
    endResetModel();
}

void LoanTableModel::setPeople(QList<PersonRow> rows)
{
    beginResetModel();
    people_ = std::move(rows);
    endResetModel();
}

const LoanRow* LoanTableModel::loanAt(int row) const
{
    return view_ != View::People && row >= 0 && row < loans_.size() ? &loans_[row] : nullptr;
}

const PersonRow* LoanTableModel::personAt(int row) const
{
    return view_ == View::People && row >= 0 && row < people_.size() ? &people_[row] : nullptr;
}

int LoanTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(view_ == View::People ? people_.size() : loans_.size());
}

int LoanTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    switch (view_) {
    case View::Out:
        return DaysColumn + 1;
    case View::Returned:
        return ReturnedColumn + 1;
    case View::People:
        return BorrowedColumn + 1;
    }
    return 0;
}

QVariant LoanTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (view_ == View::People)
        return personData(people_[index.row()], index.column(), role);
    return loanData(loans_[index.row()], index.column(), role);
}

QVariant LoanTableModel::loanData(const LoanRow& loan, int column, int role) const
{
    if (role == kSearchRole)
        return loan.record.title + u'\n' + loan.record.who + u'\n' + loan.note;
    if (role == Qt::ToolTipRole)
        return loan.note.isEmpty() ? QVariant() : QVariant(QStringLiteral("Заметка: ") + loan.note);
    if (role == Qt::TextAlignmentRole && column == DaysColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const bool display = role == Qt::DisplayRole;
    if (!display && role != kSortRole)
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
        return display ? DateText(loan.lentAt) : QVariant(DateKey(loan.lentAt));
    case DaysColumn:
        if (display)
            return loan.daysOut ? QVariant(*loan.daysOut) : QVariant(QString());
        return loan.daysOut ? qint64{*loan.daysOut} : kUnknownSortKey;
    case ReturnedColumn: // a loan out sorts after every return
        if (display)
            return loan.returnedAt ? DateText(loan.returnedAt) : QVariant(kStillOut);
        return loan.returnedAt ? DateKey(loan.returnedAt) : std::numeric_limits<qint64>::max();
    }
    return {};
}

QVariant LoanTableModel::personData(const PersonRow& person, int column, int role) const
{
    if (role == kSearchRole)
        return person.name;
    if (role == Qt::TextAlignmentRole && column != NameColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != kSortRole)
        return {};
    switch (static_cast<PeopleColumn>(column)) {
    case NameColumn:
        return person.name;
    case OutNowColumn:
        return person.outNow;
    case BorrowedColumn:
        return person.borrowedInAll;
    }
    return {};
}

QVariant LoanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (view_ == View::People) {
        static const QStringList people{QStringLiteral("Кто"), QStringLiteral("На руках"),
                                        QStringLiteral("Всего брал")};
        return people.value(section);
    }
    static const QStringList loans{QStringLiteral("Название"), QStringLiteral("Тип"),
                                   QStringLiteral("Кто взял"), QStringLiteral("Когда"),
                                   QStringLiteral("Выдан"),    QStringLiteral("Дней"),
                                   QStringLiteral("Возвращён")};
    return loans.value(section);
}

LoanFilterModel::LoanFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(LoanTableModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
    setFilterRole(LoanTableModel::kSearchRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void LoanFilterModel::setSearchText(const QString& text)
{
    setFilterFixedString(text.trimmed());
}

} // namespace kodrel
