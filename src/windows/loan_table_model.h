// The loan book's lists as tables for the loan book window: the loans out,
// the returned loans and the borrowers, each sortable by every column (numbers
// and dates by their values) and filtered by the search box. A loan out past
// its due date stands out by a warning icon on its title, an amber text and a
// tip that says by how many days.
//
// The lists run to a hundred thousand loans, so searching and sorting read
// the rows themselves, never through QVariants: a search compares with each
// row's text folded once (case, and «ё» as «е»), a sort compares the fields.
#pragma once

#include "loans/loan_book.h"
#include "loans/loan_export.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>

namespace kodrel {

class LoanTableModel final : public QAbstractTableModel {
public:
    enum class View {
        Out,      // «На руках»
        Returned, // «История»
        People,   // «Люди»
    };
    enum Column {
        TitleColumn,
        KindColumn,
        WhoColumn,
        TakenColumn,
        LentColumn,
        DaysColumn,
        DueColumn,
        OverdueColumn,  // days past the due date; for a returned loan, how late it came back
        ReturnedColumn, // in «История» only
    };
    enum PeopleColumn {
        NameColumn,
        OutNowColumn,
        BorrowedColumn,
        PhoneColumn,
        EmailColumn,
        PersonNoteColumn
    };

    explicit LoanTableModel(View view, QObject* parent = nullptr);

    View view() const { return view_; }
    void setLoans(QList<LoanRow> rows);
    // Adds rows at the end.
    void appendLoans(QList<LoanRow> rows);
    void setPeople(QList<PersonRow> rows);
    const LoanRow* loanAt(int row) const;
    const PersonRow* personAt(int row) const;

    // A loan still out past its due date.
    static bool IsOverdue(const LoanRow& loan);
    bool rowOverdue(int row) const;

    // Text as the search compares it: case folded, «ё» as «е».
    static QString FoldedForSearch(QStringView text);
    // Whether a row's title, who or note (a borrower's name, phone, e-mail or
    // note in «Люди») holds
    // `foldedText`, which FoldedForSearch made.
    bool rowHolds(int row, QStringView foldedText) const;
    // Whether row `left` comes before row `right` by `column`: texts in
    // alphabetical order whatever their case («ё» with «е»), numbers and
    // dates by value, unknown dates and day counts first.
    bool rowLessThan(int left, int right, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant loanData(const LoanRow& loan, int column, int role) const;
    QVariant personData(const PersonRow& person, int column, int role) const;

    View view_;
    QIcon overdueIcon_;
    QList<LoanRow> loans_;
    QList<PersonRow> people_;
    // Each row's searched text, folded; made at the first search.
    mutable QStringList searchTexts_;
};

// The search box's filter and the columns' sorting over a LoanTableModel.
class LoanFilterModel final : public QSortFilterProxyModel {
public:
    explicit LoanFilterModel(QObject* parent = nullptr);
    // Shows the rows holding `text` (blanks around it ignored); all for none.
    void setSearchText(const QString& text);
    QString searchText() const { return searchText_; }
    // Shows only the loans out past their due date (with the search).
    void setOverdueOnly(bool overdueOnly);
    bool overdueOnly() const { return overdueOnly_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const LoanTableModel* loans() const;

    QString searchText_;
    QString foldedSearchText_;
    bool overdueOnly_ = false;
};

} // namespace kodrel
