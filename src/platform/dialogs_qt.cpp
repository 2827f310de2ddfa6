#include "platform/dialogs_qt.h"

#include <QApplication>
#include <QMessageBox>

namespace kodrel {

QString DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

namespace {
int RunBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), DisplayText(text), buttons);
    // The main window stays on top of others; its boxes must not hide behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec();
}
}  // namespace

void QtDialogs::showMessage(const QString& text)
{
    RunBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool QtDialogs::confirm(const QString& text, bool questionIcon)
{
    const auto icon = questionIcon ? QMessageBox::Question : QMessageBox::NoIcon;
    return RunBox(icon, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::showError(const QString& text)
{
    RunBox(QMessageBox::Critical, text, QMessageBox::Ok);
}

}  // namespace kodrel
