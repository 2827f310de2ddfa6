// What a screen reader gets from the windows through Qt's accessibility
// interface (which AT-SPI serves on Linux): every control named, the label
// buttons as push buttons named by their captions that a press clicks.
// tests/desktop reads the same through AT-SPI itself.
#include "main_window_fixture.h"
#include "windows/TForm2.h"
#include "windows/TForm3.h"
#include "windows/TForm4.h"

#include <QAccessible>
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

QAccessibleInterface* Accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

class Accessibility : public MainWindowTest {
protected:
    static void SetUpTestSuite() { InstallControlAccessibility(); }
};

// Each control a window shows, its group boxes' too, has a name and a role a
// reader can say. A control's parts (a field's scroll bars, the selector's
// list) are read as that control.
// Returns how many it read.
int ExpectEveryControlNamed(QAccessibleInterface* container, const char* which)
{
    int read = 0;
    for (int index = 0; index < container->childCount(); ++index) {
        QAccessibleInterface* control = container->child(index);
        if (control == nullptr) {
            ADD_FAILURE() << which << ": no interface for child " << index;
            continue;
        }
        if (control->state().invisible)
            continue; // hidden, or a label that shows nothing
        ++read;
        const char* kind = control->object()->metaObject()->className();
        EXPECT_FALSE(control->text(QAccessible::Name).trimmed().isEmpty())
            << which << " " << kind << " " << index;
        EXPECT_NE(control->role(), QAccessible::NoRole) << which << " " << kind;
        if (control->role() == QAccessible::Grouping)
            read += ExpectEveryControlNamed(control, which);
    }
    return read;
}

// The window is shown: the controls of a hidden one are not read.
void ExpectEveryControlNamed(QWidget* window, const char* which)
{
    window->show();
    QAccessibleInterface* accessible = Accessible(window);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window) << which;
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << which;
    EXPECT_GT(ExpectEveryControlNamed(accessible, which), 0) << which << ": its controls were not read";
    window->hide();
}

TEST_F(Accessibility, EveryControlOfTheMainSettingsAboutAndSplashWindowsHasANameAndARole)
{
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    TForm1& main = Start();
    ExpectEveryControlNamed(&main, "main window");
    ExpectEveryControlNamed(main.SettingsWindow(), "settings window");
    ExpectEveryControlNamed(main.AboutWindow(), "about window");
    TForm3 splash;
    ExpectEveryControlNamed(&splash, "splash");
    // The controls without a caption of their own; one in a group box would
    // otherwise take the box's title.
    TForm4& settings = *main.SettingsWindow();
    const struct {
        QWidget* control;
        const char16_t* name;
    } named[] = {
        {main.Edit1, u"Название CD или DVD:"},
        {main.Edit2, u"Кто взял:"},
        {main.Edit3, u"Когда:"},
        {main.RadioButton1, u"CD"},
        {main.RadioButton2, u"DVD"},
        {main.Memo1, u"Сообщения"},
        {main.Image, u"Логотип"},
        {settings.CheckBox1, u"Авто-обновление"},
        {settings.Edit2, u"Интервал"},
        {settings.Edit3, u"Уровень прозрачности"},
        {settings.ScrollBar1, u"Уровень прозрачности"},
        {splash.imback, u"Заставка"},
    };
    for (const auto& control : named)
        EXPECT_EQ(Accessible(control.control)->text(QAccessible::Name), QString::fromUtf16(control.name));
    EXPECT_EQ(Accessible(main.Image)->role(), QAccessible::Graphic);
}

TEST_F(Accessibility, LabelButtonsArePushButtonsNamedByTheirCaptionsThatAPressClicks)
{
    WriteDefaultConfig();
    WriteBytes("database.db", "");
    TForm1& main = Start();
    main.show();
    const struct {
        TLabel* label;
        const char16_t* name;
    } buttons[] = {
        {main.Label6, u" Считать"},
        {main.Label7, u"Записать"},
        {main.Label12, u" Удалить"},
        {main.Label2, u"Выход"},
        {main.Label17, u"®"},
        {main.SettingsWindow()->Label2, u"Сохранить..."},
        {main.AboutWindow()->Label3, u"Закрыть"},
    };
    for (const auto& button : buttons) {
        QAccessibleInterface* accessible = Accessible(button.label);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf16(button.name));
        ASSERT_NE(accessible->actionInterface(), nullptr);
        EXPECT_TRUE(
            accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    EXPECT_EQ(Accessible(main.Label17)->text(QAccessible::Description), QStringLiteral("Обновить"));
    EXPECT_EQ(Accessible(main.Label8)->role(), QAccessible::StaticText);
    EXPECT_EQ(Accessible(main.Label8)->text(QAccessible::Name), QStringLiteral("Кто взял:"));

    // Highlighted under the mouse, «[Записать]», the button keeps its name.
    main.Label7->OnMouseMove({}, {}, {});
    ASSERT_EQ(main.Label7->Caption(), QStringLiteral("[Записать]"));
    EXPECT_EQ(Accessible(main.Label7)->text(QAccessible::Name), QStringLiteral("Записать"));

    // A press runs the label's click handler once, from the event loop, as a click does.
    int clicks = 0;
    main.Label7->OnClick = [&clicks] { ++clicks; };
    QAccessibleActionInterface* actions = Accessible(main.Label7)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    // A hidden label is not clicked.
    main.hide();
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

} // namespace
