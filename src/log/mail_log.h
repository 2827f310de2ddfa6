// Sending the event log to the program's maker through the desktop's mail client.
#pragma once

#include "platform/services.h"

namespace kodrel {

// Tells the user that the log is about to go to the mail program, then starts
// handing the mail client one message to the maker with kodrel.log of the
// current directory attached by its full path, without waiting for it. A
// missing log raises an error naming the file, and nothing is sent. A
// hand-off that fails is shown later in the standard error box as "Не удалось
// передать письмо почтовой программе: " and one line of its cause; `dialogs`
// must outlive it. Nothing is logged either way.
void MailLog(IDialogs& dialogs, IMail& mail);

// The message that carries the log: subject, the maker's address, body and
// the log as attachment.
MailMessage LogMessage();

} // namespace kodrel
