// The drag step's shift states and the position filter's edges.
#include "app/window_behaviour.h"

#include <gtest/gtest.h>

using namespace kodrel;

namespace {

TEST(DragDistance, OnlyTheLeftButtonAloneMovesAndEverythingElseStoresTheGrabPoint)
{
    const struct {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        bool moves;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, true},
        {Qt::NoButton, Qt::NoModifier, false},
        {Qt::LeftButton, Qt::ControlModifier, false},
        {Qt::LeftButton, Qt::ShiftModifier, false},
        {Qt::LeftButton, Qt::AltModifier, false},
        {Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::LeftButton | Qt::RightButton, Qt::NoModifier, false},
        {Qt::LeftButton | Qt::MiddleButton, Qt::NoModifier, false},
        {Qt::RightButton, Qt::NoModifier, false},
        {Qt::NoButton, Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        // Made anew for each case, since DragDistance may overwrite it.
        QPoint grab(10, 20);
        const std::optional<QPoint> distance = DragDistance(grab, c.buttons, c.modifiers, {17, 5});
        const auto label = ::testing::Message()
                           << "buttons " << c.buttons.toInt() << " modifiers " << c.modifiers.toInt();
        if (c.moves) {
            // Ends the test here on failure, because the next line reads the value.
            ASSERT_TRUE(distance.has_value()) << label;
            // Mouse minus grab point: 17 - 10 = 7 and 5 - 20 = -15.
            EXPECT_EQ(*distance, QPoint(7, -15)) << label;
            EXPECT_EQ(grab, QPoint(10, 20)) << label << ": the grab point stays while dragging";
        } else {
            EXPECT_FALSE(distance.has_value()) << label;
            EXPECT_EQ(grab, QPoint(17, 5)) << label;
        }
    }
}

TEST(DragDistance, ADragFollowsTheMouseFromOneGrabPoint)
{
    QPoint grab;
    EXPECT_FALSE(DragDistance(grab, Qt::NoButton, Qt::NoModifier, {30, 40}));
    // The window moves with the control, so the mouse stays near the grab point.
    EXPECT_EQ(DragDistance(grab, Qt::LeftButton, Qt::NoModifier, {33, 38}), QPoint(3, -2));
    // Measured from the stored point (30, 40), not from the previous mouse position (33, 38),
    // which would give (-4, 3).
    EXPECT_EQ(DragDistance(grab, Qt::LeftButton, Qt::NoModifier, {29, 41}), QPoint(-1, 1));
    EXPECT_EQ(grab, QPoint(30, 40));
}

TEST(PositionFilter, SnapsWithinTwentyPixelsAndKeepsTheWindowOnTheWorkArea)
{
    // Left 100, top 50, right 1100, bottom 750 (the edges just outside the area).
    const QRect workArea(100, 50, 1000, 700);
    const QSize window(200, 100);
    // The far edges apply to the window's own far side: at x 880 a window 200 wide ends at 1080,
    // 20 short of 1100, and snaps to 1100 - 200 = 900. The right and bottom edges have the last
    // word: a width of 1200 gives 1100 - 1200 = -100, and a width of 980 gives 120, which stays
    // although it is within 20 of the left edge.
    const struct {
        const char* name;
        QPoint proposed;
        QSize size;
        QPoint expected;
    } cases[] = {
        {"middle", {500, 300}, window, {500, 300}},
        {"21 from the left", {121, 300}, window, {121, 300}},
        {"20 from the left", {120, 300}, window, {100, 300}},
        {"on the left", {100, 300}, window, {100, 300}},
        {"beyond the left", {-400, 300}, window, {100, 300}},
        {"21 from the right", {879, 300}, window, {879, 300}},
        {"20 from the right", {880, 300}, window, {900, 300}},
        {"beyond the right", {1050, 300}, window, {900, 300}},
        {"21 from the top", {500, 71}, window, {500, 71}},
        {"20 from the top", {500, 70}, window, {500, 50}},
        {"beyond the top", {500, -30}, window, {500, 50}},
        {"21 from the bottom", {500, 629}, window, {500, 629}},
        {"20 from the bottom", {500, 630}, window, {500, 650}},
        {"beyond the bottom", {500, 2000}, window, {500, 650}},
        {"beyond a corner", {2000, -2000}, window, {900, 50}},
        {"near the top-left corner", {110, 60}, window, {100, 50}},
        {"wider than the area: the right edge wins", {300, 300}, {1200, 100}, {-100, 300}},
        {"taller than the area: the bottom edge wins", {500, 60}, {200, 800}, {500, -50}},
        {"within 20 of the area's width", {400, 300}, {980, 100}, {120, 300}},
        {"as large as the area", {0, 0}, {1000, 700}, {100, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterPosition(QRect(c.proposed, c.size), workArea), c.expected) << c.name;
}

TEST(PositionFilter, AFilteredPositionPassesTheFilterUnchanged)
{
    // Putting a window right after the fact must settle at once, not move again.
    const QRect workArea(0, 0, 800, 600);
    // The three sizes differ in how the edges compete: the first has ample room, the second leaves
    // 10 pixels, so both opposite edges are within snapping distance at once, and the third is
    // larger than the area.
    for (const QSize size : {QSize(100, 100), QSize(790, 590), QSize(900, 700)}) {
        // Steps of 7 land inside each 20-pixel snapping band more than once, and y runs along at
        // half of x, from -500 to 497, so both axes pass from outside the area through its edges.
        for (int x = -1000; x <= 1000; x += 7) {
            const QPoint once = FilterPosition(QRect({x, x / 2}, size), workArea);
            // With the width of 790, x settles at 800 - 790 = 10. A second pass that preferred the
            // left edge would move it to 0 and fail here.
            EXPECT_EQ(FilterPosition(QRect(once, size), workArea), once) << x;
        }
    }
}

} // namespace
