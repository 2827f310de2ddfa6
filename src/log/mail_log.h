// Sending the event log to the program's maker through the desktop's mail client.
#pragma once

#include "platform/services.h"

namespace kodrel {

// Tells the user that the log is about to go to the mail program, then hands
// the mail client one message to the maker with kodrel.log of the current
// directory attached by its full path. A missing log or a mail client that
// cannot take the message raises an error naming the cause; nothing is sent
// then. Nothing is logged either way.
void MailLog(IDialogs& dialogs, IMail& mail);

// The message that carries the log: subject, the maker's address, body and
// the log as attachment.
MailMessage LogMessage();

} // namespace kodrel
