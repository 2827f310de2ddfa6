// What tells whether database.db or the loan book changed since the window
// last read them, from the files' stamps alone: looking costs a few calls to
// the system and reads nothing, so the open window can look often.
#pragma once

#include "platform/file_io.h"

#include <QFileSystemWatcher>
#include <array>

namespace kodrel {

class LoanBookStamps {
public:
    // The stamps now of database.db, loans.sqlite and the log of its
    // changes beside it (where another copy's commits land first).
    static LoanBookStamps Now();

    bool operator==(const LoanBookStamps&) const = default;

private:
    std::array<fileio::FileStamp, 3> files_{};
};

// Has `watcher` told of every change of those files: the folder (a file
// made, removed or replaced) and each file there now (a change in place).
// Called again after each change, as a replaced file is watched anew. The
// system tells of changes; nothing runs while none comes.
void WatchLoanBookFiles(QFileSystemWatcher& watcher);

} // namespace kodrel
