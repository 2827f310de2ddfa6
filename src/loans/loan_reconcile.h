// The reconcile: the loans out kept in step with the records of database.db
// (see LoanBook::Reconcile), and the dates given to the loans of records just
// stored or imported. Internal to src/loans/.
#pragma once

#include "loans/loan_book.h"
#include "loans/loan_connection.h"
#include "platform/file_io.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kodrel {

// A line's 64-bit digest (FNV-1a over its UTF-16 code units) in two 32-bit
// halves, as loans.sqlite keeps it: stable across versions of the program.
struct LineDigest {
    qint64 low = 0;
    qint64 high = 0;
    // The two halves as one number again.
    quint64 key() const { return static_cast<quint64>(high) << 32 | static_cast<quint64>(low); }
};
LineDigest DigestOf(const QString& line);

// Reconciles one connection's loan book. It keeps what it learnt for the
// next reconcile on the same connection: the loans out (taken when nothing
// has written the file since) and the moment both files were last found in
// step (nothing is read while neither has changed since).
class Reconciler {
public:
    Reconciler(LoanConnection& connection, std::function<QDateTime()> now);
    ~Reconciler();
    Reconciler(const Reconciler&) = delete;
    Reconciler& operator=(const Reconciler&) = delete;

    // `finishPendingChanges` settles the changes of database.db cut short
    // before the loans are matched to the records.
    LoanResult Reconcile(const std::function<void()>& finishPendingChanges);

    // After a change that left every loan as it was, written between the
    // moments `before` and `after`: what was kept of the loans out stays
    // true when nothing else was written since it.
    void KeepOpenLoansTrue(const std::optional<ChangeMoment>& before,
                           const std::optional<ChangeMoment>& after);

private:
    // The loans out by their lines' digests (the two halves as one number),
    // sorted by digest and then by age.
    struct OpenLoan {
        quint64 digest = 0;
        qint64 id = 0;
        bool operator<(const OpenLoan& other) const
        {
            return digest != other.digest ? digest < other.digest : id < other.id;
        }
    };
    using OpenLoans = std::vector<OpenLoan>;
    struct KeptOpenLoans {
        OpenLoans loans;
        ChangeMoment moment;
    };
    // database.db and the loan book as they were when last found in step.
    struct InStep {
        fileio::FileStamp catalogue;
        ChangeMoment moment;
    };
    struct Records;

    LoanResult MatchLoansToRecords(Writing& writing, Records& catalogue, OpenLoans& stillOpen,
                                   std::ptrdiff_t& kept);
    bool TakeKeptOpenLoans(OpenLoans& loans);

    LoanConnection& connection_;
    std::function<QDateTime()> now_;
    std::unique_ptr<KeptOpenLoans> keptOpenLoans_;
    std::optional<InStep> inStep_;
};

// After «Записать» stored the record: see LoanBook::StampStored.
LoanResult StampStored(LoanConnection& connection, const QString& recordLine, const LentAs& as,
                       const QDateTime& now);
// The day a loan is due: `dueOn` when given, else the day of lending and the
// loan period; none without either.
std::optional<QDate> DueOnFor(const std::optional<QDateTime>& lentAt, const std::optional<QDate>& dueOn,
                              int loanPeriodDays);

// The dates records appended to database.db came with: see LoanBook::StampDates.
LoanResult StampDates(LoanConnection& connection, const QList<LoanBook::RecordDates>& records);

} // namespace kodrel
