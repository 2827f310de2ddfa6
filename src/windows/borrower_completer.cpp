#include "windows/borrower_completer.h"

#include "loans/catalogue_hooks.h"

#include <QAbstractItemView>
#include <QEvent>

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
}

bool BorrowerCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        names_.setStringList(KnownBorrowers());
    return QObject::eventFilter(watched, event);
}

} // namespace kodrel
