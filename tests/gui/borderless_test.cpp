// Dragging borderless windows from the shared grab point, and the position
// filter on the moves the program makes and on those made from outside.
#include "main_window_fixture.h"
#include "support/doubles.h"
#include "windows/TForm2.h"
#include "windows/TForm4.h"
#include "windows/borderless.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// A frameless window with one plain label, both dragging the window.
struct DragWindow {
    // The grab point is taken by reference, so several of these windows built on one QPoint share
    // it, as the program's windows do. The behaviour is attached before the window is moved and
    // shown, so it is already there for the first move.
    DragWindow(QPoint& grabPoint, IScreen& screen, QPoint at)
    {
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setFixedSize(200, 100);
        label->setGeometry(20, 30, 60, 16);
        behaviour = new Borderless(window.get(), grabPoint, screen);
        behaviour->BindDrag({window.get(), label});
        window->move(at);
        window->show();
    }
    // Declared before the label because members are initialised in this order and the label needs
    // the window as its parent. The window then deletes the label.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLabel* label = new QLabel(QStringLiteral("text"), window.get());
    Borderless* behaviour;
};

// Sends the event straight to the control, so its effect is complete when the call returns. The
// position is relative to the control, and the global one is worked out from where the window
// stands at that moment.
void MouseMove(QWidget* control, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, buttons, modifiers);
    QCoreApplication::sendEvent(control, &move);
}

class BorderlessTest : public ::testing::Test {
protected:
    // A 200 by 100 window fits into this area up to (1080, 894), the limits that the tests below
    // expect.
    BorderlessTest() { screen.area = QRect(0, 0, 1280, 994); }
    FixedScreen screen;
    QPoint grabPoint;
};

TEST_F(BorderlessTest, DraggingMovesTheWindowWithTheMouseAndAModifierStopsIt)
{
    DragWindow one(grabPoint, screen, {400, 300});
    // A move with no button held only stores the grab point; the window stays.
    MouseMove(one.label, {10, 5}, Qt::NoButton);
    EXPECT_EQ(grabPoint, QPoint(10, 5));
    MouseMove(one.label, {25, 2}, Qt::LeftButton);
    // The shift is the mouse position less the grab point: 400 + 25 - 10 = 415 and 300 + 2 - 5 =
    // 297.
    EXPECT_EQ(one.window->pos(), QPoint(415, 297));
    // The background drags as well, from the same grab point.
    MouseMove(one.window.get(), {12, 9}, Qt::LeftButton);
    // Added to the place the last drag reached: 415 + 12 - 10 = 417 and 297 + 9 - 5 = 301. The
    // drags left the grab point at (10, 5).
    EXPECT_EQ(one.window->pos(), QPoint(417, 301));
    MouseMove(one.label, {40, 40}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(one.window->pos(), QPoint(417, 301));
    EXPECT_EQ(grabPoint, QPoint(40, 40)) << "Ctrl stores a new grab point";
}

TEST_F(BorderlessTest, ADragOnOneWindowContinuesFromTheGrabPointStoredOnAnother)
{
    DragWindow main(grabPoint, screen, {400, 300});
    DragWindow about(grabPoint, screen, {600, 500});
    MouseMove(main.label, {50, 8}, Qt::NoButton);
    MouseMove(about.label, {53, 4}, Qt::LeftButton);
    // The grab point (50, 8) came from the other window: 600 + 53 - 50 = 603 and 500 + 4 - 8 =
    // 496.
    EXPECT_EQ(about.window->pos(), QPoint(603, 496));
    EXPECT_EQ(main.window->pos(), QPoint(400, 300));
}

TEST_F(BorderlessTest, ADragSnapsToTheEdgesAndNeverLeavesTheWorkArea)
{
    DragWindow one(grabPoint, screen, {100, 300});
    MouseMove(one.label, {0, 0}, Qt::NoButton);
    // A gap of 21 pixels is just too wide to snap, while the 20 of the next move is not.
    MouseMove(one.label, {-79, 0}, Qt::LeftButton); // left edge at 21
    EXPECT_EQ(one.window->pos(), QPoint(21, 300));
    MouseMove(one.label, {-1, 0}, Qt::LeftButton); // 20: onto the edge
    EXPECT_EQ(one.window->pos(), QPoint(0, 300));
    // 300 + 900 would be 1200; the lowest place for a window 100 high is 994 - 100 = 894.
    MouseMove(one.label, {0, 900}, Qt::LeftButton); // past the bottom: on the task bar's edge
    EXPECT_EQ(one.window->pos(), QPoint(0, 894));
    MouseMove(one.label, {5000, 5000}, Qt::LeftButton); // towards a second display
    EXPECT_EQ(one.window->pos(), QPoint(1080, 894));
}

TEST_F(BorderlessTest, TheWorkAreaIsReadAnewAtEveryMove)
{
    DragWindow one(grabPoint, screen, {500, 500});
    screen.area = QRect(0, 0, 1280, 600); // a task bar grew meanwhile
    one.behaviour->MoveTo({500, 480});
    // The area now ends at 600. At y = 480 the window's lower edge would be at 580, 20 pixels
    // short of that, so it snaps down to 500.
    EXPECT_EQ(one.window->pos(), QPoint(500, 500));
}

TEST_F(BorderlessTest, MovesFromOutsideAreFilteredAfterTheFact)
{
    DragWindow one(grabPoint, screen, {500, 500});
    one.window->move(1200, -50); // as a window manager would place it
    // 1200 is cut to 1280 - 200 = 1080, and -50 is raised to 0.
    EXPECT_EQ(one.window->pos(), QPoint(1080, 0));
    one.window->move(600, 400);
    EXPECT_EQ(one.window->pos(), QPoint(600, 400));
}

TEST_F(BorderlessTest, AWindowManagerThatInsistsIsNotFought)
{
    DragWindow one(grabPoint, screen, {500, 500});
    int moves = 0;
    struct Counter : QObject {
        int* count;
        // Adds one for a move event and zero for others. Returning false lets the event go on to
        // the window.
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == QEvent::Move;
            return false;
        }
    } counter;
    counter.count = &moves;
    one.window->installEventFilter(&counter);
    one.window->move(5, 500);
    EXPECT_EQ(one.window->pos(), QPoint(0, 500));
    one.window->move(5, 500); // put back where it was: left there
    EXPECT_EQ(one.window->pos(), QPoint(5, 500));
    // The first move(5, 500) gives two events, one for 5 and one for the correction to 0. The
    // second gives a single one, since no correction follows. Correcting each time would set the
    // program and a stubborn window manager moving the window back and forth without end.
    EXPECT_EQ(moves, 3);
    one.window->move(7, 500); // a new position is filtered again
    EXPECT_EQ(one.window->pos(), QPoint(0, 500));
}

