/*
 * Shows modal message boxes through one helper, RunBox, to which the QtDialogs methods pass their
 * own icon and buttons, and installs Qt's Russian texts. RunBox blocks in a nested event loop
 * until the box closes, so timers and other events still run while the caller waits. Both parts
 * need a running QApplication and its GUI thread.
 */
#include "platform/dialogs_qt.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace kodrel {

bool InstallQtTranslation(QObject* owner)
{
    auto* translation = new QTranslator(owner);
    if (translation->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translation))
        return true;
    // A translator that did not load is deleted at once, not left with the owner for the owner's
    // lifetime.
    delete translation;
    return false;
}

namespace {

// A box belongs to the window the user works in, so that it stacks above it,
// also above a window that stays on top of others.
QWidget* OwnerOfBoxes()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // With no active window, a visible stay-on-top window becomes the parent, since it could
    // otherwise cover the box.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return window;
    }
    return nullptr;
}

int RunBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), DisplayText(text), buttons, OwnerOfBoxes());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec();
}

} // namespace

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

} // namespace kodrel
