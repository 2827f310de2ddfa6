// Replacing a file by a temporary file written beside it and renamed over it,
// and removing what an interrupted replace left behind.
#pragma once

#include "platform/file_io.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kodrel::fileio::posix {

// The folder and the name of a file.
struct Place {
    std::string folder;
    std::string name;
};

// Where the file itself lies: a link is followed, so that the link stays.
Place PlaceOf(const std::string& path);

// Removes our temporary files of this file's name. They can only be leftovers
// of an interrupted replace: a replace makes and removes its own while it
// holds the file's lock.
void RemoveLeftovers(const Place& place);

enum class Beside { Replaced, Failed, NoTemporary };

// Writes the content to a temporary file beside the old one, with its owner,
// group and mode, flushes it and renames it over the old one; `beforeRename`
// (when given) runs just before the rename, and a code other than 0 from it
// removes the temporary file and fails. NoTemporary: no such file can be made
// here (a folder we may not write to, an owner we may not give it), and the
// file must be written in place; Failed sets `code`.
Beside ReplaceBeside(const Place& place, const struct stat& old, std::string_view replacement,
                     const BeforeReplacing& beforeRename, int& code);

} // namespace kodrel::fileio::posix
