// The command-line switches: each does one maintenance job and ends the program.
#pragma once

#include <QStringList>

namespace kodrel {

enum class Switch { None, Reset, ClearLog, Convert, NoDb };

// The first four arguments (program name excluded) are compared in order,
// each with "reset", "clearlog", "convert" and "nodb" in that order, whole and
// case-sensitive; the first match wins.
Switch MatchSwitch(const QStringList& arguments);

} // namespace kodrel
