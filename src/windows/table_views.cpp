/*
 * Builds tables over a model and its filter, and translates between the rows shown and the model's
 * rows. An index from the view is one of the filter's, so it passes through mapToSource before a
 * row is read from the model; the typed views then look that number up with rowAt. Finding a row
 * goes the other way: selectFirst walks the shown rows and hands their model rows to a test,
 * usually one that compares ids. Ids, not row numbers, carry the selection across a reload.
 */
#include "windows/table_views.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

namespace kodrel {

namespace {

// Room for the header's bold caption and its sort mark, or for the longest
// text the column commonly holds, whichever is wider.
int ColumnWidth(const QTableView& table, const SearchableTableModel& rows, int column)
{
    QFont bold = table.font();
    bold.setBold(true);
    const QString caption = rows.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int captionWidth = QFontMetrics(bold).horizontalAdvance(caption) + 28;
    // An empty sample measures 0, which leaves 16, so the caption's width plus 28 decides.
    const int sampleWidth = table.fontMetrics().horizontalAdvance(rows.widthSample(column)) + 16;
    return std::max(captionWidth, sampleWidth);
}

} // namespace

RowsTableView::RowsTableView(SearchableTableModel* rows, QWidget* parent)
    : QTableView(parent), filter_(new RowsFilterModel(rows, this))
{
    // As the view's child the model is deleted with it, so callers pass a model made with new and
    // don't delete it.
    rows->setParent(this);
    setModel(filter_);
    setSortingEnabled(true);
    // Comes after setSortingEnabled, which itself sorts by the header's current column; -1 puts
    // the rows back in the model's order.
    sortByColumn(-1, Qt::AscendingOrder); // the loan book's own order until a header is clicked
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    // Every row one line high, so that a hundred thousand rows cost the
    // header nothing per row.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Widths from the texts the columns can hold, never from measuring every
    // row; the first column takes the room the others leave, and each can be
    // dragged.
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < rows->columnCount(); ++column)
        header->resizeSection(column, ColumnWidth(*this, *rows, column));
    // Replaces the width the loop gave column 0, and has to follow the Interactive mode set for
    // all columns.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setHighlightSections(false);
    setWordWrap(false);
    setTabKeyNavigation(false); // Tab goes on to the buttons
}

int RowsTableView::currentSourceRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? filter_->mapToSource(current).row() : -1;
}

int RowsTableView::selectedSourceRow() const
{
    const QModelIndex current = currentIndex();
    // The current row can stay set after its selection is cleared, so both are asked.
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return -1;
    return filter_->mapToSource(current).row();
}

bool RowsTableView::selectFirst(const std::function<bool(int sourceRow)>& matches)
{
    for (int row = 0; row < filter_->rowCount(); ++row) {
        const QModelIndex index = filter_->index(row, 0);
        if (matches(filter_->mapToSource(index).row())) {
            // selectedSourceRow starts from the current index, so the row is made current as well
            // as selected.
            setCurrentIndex(index);
            selectRow(row);
            return true;
        }
    }
    return false;
}

void RowsTableView::keepingPlace(const std::function<void()>& change)
{
    const auto* rows = static_cast<const SearchableTableModel*>(filter_->sourceModel());
    const int chosenRow = selectedSourceRow();
    // The id is taken before the change, since new rows may put another record at the same number.
    const std::optional<qint64> chosen =
        chosenRow >= 0 ? std::optional(rows->rowId(chosenRow)) : std::nullopt;
    const int scrolled = verticalScrollBar()->value();
    change();
    if (chosen)
        selectFirst([rows, chosen](int row) { return rows->rowId(row) == *chosen; });
    // Comes last because making a row current can scroll the table to it.
    verticalScrollBar()->setValue(scrolled);
}

void RowsTableView::focusInEvent(QFocusEvent* event)
{
    // An existing selection is left alone, so several discs chosen on the shelf survive a change
    // of focus.
    if (!selectionModel()->hasSelection() && filter_->rowCount() > 0) {
        const QModelIndex current = currentIndex();
        selectRow(current.isValid() ? current.row() : 0);
    }
    QTableView::focusInEvent(event);
}

LoansTableView::LoansTableView(LoansModel::Shows shows, QWidget* parent)
    : LoansTableView(new LoansModel(shows), parent)
{
}

LoansTableView::LoansTableView(LoansModel* loans, QWidget* parent)
    : RowsTableView(loans, parent), loans_(loans)
{
}

std::optional<LoanRow> LoansTableView::selectedLoan() const
{
    // With nothing selected the row is -1, for which rowAt gives null; the result is a copy, so it
    // outlives a reload of the model.
    const LoanRow* loan = loans_->rowAt(selectedSourceRow());
    return loan ? std::optional<LoanRow>(*loan) : std::nullopt;
}

void LoansTableView::selectLoan(qint64 loanId)
{
    // A loan hidden by the filter is not found, and the selection stays as it was.
    selectFirst([this, loanId](int row) { return loans_->rows()[row].id == loanId; });
}

PeopleTableView::PeopleTableView(QWidget* parent) : PeopleTableView(new PeopleModel, parent) {}

PeopleTableView::PeopleTableView(PeopleModel* people, QWidget* parent)
    : RowsTableView(people, parent), people_(people)
{
}

std::optional<PersonRow> PeopleTableView::selectedPerson() const
{
    const PersonRow* person = people_->rowAt(selectedSourceRow());
    return person ? std::optional<PersonRow>(*person) : std::nullopt;
}

void PeopleTableView::selectPerson(qint64 personId)
{
    selectFirst([this, personId](int row) { return people_->rows()[row].id == personId; });
}

ShelfTableView::ShelfTableView(QWidget* parent) : ShelfTableView(new ShelfModel, parent) {}

ShelfTableView::ShelfTableView(ShelfModel* discs, QWidget* parent)
    : RowsTableView(discs, parent), discs_(discs)
{
    // Overrides the single selection set by the base constructor; selectedSourceRow and
    // keepingPlace still deal with one row only.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QList<DiscRow> ShelfTableView::selectedDiscs() const
{
    QModelIndexList chosen = selectionModel()->selectedRows();
    // Sorted by shown row before mapping, as selectedRows promises no order: rows 7, 2 and 5 are
    // returned as 2, 5 and 7.
    std::sort(chosen.begin(), chosen.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<DiscRow> discs;
    for (const QModelIndex& index : chosen) {
        if (const DiscRow* disc = discs_->rowAt(filter()->mapToSource(index).row()))
            discs.append(*disc);
    }
    return discs;
}

const DiscRow* ShelfTableView::disc(qint64 discId) const
{
    // Searches the model directly, so a disc hidden by the filter is found too. The pointer leads
    // into the model's list and holds only until its rows change.
    const QList<DiscRow>& rows = discs_->rows();
    const auto found =
        std::find_if(rows.cbegin(), rows.cend(), [discId](const DiscRow& row) { return row.id == discId; });
    return found == rows.cend() ? nullptr : &*found;
}

} // namespace kodrel
