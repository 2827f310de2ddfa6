/*
 * Holds loans or borrowers as a flat read-only table, and filters and sorts that table through a
 * proxy. The view fixed at construction decides which row list is shown, which columns exist and
 * how a column number is read. Replacing the rows resets the model, while appending keeps the rows
 * already there. The proxy asks the table about source rows directly, for overdue state, text
 * matches and order, instead of going through the displayed values. Search texts are built on the
 * first search that needs them and then kept, one per row, so they must stay in step with the
 * rows.
 */
#include "windows/loan_table_model.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <algorithm>
#include <limits>

namespace kodrel {

namespace {

// Unknown dates and day counts sort before every known one.
constexpr qint64 kUnknownSortKey = std::numeric_limits<qint64>::min();

// Amber: apart from the lime of the other rows and readable on black.
const QColor kOverdueText(0xff, 0xb0, 0x00);

// Milliseconds since the epoch, so two dates compare as instants whatever time zone each is held
// in.
qint64 DateKey(const std::optional<QDateTime>& date)
{
    return date ? date->toMSecsSinceEpoch() : kUnknownSortKey;
}

// Julian day numbers are on another scale than DateKey's milliseconds, so compare these keys only
// with each other.
qint64 DayKey(const std::optional<QDate>& day)
{
    return day ? day->toJulianDay() : kUnknownSortKey;
}

qint64 CountKey(const std::optional<int>& count)
{
    return count ? qint64{*count} : kUnknownSortKey;
}

// Folds one UTF-16 unit to one unit, so CompareTexts can walk both strings by the same index
// without allocating folded copies.
char16_t FoldedCharacter(QChar character)
{
    const QChar folded = character.toCaseFolded();
    return folded == u'ё' ? u'е' : folded.unicode();
}

// Alphabetical whatever the case, «ё» with «е»; texts that differ only there
// in a fixed order.
int CompareTexts(QStringView left, QStringView right)
{
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = FoldedCharacter(left[i]);
        const char16_t b = FoldedCharacter(right[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // All shared characters are equal here, so the shorter text comes first: «Чужой» before «Чужой
    // 2».
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    // Only texts equal after folding get here. The exact comparison by code unit orders them:
    // «Елка» (Е is U+0415) comes before «ёлка» (ё is U+0451). Zero is left for identical texts
    // alone.
    return left.compare(right);
}

template <typename T> bool Less(const T& left, const T& right)
{
    return left < right;
}

// For two QStrings overload resolution prefers this function to the template, so text columns get
// the alphabetical order and not QString's own operator<.
bool Less(const QString& left, const QString& right)
{
    return CompareTexts(left, right) < 0;
}

} // namespace

LoanTableModel::LoanTableModel(View view, QObject* parent) : QAbstractTableModel(parent), view_(view)
{
    // QApplication::style() needs a widgets application. Under a plain QCoreApplication, or none,
    // the icon stays null and the rest of the model still works.
    if (view_ != View::People && qobject_cast<QApplication*>(QCoreApplication::instance()))
        overdueIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

void LoanTableModel::setLoans(QList<LoanRow> rows)
{
    beginResetModel();
    loans_ = std::move(rows);
    // Cleared before endResetModel, because a proxy filters again on that signal and would
    // otherwise match the new rows against the old rows' texts.
    searchTexts_.clear();
    endResetModel();
}

// Adds rows at the end without a reset, so selection and scrolling in an attached view can
// survive. The search texts are kept, since existing rows do not move; rowHolds fills in the
// missing ones.
void LoanTableModel::appendLoans(QList<LoanRow> rows)
{
    // An empty range would give beginInsertRows a last row before its first, which Qt does not
    // allow.
    if (rows.isEmpty())
        return;
    const auto first = static_cast<int>(loans_.size());
    // The last row is inclusive: 500 rows added to 2000 are announced as 2000 to 2499.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    loans_.append(std::move(rows));
    endInsertRows();
}

void LoanTableModel::setPeople(QList<PersonRow> rows)
{
    beginResetModel();
    people_ = std::move(rows);
    searchTexts_.clear();
    endResetModel();
}

// The searched text and the rows' texts must both pass through here, or «Ёлка» typed in the box
// would not find «елка».
QString LoanTableModel::FoldedForSearch(QStringView text)
{
    QString folded = text.toString().toCaseFolded();
    folded.replace(u'ё', u'е');
    return folded;
}

// `foldedText` must already be folded by FoldedForSearch. The cache is filled inside this const
// method, and its index is the source row; that holds as long as only the list belonging to the
// view is filled.
bool LoanTableModel::rowHolds(int row, QStringView foldedText) const
{
    // Rows added since the last search get their text now.
    const int rows = rowCount();
    if (searchTexts_.size() < rows) {
        searchTexts_.reserve(rows);
        // Both loops start at the number of texts already cached, so after an append only the new
        // rows are folded. The line breaks between fields keep a one-line search from matching the
        // end of one field joined to the start of the next.
        for (auto i = searchTexts_.size(); i < people_.size(); ++i)
            searchTexts_.append(FoldedForSearch(people_[i].name + u'\n' + people_[i].phone + u'\n' +
                                                people_[i].email + u'\n' + people_[i].note));
        for (auto i = searchTexts_.size(); i < loans_.size(); ++i) {
            const LoanRow& loan = loans_[i];
            searchTexts_.append(
                FoldedForSearch(loan.record.title + u'\n' + loan.record.who + u'\n' + loan.note));
        }
    }
    return row >= 0 && row < searchTexts_.size() && searchTexts_[row].contains(foldedText);
}

// Takes source rows and does not check their range. The same column number means different things
// for people and for loans, hence the two switches.
bool LoanTableModel::rowLessThan(int left, int right, int column) const
{
    if (view_ == View::People) {
        const PersonRow& a = people_[left];
        const PersonRow& b = people_[right];
        switch (static_cast<PeopleColumn>(column)) {
        case NameColumn:
            return Less(a.name, b.name);
        case OutNowColumn:
            return Less(a.outNow, b.outNow);
        case BorrowedColumn:
            return Less(a.borrowedInAll, b.borrowedInAll);
        case PhoneColumn:
            return Less(a.phone, b.phone);
        case EmailColumn:
            return Less(a.email, b.email);
        case PersonNoteColumn:
            return Less(a.note, b.note);
        }
        return false;
    }
    const LoanRow& a = loans_[left];
    const LoanRow& b = loans_[right];
    // A loan out sorts after every return.
    const auto returnKey = [](const LoanRow& loan) {
        // The opposite end from kUnknownSortKey: in ascending order loans still out come last, in
        // descending order first.
        return loan.returnedAt ? DateKey(loan.returnedAt) : std::numeric_limits<qint64>::max();
    };
    switch (static_cast<Column>(column)) {
    case TitleColumn:
        return Less(a.record.title, b.record.title);
    case KindColumn:
        return Less(a.record.kind, b.record.kind);
    case WhoColumn:
        return Less(a.record.who, b.record.who);
    case TakenColumn:
        return Less(a.record.taken, b.record.taken);
    case LentColumn:
        return Less(DateKey(a.lentAt), DateKey(b.lentAt));
    case DaysColumn:
        return Less(CountKey(a.daysOut), CountKey(b.daysOut));
    case DueColumn:
        return Less(DayKey(a.dueOn), DayKey(b.dueOn));
    case OverdueColumn:
        return Less(CountKey(a.daysOverdue), CountKey(b.daysOverdue));
    case ReturnedColumn:
        return Less(returnKey(a), returnKey(b));
    }
    return false;
}

// Null for a row out of range and for the people view. The pointer leads into the model's own
// list, so do not keep it across setLoans or appendLoans.
const LoanRow* LoanTableModel::loanAt(int row) const
{
    return view_ != View::People && row >= 0 && row < loans_.size() ? &loans_[row] : nullptr;
}

const PersonRow* LoanTableModel::personAt(int row) const
{
    return view_ == View::People && row >= 0 && row < people_.size() ? &people_[row] : nullptr;
}

// A returned loan is never overdue, even if it carries a day count; zero or unknown days do not
// count either. True therefore implies that daysOverdue holds a value, which loanData's tooltip
// relies on.
bool LoanTableModel::IsOverdue(const LoanRow& loan)
{
    return !loan.returnedAt && loan.daysOverdue.value_or(0) > 0;
}

bool LoanTableModel::rowOverdue(int row) const
{
    const LoanRow* loan = loanAt(row);
    return loan && IsOverdue(*loan);
}

int LoanTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so every valid parent reports zero.
    if (parent.isValid())
        return 0;
    return static_cast<int>(view_ == View::People ? people_.size() : loans_.size());
}

int LoanTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Each view shows the columns from the first up to its last one, so the order of the enum
    // values decides what a view includes. A column inserted in the middle appears in both loan
    // views.
    switch (view_) {
    case View::Out:
        return OverdueColumn + 1;
    case View::Returned:
        return ReturnedColumn + 1;
    case View::People:
        return PersonNoteColumn + 1;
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
    const bool overdue = IsOverdue(loan);
    switch (role) {
    case Qt::ToolTipRole: {
        QStringList tip;
        if (overdue)
            tip.append(QStringLiteral("Просрочен на %1 дн.").arg(*loan.daysOverdue));
        if (!loan.note.isEmpty())
            tip.append(QStringLiteral("Заметка: ") + loan.note);
        // An invalid value, unlike an empty string, tells the view there is no tooltip.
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
        // A known count goes out as a number and an unknown one as empty text, so the cell is
        // blank and does not show 0.
        return loan.daysOut ? QVariant(*loan.daysOut) : QVariant(QString());
    case DueColumn:
        return loan.dueOn ? loan.dueOn->toString(kLoanDateFormat) : QString();
    case OverdueColumn:
        return loan.daysOverdue ? QVariant(*loan.daysOverdue) : QVariant(QString());
    case ReturnedColumn:
        return loan.returnedAt ? LoanDateText(loan.returnedAt) : QVariant(kStillOutText);
    }
    return {};
}

QVariant LoanTableModel::personData(const PersonRow& person, int column, int role) const
{
    if (role == Qt::TextAlignmentRole && (column == OutNowColumn || column == BorrowedColumn))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (static_cast<PeopleColumn>(column)) {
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
    case PersonNoteColumn:
        return person.note;
    }
    return {};
}

QVariant LoanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class supplies the row numbers of the vertical header and its answers for other
    // roles.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (view_ == View::People) {
        // Looked up by position, so the order must match PeopleColumn, as the list below must
        // match Column. value() gives an empty string for a section past the end.
        static const QStringList people{QStringLiteral("Кто"),        QStringLiteral("На руках"),
                                        QStringLiteral("Всего брал"), QStringLiteral("Телефон"),
                                        QStringLiteral("Почта"),      QStringLiteral("Заметка")};
        return people.value(section);
    }
    static const QStringList loans{
        QStringLiteral("Название"), QStringLiteral("Тип"),       QStringLiteral("Кто взял"),
        QStringLiteral("Когда"),    QStringLiteral("Выдан"),     QStringLiteral("Дней"),
        QStringLiteral("Срок"),     QStringLiteral("Просрочка"), QStringLiteral("Возвращён")};
    return loans.value(section);
}

LoanFilterModel::LoanFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void LoanFilterModel::setSearchText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Typing only spaces around the same text changes nothing, so the rows are not filtered and
    // sorted again.
    if (trimmed == searchText_)
        return;
    searchText_ = trimmed;
    // Folded once here and not for each row in filterAcceptsRow.
    foldedSearchText_ = LoanTableModel::FoldedForSearch(trimmed);
    // One new layout, not a removal or insertion for every stretch of rows
    // that comes or goes: a view takes that in one step however many rows
    // change.
    invalidate();
}

void LoanFilterModel::setOverdueOnly(bool overdueOnly)
{
    if (overdueOnly == overdueOnly_)
        return;
    overdueOnly_ = overdueOnly;
    invalidate();
}

const LoanTableModel* LoanFilterModel::loans() const
{
    // The cast is unchecked: the source model must be a LoanTableModel, set before any filtering
    // or sorting.
    return static_cast<const LoanTableModel*>(sourceModel());
}

bool LoanFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // Checked first, so a row that is not overdue is dropped without a text search. Over a people
    // model this condition would hide every row, as rowOverdue is false there.
    if (overdueOnly_ && !loans()->rowOverdue(sourceRow))
        return false;
    return foldedSearchText_.isEmpty() || loans()->rowHolds(sourceRow, foldedSearchText_);
}

bool LoanFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Both indexes belong to the source model. Comparing the stored values keeps dates in order of
    // time, which their displayed text need not follow.
    return loans()->rowLessThan(left.row(), right.row(), left.column());
}

} // namespace kodrel
