// The tray icon, its menu, and showing and hiding the main window with their
// log entries.
#include "build_settings.h"
#include "main_window_fixture.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Starts the program's main window through the fixture and drives it the ways a user can: menu
// items, the labels' click handlers and messages of the tray icon. The outcome is read from the
// window's state, the log file and the recorded dialogs. The fixture's doubles stand for the
// clock, the dialogs and the screen, and a test sets them before the step that should notice them.
// The window starts hidden, so a test that needs it visible shows it first, and that show itself
// leaves a log entry where logging is on.
class TrayTest : public MainWindowTest {
protected:
    static QStringList LogLines()
    {
        // The text is expected to end with a line break, so the split leaves an empty last piece:
        // two lines give three pieces, of which two are kept. An empty log gives one empty piece
        // and so an empty list, which means there is always a piece to remove. A last line without
        // its break would be lost.
        QStringList lines = LogText().split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }
};

TEST_F(TrayTest, TheIconIsInTheNotificationAreaFromStartUpUntilTheWindowIsDestroyed)
{
    TForm1& window = StartWithLogSetting();
    // Asserted because the lines below go through this pointer.
    ASSERT_NE(window.Tray().Icon(), nullptr);
    EXPECT_TRUE(window.Tray().Icon()->isVisible());
    EXPECT_EQ(window.Tray().Icon()->toolTip(), QStringLiteral("Kodrel " KODREL_VERSION "..."));
    EXPECT_FALSE(window.Tray().Icon()->icon().isNull());
    EXPECT_EQ(window.Tray().Icon()->contextMenu(), nullptr) << "the right button opens PopupMenu1 itself";
    EXPECT_FALSE(window.isVisible());

    // Ending the program throws, and the test has to catch it. The window object is still used
    // afterwards, while its icon must be gone by then.
    EXPECT_THROW(program.end(0), EAbort);
    EXPECT_EQ(window.Tray().Icon(), nullptr);
    // No command has run, so two spaces stand where later entries have the date and time.
    EXPECT_EQ(LogLines(), QStringList{"  Успешно..."});
}

TEST_F(TrayTest, ASwitchRunRemovesTheIconAsItEnds)
{
    WriteBytes("database.db", "x");
    TForm1& window = Start({"nodb"});
    // The run has already ended when Start returns, with one exit code; the test does not end it
    // itself.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(window.Tray().Icon(), nullptr);
}

TEST_F(TrayTest, MouseMessagesOfTheIcon)
{
    const struct {
        QSystemTrayIcon::ActivationReason message;
        bool shows;
        bool opensMenu;
    } cases[] = {
        {QSystemTrayIcon::DoubleClick, true, false}, {QSystemTrayIcon::Context, false, true},
        {QSystemTrayIcon::Trigger, false, false},    {QSystemTrayIcon::MiddleClick, false, false},
        {QSystemTrayIcon::Unknown, false, false},
    };
    TForm1& window = StartWithLogSetting();
    // Placed before any message is sent, since the menu is expected to open where the cursor is.
    QCursor::setPos(600, 400);
    for (const auto& c : cases) {
        // Each case begins with window and menu hidden; otherwise the window shown by the double
        // click would still be visible in the next case.
        window.hide();
        window.Tray().PopupMenu1->hide();
        window.TrayIconMessage(c.message);
        EXPECT_EQ(window.isVisible(), c.shows) << c.message;
        // An opening menu shows once it has rolled open.
        const bool opened = c.opensMenu
                                ? QTest::qWaitFor([&] { return window.Tray().PopupMenu1->isVisible(); }, 5000)
                                : window.Tray().PopupMenu1->isVisible();
        // Only the case that should open the menu waits, up to five seconds. For the others the
        // menu's visibility is read at once, right after the message.
        EXPECT_EQ(opened, c.opensMenu) << c.message;
        if (c.opensMenu) {
            // At the cursor, centred on it.
            const QRect menu = window.Tray().PopupMenu1->geometry();
            EXPECT_EQ(menu.top(), 400);
            // Halving a whole width can lose half a pixel, so the centre may be one off: a menu
            // 201 wide counts as 100 on the left half.
            EXPECT_LE(std::abs(menu.left() + menu.width() / 2 - 600), 1)
                << menu.left() << " " << menu.width();
        }
    }
    window.Tray().PopupMenu1->hide();
}

