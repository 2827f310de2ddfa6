// The tables of the loan book window. Each owns its model and the filter
// over it, selects whole rows one at a time, sorts by a header's click, and
// answers which row is selected in terms of the model's rows, so that nothing
// outside maps through the filter.
#pragma once

#include "windows/loans_model.h"
#include "windows/people_model.h"
#include "windows/shelf_model.h"
#include "windows/table_model.h"

#include <QTableView>
#include <functional>
#include <optional>

namespace kodrel {

class RowsTableView : public QTableView {
public:
    // The view takes `rows` as its own.
    explicit RowsTableView(SearchableTableModel* rows, QWidget* parent = nullptr);

    RowsFilterModel* filter() const { return filter_; }
    // The model's row of the current row, selected or not; -1 when there is none.
    int currentSourceRow() const;
    // The model's row of the row selected; -1 when none is.
    int selectedSourceRow() const;
    // Selects the first row shown whose model row `matches`; false when none does.
    bool selectFirst(const std::function<bool(int sourceRow)>& matches);
    // Runs `change` of the model's rows and keeps the row chosen before
    // (when it is still shown) and the place scrolled to.
    void keepingPlace(const std::function<void()>& change);

protected:
    // A table reached with Tab selects its current row, so the actions act on
    // what the keyboard shows.
    void focusInEvent(QFocusEvent* event) override;

private:
    RowsFilterModel* filter_;
};

class LoansTableView final : public RowsTableView {
public:
    explicit LoansTableView(LoansModel::Shows shows, QWidget* parent = nullptr);

    LoansModel* loans() const { return loans_; }
    std::optional<LoanRow> selectedLoan() const;
    // Selects that loan when it is shown.
    void selectLoan(qint64 loanId);

private:
    LoansTableView(LoansModel* loans, QWidget* parent);

    LoansModel* loans_;
};

class PeopleTableView final : public RowsTableView {
public:
    explicit PeopleTableView(QWidget* parent = nullptr);

    PeopleModel* people() const { return people_; }
    std::optional<PersonRow> selectedPerson() const;
    // Selects that borrower when they are shown.
    void selectPerson(qint64 personId);

private:
    PeopleTableView(PeopleModel* people, QWidget* parent);

    PeopleModel* people_;
};

// «Полка»: several discs may be selected at once, to be lent together.
class ShelfTableView final : public RowsTableView {
public:
    explicit ShelfTableView(QWidget* parent = nullptr);

    ShelfModel* discs() const { return discs_; }
    // The discs selected, in the order shown.
    QList<DiscRow> selectedDiscs() const;
    // The disc of that id, none when the shelf has none.
    const DiscRow* disc(qint64 discId) const;

private:
    ShelfTableView(ShelfModel* discs, QWidget* parent);

    ShelfModel* discs_;
};

} // namespace kodrel
