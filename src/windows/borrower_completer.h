// «Кто взял:» offers the names the loan book knows as the user types: a
// completer on the field, its list read again each time the field gains the
// focus. The field's own behaviour stays as it is; a name taken from the list
// is text typed into it, and a click beside the open list goes on to the
// control clicked.
#pragma once

#include <QCompleter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QObject>
#include <QStringListModel>

namespace kodrel {

class BorrowerCompleter final : public QObject {
public:
    explicit BorrowerCompleter(QLineEdit* field);
    QCompleter* completer() const { return completer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PassOnAClickOutside(QMouseEvent* event);

    QStringListModel names_;
    QCompleter* completer_;
};

} // namespace kodrel
