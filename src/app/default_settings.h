// Writing the default settings over config.cfg, and what the program does
// when even that leaves no file.
#pragma once

namespace kodrel {

class Program;

// Overwrites config.cfg with the defaults, announces it when asked and pauses
// a second. When the file still does not exist, says so and ends the program
// with the lock keys restored. A failed write raises the I/O error and
// nothing else happens.
void RestoreDefaultSettings(Program& program, bool announce);

// A settings file with a bad line: reported, and the defaults written over it.
void ReportBadSettingsFile(Program& program);

} // namespace kodrel
