// The borrowers as the loan book window's «Люди» shows them: sortable by
// every column and searched in name, phone, e-mail and note.
#pragma once

#include "loans/loan_book.h"
#include "windows/table_model.h"

namespace kodrel {

class PeopleModel final : public RowTableModel<PersonRow> {
public:
    enum Column { NameColumn, OutNowColumn, BorrowedColumn, PhoneColumn, EmailColumn, NoteColumn };

    explicit PeopleModel(QObject* parent = nullptr);

    bool rowLessThan(int left, int right, int column) const override;
    QString widthSample(int column) const override;

protected:
    QString searchedText(int row) const override;
    QVariant rowData(const PersonRow& person, int column, int role) const override;
};

} // namespace kodrel
