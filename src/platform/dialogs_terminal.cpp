// Boxes as lines on the terminal.
#include "platform/dialogs_terminal.h"

namespace kodrel {

void TerminalDialogs::write(const QString& text)
{
    QString line = QStringLiteral("Кодрел: ") + text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(u'\r', u'\n');
    std::fputs(line.toLocal8Bit().append('\n').constData(), out_);
    std::fflush(out_);
}

void TerminalDialogs::showMessage(const QString& text)
{
    write(text);
}

bool TerminalDialogs::confirm(const QString& text, bool)
{
    write(text + QStringLiteral("\nНекому ответить: принят ответ «Нет»."));
    return false;
}

void TerminalDialogs::showError(const QString& text)
{
    write(QStringLiteral("Ошибка: ") + text);
}

} // namespace kodrel
