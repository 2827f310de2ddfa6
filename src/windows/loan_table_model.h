// The loan book's lists as tables for the loan book window: the loans out,
// the returned loans and the borrowers, each sortable by every column (numbers
// and dates by their values) and filtered by the search box.
#pragma once

#include "loans/loan_book.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

namespace kodrel {

// What the date columns show when the date of lending is unknown.
inline const QString kUnknownDate = QStringLiteral("неизвестно");
// What the return date shows for a loan out, in a borrower's history.
inline const QString kStillOut = QStringLiteral("на руках");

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
        ReturnedColumn, // in «История» only
    };
    enum PeopleColumn { NameColumn, OutNowColumn, BorrowedColumn };
    // The value a column sorts by: numbers and dates as numbers.
    static constexpr int kSortRole = Qt::UserRole;
    // The text the search box looks in: title, who and note.
    static constexpr int kSearchRole = Qt::UserRole + 1;

    explicit LoanTableModel(View view, QObject* parent = nullptr);

    View view() const { return view_; }
    void setLoans(QList<LoanRow> rows);
    void setPeople(QList<PersonRow> rows);
    const LoanRow* loanAt(int row) const;
    const PersonRow* personAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant loanData(const LoanRow& loan, int column, int role) const;
    QVariant personData(const PersonRow& person, int column, int role) const;

    View view_;
    QList<LoanRow> loans_;
    QList<PersonRow> people_;
};

// The search box's filter and the columns' sorting over a LoanTableModel.
class LoanFilterModel final : public QSortFilterProxyModel {
public:
    explicit LoanFilterModel(QObject* parent = nullptr);
    void setSearchText(const QString& text);
};

} // namespace kodrel
