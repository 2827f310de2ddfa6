// What the loan book window's tables have in common: a model of rows of one
// kind that the search box and the sorting ask directly, and the filter that
// does both over any such model.
//
// The lists run to a hundred thousand rows, so searching and sorting read
// the rows themselves, never through QVariants: a search compares with each
// row's text folded once (case, and «ё» as «е»), a sort compares the fields.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <optional>

namespace kodrel {

// Alphabetical whatever the case, «ё» with «е»; texts that differ only there
// in a fixed order.
bool TextLess(QStringView left, QStringView right);

// Sort keys of dates, days and counts that may be unknown: unknown before
// every known one.
qint64 SortKey(const std::optional<QDateTime>& date);
qint64 SortKey(const std::optional<QDate>& day);
qint64 SortKey(const std::optional<int>& count);

// A table of rows that RowsFilterModel searches and sorts.
class SearchableTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // What tells the row from the others whatever the order or the filter.
    virtual qint64 rowId(int row) const = 0;

    // Text as the search compares it: case folded, «ё» as «е».
    static QString FoldedForSearch(QStringView text);
    // Whether the searched text of `row` holds `foldedText`, which
    // FoldedForSearch made.
    bool rowHolds(int row, QStringView foldedText) const;
    // Whether row `left` comes before row `right` by `column`.
    virtual bool rowLessThan(int left, int right, int column) const = 0;
    // Whether `row` is one the view's «Только …» box keeps: a loan out past
    // its due date («Только просроченные»), a disc at home («Только дома»).
    virtual bool rowMarked(int /*row*/) const { return false; }
    // The longest text `column` commonly holds, so that its width comes
    // without measuring the rows; empty for the column that takes the room
    // the others leave.
    virtual QString widthSample(int /*column*/) const { return {}; }

protected:
    // The text the search looks in: the row's fields joined by line breaks.
    virtual QString searchedText(int row) const = 0;
    // The rows changed as a whole: their searched texts are made again.
    void forgetSearchedTexts() { searchedTexts_.clear(); }

private:
    // Each row's searched text, folded; made at the first search, and for
    // rows added since at the next one.
    mutable QStringList searchedTexts_;
};

// A SearchableTableModel over a list of `Row`, with its columns' captions.
template <typename Row> class RowTableModel : public SearchableTableModel {
public:
    explicit RowTableModel(QStringList captions, QObject* parent = nullptr)
        : SearchableTableModel(parent), captions_(std::move(captions))
    {
    }

    void setRows(QList<Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        forgetSearchedTexts();
        endResetModel();
    }
    // Adds rows at the end.
    void appendRows(QList<Row> rows)
    {
        if (rows.isEmpty())
            return;
        const auto first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        rows_.append(std::move(rows));
        endInsertRows();
    }
    qint64 rowId(int row) const override { return rows_[row].id; }
    // The row at `row`, none outside the table.
    const Row* rowAt(int row) const { return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr; }
    const QList<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(captions_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Row* row = index.isValid() ? rowAt(index.row()) : nullptr;
        return row && index.column() < captions_.size() ? rowData(*row, index.column(), role) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return captions_.value(section);
    }

protected:
    virtual QVariant rowData(const Row& row, int column, int role) const = 0;

private:
    QStringList captions_;
    QList<Row> rows_;
};

// The search box's filter and the columns' sorting over a SearchableTableModel.
class RowsFilterModel final : public QSortFilterProxyModel {
public:
    explicit RowsFilterModel(SearchableTableModel* rows, QObject* parent = nullptr);
    // Shows the rows holding `text` (blanks around it ignored); all for none.
    void setSearchText(const QString& text);
    QString searchText() const { return searchText_; }
    // Shows only the rows the model marks (with the search).
    void setMarkedOnly(bool markedOnly);
    bool markedOnly() const { return markedOnly_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const SearchableTableModel* rows_;
    QString searchText_;
    QString foldedSearchText_;
    bool markedOnly_ = false;
};

} // namespace kodrel
