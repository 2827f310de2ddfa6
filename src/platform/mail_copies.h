// The copies of the log handed to the desktop's mail client: the hand-off names
// an attachment by its file, so the log goes as a copy that bears the name the
// message gives it, in a private folder of its own under the user's cache.
// The client may read the file only when the message goes out, so a copy
// stays until the next sending, which removes the older ones first.
#pragma once

#include <QString>

namespace kodrel {

// The folder of the copies: kodrel/mail in the user's cache folder. That is
// $XDG_CACHE_HOME when it is an absolute path, else .cache in the user's home:
// $HOME when it is an absolute path, else the home the user database names.
// A user without any home raises Exception, with a message saying so.
QString MailCopiesFolder();

// Copies the file at `path` under `name` into a new folder of its own (mode
// 0700) in `folder`, which is made when missing, and returns the copy's path.
// First the older copies go: each folder in `folder` that bears a name of
// ours, belongs to the user and holds nothing but a regular file `name` loses
// that file and goes. Nothing else there is touched: no symbolic link is
// followed or removed, no folder with anything else in it or on another file
// system is entered. A `folder` that is a symbolic link, not a folder, or
// another user's is refused. Every failure raises Exception with a message
// for the user.
QString CopyForMail(const QString& folder, const QString& path, const QString& name);

} // namespace kodrel
