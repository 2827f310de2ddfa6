// Conversion of the older storage form, one small text file per lent disc
// named "<title>.cd", into catalogue records.
#pragma once

#include <QStringList>

namespace kodrel {

class EventLog;

// The names of the *.cd files of the current directory (the extension in any
// letter case, hidden files included, directories left out), in the order the
// directory gives them.
QStringList CdFileNames();

// Turns every *.cd file of the current directory into one record appended to
// the catalogue, then deletes the file. The record is the file's name, then
// the values (text after the first colon, up to the next) of its lines 2, 1
// and 3. A file whose record could not be stored is kept, and after the pass
// the first such failure is raised as an I/O error naming the file it is
// about (the *.cd file, or the catalogue). A record that would take the
// catalogue past the size the program reads (kCatalogueSizeLimit) is not
// stored, its file kept, and the pass then ends with an error that says so.
// The pass refreshes the shared stamp and logs its end when logging is on.
void ConvertCdFiles(EventLog& log);

} // namespace kodrel
