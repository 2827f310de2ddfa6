// The loans as the loan book window's «На руках» and «История» show them,
// and a borrower's loans in «Люди»: sortable by every column (numbers and
// dates by their values) and searched in title, who and note. A loan out
// past its due date stands out by a warning icon on its title, an amber text
// and a tip that says by how many days.
#pragma once

#include "loans/loan_book.h"
#include "windows/table_model.h"

#include <QIcon>

namespace kodrel {

class LoansModel final : public RowTableModel<LoanRow> {
public:
    enum class Shows {
        Out,      // «На руках»
        Returned, // «История», and a borrower's loans: with «Возвращён»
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

    explicit LoansModel(Shows shows, QObject* parent = nullptr);

    // A loan still out past its due date.
    static bool IsOverdue(const LoanRow& loan);

    // A loan out past its due date.
    bool rowMarked(int row) const override;
    // Texts in alphabetical order whatever their case («ё» with «е»), numbers
    // and dates by value, unknown dates and day counts first.
    bool rowLessThan(int left, int right, int column) const override;
    QString widthSample(int column) const override;

protected:
    QString searchedText(int row) const override;
    QVariant rowData(const LoanRow& loan, int column, int role) const override;

private:
    QIcon overdueIcon_;
};

} // namespace kodrel
