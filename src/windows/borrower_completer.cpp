#include "windows/borrower_completer.h"

#include "loans/catalogue_hooks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

namespace kodrel {

BorrowerCompleter::BorrowerCompleter(QLineEdit* field) : QObject(field), completer_(new QCompleter(this))
{
    completer_->setModel(&names_);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchStartsWith);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->popup()->setStyleSheet(
        QStringLiteral("background: black; color: #00ff00; border: 1px solid #00ff00; "
                       "selection-background-color: #00ff00; selection-color: black;"));
    field->setCompleter(completer_);
    field->installEventFilter(this);
    // Filters installed later see the events first: before the completer's own.
    completer_->popup()->installEventFilter(this);
}

bool BorrowerCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched != completer_->popup())
        names_.setStringList(KnownBorrowers());
    if (watched == completer_->popup() && event->type() == QEvent::MouseButtonPress)
        return PassOnAClickOutside(static_cast<QMouseEvent*>(event));
    return QObject::eventFilter(watched, event);
}

// The open list takes every click; one beside the list closes it and goes on
// to the control clicked, which takes the focus and what is typed next, as if
// no list had been open.
bool BorrowerCompleter::PassOnAClickOutside(QMouseEvent* event)
{
    QWidget* popup = completer_->popup();
    const QPoint global = event->globalPosition().toPoint();
    if (popup->rect().contains(popup->mapFromGlobal(global)))
        return false;
    popup->hide();
    QWidget* clicked = QApplication::widgetAt(global);
    if (clicked == nullptr)
        return true;
    for (QWidget* taker = clicked; taker != nullptr && !taker->isWindow(); taker = taker->parentWidget()) {
        if (taker->isEnabled() && (taker->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            taker->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
    QMouseEvent press(QEvent::MouseButtonPress, clicked->mapFromGlobal(event->globalPosition()),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(clicked, &press);
    return true;
}

} // namespace kodrel
