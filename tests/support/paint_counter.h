// Counts the paint events of the widgets it watches (installEventFilter).
#pragma once

#include <QEvent>
#include <QObject>

namespace kodrel::test {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace kodrel::test
