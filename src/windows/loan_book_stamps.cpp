#include "windows/loan_book_stamps.h"

#include "catalogue/catalogue.h"
#include "loans/loan_result.h"
#include "platform/textfile.h"

namespace kodrel {

LoanBookStamps LoanBookStamps::Now()
{
    LoanBookStamps now;
    const QString names[] = {kCatalogueFileName, kLoanBookFileName,
                             kLoanBookFileName + QStringLiteral("-wal")};
    // A file that cannot be looked at has the stamp of no file: the refresh
    // that its change brings says why it cannot be read.
    for (std::size_t i = 0; i < now.files_.size(); ++i)
        StampOfFile(names[i], now.files_[i]);
    return now;
}

} // namespace kodrel
