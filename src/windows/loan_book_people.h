// The dialogs of the loan book window's «Люди»: a borrower's contacts, and
// whom to merge a borrower into.
#pragma once

#include "loans/loan_book.h"

#include <QList>
#include <QWidget>
#include <optional>

namespace kodrel {

// Phone, e-mail and note of `person`, changed or not; none when cancelled.
std::optional<PersonRow> AskContacts(QWidget* parent, const PersonRow& person);
// One of `others` to merge `person` into, as an index; none when cancelled.
std::optional<int> AskMergeTarget(QWidget* parent, const PersonRow& person, const QList<PersonRow>& others);

} // namespace kodrel
