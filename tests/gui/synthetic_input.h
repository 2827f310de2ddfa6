// Mouse events sent straight to a control, as the window system would deliver them.
#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <initializer_list>

namespace kodrel::test {

inline void MoveMouseOver(QWidget* widget, QPoint at = {2, 2}, Qt::MouseButtons buttons = Qt::NoButton,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &move);
}

inline void Enter(QWidget* widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}

inline void Leave(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

// A control of a window and whether a left-button drag on it moves the window.
struct DragCase {
    const char* what;
    QWidget* control;
    bool drags;
};

// Drags on each control by (15, 7) with the window at (300, 300): the window
// follows exactly where the case says so. The window's own background is
// grabbed at `backgroundAt`, a control's at (3, 2).
inline void ExpectDrags(QWidget& window, std::initializer_list<DragCase> cases, QPoint backgroundAt)
{
    for (const DragCase& c : cases) {
        window.move(300, 300);
        const QPoint at = c.control == &window ? backgroundAt : QPoint(3, 2);
        MoveMouseOver(c.control, at);
        MoveMouseOver(c.control, at + QPoint(15, 7), Qt::LeftButton);
        EXPECT_EQ(window.pos(), c.drags ? QPoint(315, 307) : QPoint(300, 300)) << c.what;
    }
}

} // namespace kodrel::test