TEST_F(BorderlessTest, AHiddenWindowIsPutOnTheWorkAreaWhenShown)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(300, 200);
    new Borderless(&window, grabPoint, screen);
    // Moved while hidden to a place outside the area. Showing corrects it: x goes from -50 to 0,
    // and y from 900 to 994 - 200 = 794.
    window.move(-50, 900);
    window.show();
    EXPECT_EQ(window.pos(), QPoint(0, 794));
}

TEST_F(MainWindowTest, TheMainWindowDragsByItsBackgroundAndPlainLabelsOnly)
{
    doubles.screen.area = QRect(0, 0, 1280, 994);
    TForm1& window = Start();
    window.show();
    const QPoint start = window.pos();
    const struct {
        const char* name;
        QWidget* control;
        bool drags;
    } cases[] = {
        {"background", &window, true},
        {"Image", window.Image, true},
        {"Label1", window.Label1, true},
        {"Label3", window.Label3, true},
        {"Label8", window.Label8, true},
        {"Label9", window.Label9, true},
        {"Label10", window.Label10, true},
        {"Label15", window.Label15, true},
        {"label button Label7", window.Label7, false},
        {"Memo1", window.Memo1, false},
    };
    for (const auto& c : cases) {
        // The case before may have dragged the window by (3, 4), so each one begins from the same
        // place again.
        window.move(start);
        window.Timer4->stop();
        MouseMove(c.control, {5, 5}, Qt::NoButton);
        MouseMove(c.control, {8, 9}, Qt::LeftButton);
        // From (5, 5) to (8, 9) the mouse goes 3 right and 4 down. A control that does not drag
        // leaves the window at its start.
        EXPECT_EQ(window.pos(), c.drags ? start + QPoint(3, 4) : start) << c.name;
    }
    // The moves to (8, 9) had the button down and so did not replace the stored point.
    EXPECT_EQ(program.state.grabPoint, QPoint(5, 5));
    // The background's moves switch the indicator show on as well, in the window in use.
    QApplication::setActiveWindow(&window);
    window.Timer4->stop();
    MouseMove(&window, {1, 1}, Qt::NoButton);
    EXPECT_TRUE(window.Timer4->isActive());
}

TEST_F(MainWindowTest, TranslucentWindowsTakeTheOpacityOfTheSettings)
{
    const struct {
        QString transparent;
        QString level;
        int expected;
    } cases[] = {
        {"yes", "128", 128},
        {"yes", "20", 20},
        {"no", "128", 255},
        // Never below the settings window's lowest: a window at 0 could not be found again.
        {"yes", "19", 20},
        {"yes", "0", 20},
    };
    for (const auto& c : cases) {
        // The settings are known by their place in the list; the last two are the transparency
        // switch and its level. With the switch at "no" the level is ignored and the window is
        // opaque, 255.
        WriteConfig({"0", "no", "disabled", "yes", "10000", "yes", c.transparent, c.level});
        WriteBytes("database.db", "");
        TForm1& window = Start();
        EXPECT_EQ(window.AlphaBlendValue(), c.expected) << c.level.toStdString();
        // Qt counts opacity from 0 to 1, hence the division by 255. The tolerance of 0.002 is
        // about half a step of 1/255, so a level off by one fails.
        for (const QWidget* translucent :
             {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.AboutWindow()),
              static_cast<QWidget*>(window.SettingsWindow())})
            EXPECT_NEAR(translucent->windowOpacity(), c.expected / 255.0, 0.002) << c.level.toStdString();
    }
}

} // namespace
