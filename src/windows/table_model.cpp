/*
 * Holds the text comparison, the sort keys and the search that the table models share, and the
 * proxy that filters and sorts them. A changed search text or marked-only switch invalidates the
 * proxy, which then asks filterAcceptsRow about the source rows; that goes on to rowMarked and
 * rowHolds. Sorting goes through lessThan to the model's own rowLessThan.
 */
#include "windows/table_model.h"

#include <algorithm>
#include <limits>

namespace kodrel {

namespace {

char16_t FoldedCharacter(QChar character)
{
    const QChar folded = character.toCaseFolded();
    return folded == u'ё' ? u'е' : folded.unicode();
}

} // namespace

// Folds character by character, so no folded copies of the texts are made for a comparison.
bool TextLess(QStringView left, QStringView right)
{
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = FoldedCharacter(left[i]);
        const char16_t b = FoldedCharacter(right[i]);
        if (a != b)
            return a < b;
    }
    if (left.size() != right.size())
        return left.size() < right.size();
    // Texts equal once folded still get a fixed order by their raw characters: «Ёж» (Ё is U+0401)
    // comes before «еж» (е is U+0435). Only identical texts tie.
    return left.compare(right) < 0;
}

// Each overload counts in its own unit (milliseconds, days, a plain count), so only keys from the
// same one may be compared. An absent value gets the lowest number and sorts first.
qint64 SortKey(const std::optional<QDateTime>& date)
{
    return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

qint64 SortKey(const std::optional<QDate>& day)
{
    return day ? day->toJulianDay() : std::numeric_limits<qint64>::min();
}

qint64 SortKey(const std::optional<int>& count)
{
    return count ? qint64{*count} : std::numeric_limits<qint64>::min();
}

QString SearchableTableModel::FoldedForSearch(QStringView text)
{
    QString folded = text.toString().toCaseFolded();
    folded.replace(u'ё', u'е');
    return folded;
}

bool SearchableTableModel::rowHolds(int row, QStringView foldedText) const
{
    const int rows = rowCount();
    // Folds only the rows not yet in the list: with 100 texts kept and 150 rows, rows 100 to 149.
    // Texts already kept are not made again here, so they must be dropped when their rows change.
    if (searchedTexts_.size() < rows) {
        searchedTexts_.reserve(rows);
        for (auto i = static_cast<int>(searchedTexts_.size()); i < rows; ++i)
            searchedTexts_.append(FoldedForSearch(searchedText(i)));
    }
    return row >= 0 && row < searchedTexts_.size() && searchedTexts_[row].contains(foldedText);
}

RowsFilterModel::RowsFilterModel(SearchableTableModel* rows, QObject* parent)
    : QSortFilterProxyModel(parent), rows_(rows)
{
    setSourceModel(rows);
}

void RowsFilterModel::setSearchText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == searchText_)
        return;
    searchText_ = trimmed;
    foldedSearchText_ = SearchableTableModel::FoldedForSearch(trimmed);
    // One new layout, not a removal or insertion for every stretch of rows
    // that comes or goes: a view takes that in one step however many rows
    // change.
    invalidate();
}

void RowsFilterModel::setMarkedOnly(bool markedOnly)
{
    if (markedOnly == markedOnly_)
        return;
    markedOnly_ = markedOnly;
    invalidate();
}

bool RowsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (markedOnly_ && !rows_->rowMarked(sourceRow))
        return false;
    return foldedSearchText_.isEmpty() || rows_->rowHolds(sourceRow, foldedSearchText_);
}

bool RowsFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The proxy passes indexes of the source model, so their rows need no mapping.
    return rows_->rowLessThan(left.row(), right.row(), left.column());
}

} // namespace kodrel
