// Boxes as lines on the terminal, and the line breaks of box texts.
#include "platform/dialogs_terminal.h"

namespace kodrel {

QString DisplayText(const QString& text)
{
    QString shown = text;
    // Pairs go first: if each lone \r were replaced before them, "a\r\nb" would show two line
    // breaks instead of one.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

void TerminalDialogs::write(const QString& text)
{
    const QString line = QStringLiteral("Кодрел: ") + DisplayText(text) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), out_);
    std::fflush(out_);
}

void TerminalDialogs::showMessage(const QString& text)
{
    write(text);
}

bool TerminalDialogs::confirm(const QString& text, bool)
{
    // The question is printed together with the answer taken for it; no input is read, so the
    // caller never waits.
    write(text + QStringLiteral("\nНекому ответить: принят ответ «Нет»."));
    return false;
}

void TerminalDialogs::showError(const QString& text)
{
    write(QStringLiteral("Ошибка: ") + text);
}

} // namespace kodrel