TEST_F(TrayTest, TheMenuAsDesigned)
{
    TForm1& window = StartWithLogSetting();
    const struct {
        QAction* item;
        QString text; // caption, then the shortcut text after a tab
        QString hint;
        bool enabled;
    } cases[] = {
        {window.Tray().N1, "Показать\tCtrl+S", "Показать окно", true},
        {window.Tray().N2, "Спрятать\tCtrl+H", "Убрать окно", true},
        {window.Tray().N5, "Журнал выдачи…\tCtrl+J", "Открыть журнал выдачи дисков", true},
        {window.Tray().N3, QString(36, u'-'), "", false},
        {window.Tray().N4, "Выход\tCtrl+X", "Выйти из программы", true},
    };
    // Asserted because the loop indexes the menu's actions by position; the order of the cases is
    // the order in the menu.
    ASSERT_EQ(window.Tray().PopupMenu1->actions().size(), std::size(cases));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(window.Tray().PopupMenu1->actions()[i], c.item) << i;
        EXPECT_EQ(c.item->text(), c.text) << i;
        EXPECT_EQ(c.item->statusTip(), c.hint) << i;
        EXPECT_EQ(c.item->isEnabled(), c.enabled) << i;
        // This holds for N3 too: the line between the items is an ordinary disabled item whose
        // caption is 36 dashes.
        EXPECT_FALSE(c.item->isSeparator()) << i;
        // The key names are only part of the caption after the tab, which Qt draws in the shortcut
        // column; the actions themselves have no shortcut.
        EXPECT_TRUE(c.item->shortcut().isEmpty()) << i << ": no key is bound";
    }
    EXPECT_EQ(window.Tray().PopupMenu1->defaultAction(), window.Tray().N4);
    EXPECT_EQ(window.Tray().PopupMenu1->parent(), nullptr) << "attached to no window";
    // It rolls open from left to right: Qt's menu animation scrolls a menu
    // opened on its own so, unless menus fade in instead.
    EXPECT_TRUE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu));
    EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_FadeMenu));
}

TEST_F(TrayTest, ExitFromTheMenuIsTheExitCommand)
{
    TForm1& window = StartWithLogSetting();
    // Set before the trigger, because exit is a command that takes a new stamp: the entry must
    // carry this very time.
    doubles.clock.time = "11:00:00";
    window.Tray().N4->trigger();
    EXPECT_TRUE(window.Timer2->isActive());
    EXPECT_FALSE(window.Timer4->isActive());
    EXPECT_EQ(LogLines(), QStringList{"15.12.2026 11:00:00 Попытка выхода из программы..."});
}

