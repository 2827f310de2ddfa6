// The loan book of the benchmarks, in the current folder: a database.db of
// 10,000 records and a loans.sqlite with those 10,000 loans out and 100,000
// returned ones of 500 people.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace kodrel::bench {

constexpr int kRecords = 10000;
constexpr int kReturned = 100000;

// Record n of the catalogue, under the title's word.
QString Record(int n, const QString& title = QStringLiteral("Диск"));
// The kRecords records of the catalogue.
QStringList Records();
// database.db holding the records.
void WriteCatalogue(const QStringList& records);
// Runs statements straight on loans.sqlite, past the loan book.
void RunSql(const std::function<void(QSqlDatabase&)>& use);
// 100,000 returned loans of 500 people, then the records of database.db out.
void MakeLoanBook();
// Both files, from nothing.
void MakeCatalogueAndLoanBook();

} // namespace kodrel::bench
