// The discs owned as the loan book window's «Полка» shows them, at home or
// out: sortable by every column and searched in title, «Где» and note;
// «Только дома» keeps the discs at home.
#pragma once

#include "loans/loan_book.h"
#include "windows/table_model.h"

namespace kodrel {

// «Где» of a disc at home.
inline const QString kAtHomeText = QStringLiteral("дома");

class ShelfModel final : public RowTableModel<DiscRow> {
public:
    enum Column {
        TitleColumn,
        KindColumn,
        WhereColumn, // «дома» or who has it
        SinceColumn, // the day it went out, while out
        DueColumn,   // its due day, while out
        TimesColumn, // how many times it was lent
        NoteColumn,
    };

    explicit ShelfModel(QObject* parent = nullptr);

    // A disc at home.
    bool rowMarked(int row) const override;
    bool rowLessThan(int left, int right, int column) const override;
    QString widthSample(int column) const override;

protected:
    QString searchedText(int row) const override;
    QVariant rowData(const DiscRow& disc, int column, int role) const override;
};

} // namespace kodrel