TEST_F(TrayTest, EveryShowAndHideIsLoggedWithTheStampOfTheLatestCommand)
{
    TForm1& window = StartWithLogSetting();
    window.show(); // the splash window's hand-over: no command has run yet
    doubles.clock.time = "10:20:00";
    window.Label19->OnClick(); // clearing the panel refreshes the stamp
    // The clock moves on, yet the entries below keep 10:20:00: showing and hiding reuse the last
    // stamp and do not take one themselves.
    doubles.clock.time = "10:25:00";
    window.Tray().N2->trigger();
    EXPECT_FALSE(window.isVisible());
    window.Tray().N1->trigger();
    EXPECT_TRUE(window.isVisible());
    window.Label22->OnClick();
    EXPECT_FALSE(window.isVisible());
    window.TrayIconMessage(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    // Five changes of visibility give five entries. The first has no date or time because it came
    // before any command.
    EXPECT_EQ(LogLines(), (QStringList{
                              "  Главное окно показано",
                              "15.12.2026 10:20:00 Главное окно скрыто",
                              "15.12.2026 10:20:00 Главное окно показано",
                              "15.12.2026 10:20:00 Главное окно скрыто",
                              "15.12.2026 10:20:00 Главное окно показано",
                          }));
}

TEST_F(TrayTest, HidingWhileHiddenAndShowingWhileShownWriteNothing)
{
    TForm1& window = StartWithLogSetting();
    // The window is hidden from the start, so neither way of hiding it changes anything.
    window.Tray().N2->trigger();
    window.Label22->OnClick();
    EXPECT_EQ(LogLines(), QStringList());
    // Three requests to show, by menu and by icon, but only the first changes the state and is
    // logged.
    window.Tray().N1->trigger();
    window.Tray().N1->trigger();
    window.TrayIconMessage(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(LogLines(), QStringList{"  Главное окно показано"});
}

TEST_F(TrayTest, WithLoggingOffNoShowOrHideWritesAnything)
{
    WriteConfig({"0", "no", "disabled", "yes", "10000", "no", "no", "255"});
    WriteBytes("database.db", "");
    TForm1& window = Start();
    // Confirms that the settings written above did turn logging off; without that the checks below
    // would prove nothing.
    ASSERT_FALSE(program.log.enabled());
    window.show();
    window.Tray().N2->trigger();
    window.Tray().N1->trigger();
    EXPECT_FALSE(QFile::exists("kodrel.log"));
    // With logging off a missing log file is no error either, whereas with logging on a hide would
    // report it.
    EXPECT_TRUE(doubles.dialogs.shown.isEmpty());
}

TEST_F(TrayTest, AMissingLogIsCreatedByAShowAndReportedByAHideThatStillHides)
{
    TForm1& window = StartWithLogSetting();
    window.show();
    QFile::remove("kodrel.log");
    window.Tray().N2->trigger();
    EXPECT_FALSE(window.isVisible());
    // The hide reports the missing file and does not create it, and the failure must not keep the
    // window visible.
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
    window.Tray().N1->trigger();
    EXPECT_TRUE(window.isVisible());
    // The show that creates the file writes only the line about its creation; there is no entry
    // for the show itself.
    EXPECT_EQ(LogLines(), QStringList{"  Лог создан"});
}

TEST_F(TrayTest, MinimisingLeavesTheWindowMinimisedNotHidden)
{
    TForm1& window = StartWithLogSetting();
    window.show();
    window.setWindowState(Qt::WindowMinimized); // the task-bar button's minimise
    // Lets Qt deliver the pending events of the state change before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMinimized());
    // Qt counts a minimised window as visible, which is what tells this state from a hidden one.
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.Tray().Icon(), nullptr);
    // Restored from the tray, it comes back; it was never hidden, so nothing is logged.
    window.TrayIconMessage(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(LogLines(), QStringList{"  Главное окно показано"});
}

TEST_F(TrayTest, WithoutANotificationAreaHidingMinimisesSoTheWindowCanComeBack)
{
    TForm1& window = StartWithLogSetting();
    // Changed after start-up, so the hide has to ask for the notification area when it happens and
    // cannot rely on an answer from the start.
    doubles.screen.notificationArea = false;
    window.show();
    window.Label22->OnClick();
    // With no icon to bring it back, a truly hidden window would be out of the user's reach.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    window.Label22->OnClick(); // hidden already
    // Shown again by the program (say, a closing settings window)...
    window.show();
    EXPECT_FALSE(window.isMinimized());
    window.hide();
    // ...or by the user from the task-bar button.
    window.setWindowState(Qt::WindowNoState);
    // Here minimising stands for hiding and is logged as such, unlike a minimise by the user. The
    // second click on the label adds no entry, so show, hide, show, hide and restore make five.
    EXPECT_EQ(LogLines(),
              (QStringList{"  Главное окно показано", "  Главное окно скрыто", "  Главное окно показано",
                           "  Главное окно скрыто", "  Главное окно показано"}));
}

TEST_F(TrayTest, TheMainWindowHasATaskBarEntryOfItsOwn)
{
    TForm1& window = StartWithLogSetting();
    // A parentless window of the plain type gets its own entry; a tool window or one owned by
    // another usually does not.
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_EQ(window.parentWidget(), nullptr);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowIcon().isNull());
}

} // namespace
