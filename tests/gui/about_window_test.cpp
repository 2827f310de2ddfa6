// The about window: opening with its log entry, the typing animation, closing,
// the mail link and the hover captions.
#include "build_settings.h"
#include "main_window_fixture.h"
#include "synthetic_input.h"
#include "windows/TForm2.h"

#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

class AboutWindowTest : public MainWindowTest {
protected:
    // Starts the main window with the given log setting and hands back the about window that
    // belongs to it. "yes" has openings logged, "no" keeps the log empty.
    TForm2& StartWith(const QString& logLine = QStringLiteral("yes"))
    {
        return *StartWithLogSetting(logLine).AboutWindow();
    }
    // Calls the timer's handler directly, so a test counts steps exactly and need not wait 100 ms
    // for each. The handler runs even when the timer is off, which lets a test check ticks that
    // come after the end.
    static void Tick(TForm2& window, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            window.TimTimer();
    }
};

TEST(AboutTexts, TheDefaultTextsHaveTheDesignedLengths)
{
    // The tick numbers of the typing test rest on these two lengths: ticks 1 to 65 type the first
    // text, ticks 66 to 202 the second, and tick 203 stops the timer. A change of either text
    // shifts them.
    EXPECT_EQ(TForm2::FirstText().size(), 65);
    EXPECT_EQ(TForm2::SecondText().size(), 137);
    EXPECT_TRUE(TForm2::SecondText().contains(u'\r')) << "a heading line, then the names";
}

TEST_F(AboutWindowTest, StartUpRunsTheFirstAnimationUnseen)
{
    TForm2& window = StartWith();
    EXPECT_TRUE(window.isHidden());
    // The animation runs from start-up while the window is still hidden, so the timer does not
    // wait for the first showing.
    EXPECT_TRUE(window.Tim->isActive());
    EXPECT_EQ(window.Tim->interval(), 100);
    EXPECT_EQ(window.Label4->Caption(), QStringLiteral(KODREL_MAKER_NOTICE));
    EXPECT_EQ(window.Label5->Caption(), QStringLiteral(KODREL_MAKER_NOTICE_LINE));
}

TEST_F(AboutWindowTest, TypesTheFirstTextThenTheSecondAndStops)
{
    TForm2& window = StartWith();
    const QString first = TForm2::FirstText();
    const QString second = TForm2::SecondText();
    window.show();
    EXPECT_TRUE(window.Label1->Caption().isEmpty());
    Tick(window, 1);
    EXPECT_EQ(window.Label1->Caption(), first.left(1));
    Tick(window, 64);
    EXPECT_EQ(window.Label1->Caption(), first) << "tick 65 ends the first text";
    Tick(window, 1);
    // The second text replaces the first instead of following it: after this tick the label holds
    // a single character.
    EXPECT_EQ(window.Label1->Caption(), second.left(1)) << "tick 66 starts the second text";
    Tick(window, 136);
    EXPECT_EQ(window.Label1->Caption(), second);
    EXPECT_TRUE(window.Tim->isActive());
    // The timer is still on when the last character appears. It takes one further tick, which adds
    // no text, to switch it off.
    Tick(window, 1);
    EXPECT_FALSE(window.Tim->isActive()) << "tick 203 stops the timer";
    EXPECT_EQ(window.Label1->Caption(), second);
    // The timer is off by now, so these calls stand for late ticks. They must neither run past the
    // end of the second text nor begin the first one again.
    Tick(window, 5);
    EXPECT_EQ(window.Label1->Caption(), second) << "the thanks text stays";
}

TEST_F(AboutWindowTest, ReopeningRestartsAtOnceAndClosingLetsTheAnimationRunOn)
{
    TForm2& window = StartWith();
    form->show();
    QTest::mouseClick(form->Label13, Qt::LeftButton);
    // 65 of these ticks type the first text and 5 begin the second, so the 3 ticks after closing
    // bring it to 8 characters.
    Tick(window, 70);
    QTest::mouseClick(window.Label3, Qt::LeftButton);
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(window.Tim->isActive()) << "closing does not stop a running animation";
    Tick(window, 3);
    EXPECT_EQ(window.Label1->Caption(), TForm2::SecondText().left(8));

    // The second text is only partly typed here: opening the window again empties the label and
    // starts from the first text, whatever the animation had reached.
    form->Label13Click();
    EXPECT_TRUE(window.Label1->Caption().isEmpty());
    Tick(window, 1);
    EXPECT_EQ(window.Label1->Caption(), TForm2::FirstText().left(1));

    // After the animation has ended, showing the window starts it again.
    Tick(window, 300);
    // A whole run takes 203 ticks, so 300 are enough to end it from any point.
    EXPECT_FALSE(window.Tim->isActive());
    window.hide();
    window.show();
    EXPECT_TRUE(window.Tim->isActive());
    Tick(window, 2);
    EXPECT_EQ(window.Label1->Caption(), TForm2::FirstText().left(2));
}

TEST_F(AboutWindowTest, OpeningIsLoggedWhenTheLogIsOnAndClosingNever)
{
    const struct {
        QString logLine;
        QString log;
    } cases[] = {
        // Closing writes no entry of its own; the main window logs being hidden and shown.
        {"yes", QStringLiteral("15.12.2026 11:00:00 Открыто окно \"О программе\"\r\n"
                               "15.12.2026 11:00:00 Главное окно скрыто\r\n"
                               "15.12.2026 11:00:00 Главное окно показано\r\n")},
        {"no", QString()},
    };
    for (const auto& c : cases) {
        TForm2& window = StartWith(c.logLine);
        form->show();
        // Emptied after start-up and after the main window was shown, so that what is left to
        // compare comes from opening and closing alone.
        WriteBytes("kodrel.log", "");
        doubles.clock.time = "11:00:00";
        form->Label13Click();
        EXPECT_TRUE(form->isHidden());
        EXPECT_TRUE(window.isVisible());
        window.Label3Click();
        EXPECT_EQ(LogText(), c.log) << c.logLine.toStdString();
        // Gives the next pass another time at start-up than the 11:00:00 its expected entries
        // carry.
        doubles.clock.time = "10:15:00";
    }
}

// A close from the window manager (Alt+F4) would leave no window shown: it
// closes as «Закрыть» does.
TEST_F(AboutWindowTest, AClosingFromTheWindowManagerShowsTheMainWindow)
{
    TForm2& window = StartWith();
    form->show();
    form->Label13Click();
    // close() returns false when the window refuses the close event. The window is hidden all the
    // same, but by its own closing path, which also brings the main window back.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(form->isVisible());
}

// WCAG's contrast ratio of two colours, from 1 (none) to 21 (black and white).
double ContrastRatio(const QColor& one, const QColor& other)
{
    // Relative luminance: each channel, from 0 to 1, is made linear first and then weighted, green
    // the most. The weights add up to 1, so white gives 1 and black 0.
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    // Sorting the two luminances makes the order of the arguments irrelevant and keeps the ratio
    // at 1 or above.
    const double lighter = std::max(luminance(one), luminance(other));
    const double darker = std::min(luminance(one), luminance(other));
    // The 0.05 keeps the divisor above zero for black. Pure green on black gives (0.7152 + 0.05) /
    // 0.05, about 15.3.
    return (lighter + 0.05) / (darker + 0.05);
}

// The window is black as the others are: its lime texts, and the yellow of a
// label under the mouse, stand out from the background as drawn.
TEST_F(AboutWindowTest, ItsTextsStandOutFromItsBackground)
{
    TForm2& window = StartWith();
    window.show();
    // Read from the rendered picture, 2 pixels in from the bottom right corner, so it is the
    // colour really painted and not the one a palette promises.
    const QColor background = window.grab().toImage().pixelColor(window.width() - 2, window.height() - 2);
    EXPECT_EQ(background, QColor(Qt::black));
    // Puts Label3 into its highlighted state, so the loop measures its yellow while the other
    // labels are measured in their usual colour.
    MoveMouseOver(window.Label3);
    Enter(window.Label3);
    for (TLabel* label : {window.Label1, window.Label3, window.Label4, window.Label5, window.Label7}) {
        const QColor text = FontColorOf(label);
        // 7 is the contrast WCAG asks of normal text at its strictest level, AAA.
        EXPECT_GE(ContrastRatio(text, background), 7.0)
            << label->Caption().toStdString() << " in " << text.name().toStdString();
    }
    EXPECT_EQ(FontColorOf(window.Label3), kYellow) << "highlighted";
}

TEST_F(AboutWindowTest, AMissingLogKeepsTheWindowClosed)
{
    TForm2& window = StartWith();
    form->show();
    // Removed only after start-up, so it is the entry for the opening that fails. The failure has
    // to come before either window changes: the main window stays visible and the about window
    // hidden.
    QFile::remove("kodrel.log");
    QTest::mouseClick(form->Label13, Qt::LeftButton);
    EXPECT_EQ(doubles.dialogs.shown, QStringList{"error: File not found"});
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AboutWindowTest, TheMailLinkIsAValidMailtoLinkToTheMaker)
{
    TForm2& window = StartWith();
    QTest::mouseClick(window.Label7, Qt::LeftButton);
    ASSERT_EQ(doubles.shell.opened.size(), 1);
    const QString link = doubles.shell.opened.front();
    // These characters occur in the subject or the body, so they may appear in the link only
    // percent-encoded.
    EXPECT_FALSE(link.contains(u' ') || link.contains(u'[') || link.contains(u'!'));
    for (const QChar c : link)
        EXPECT_LT(c.unicode(), 0x80) << "the link is plain ASCII";
    // Strict mode rejects a malformed link, where the tolerant default would quietly repair it and
    // hide the mistake.
    const QUrl url(link, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral(KODREL_MAIL_ADDRESS));
    const QUrlQuery query(url);
    // Fully decoded, the percent codes turn back into the readable text, Cyrillic included.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Kodrel v2.4.0"));
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              QStringLiteral("Здорово, [Velnor]! Вот чего хочу тебе написать:"));
    EXPECT_EQ(LogText(), QString()) << "the link is not logged";
}

TEST_F(AboutWindowTest, LabelButtonsShowTheirCaptionsInBracketsWhileHovered)
{
    TForm2& window = StartWith();
    for (TLabel* label : {window.Label3, window.Label7}) {
        // Taken before the mouse enters. Leaving must restore exactly this text, or brackets would
        // pile up with repeated hovering.
        const QString caption = label->Caption();
        Enter(label);
        EXPECT_EQ(label->Caption(), "[" + caption + "]");
        EXPECT_EQ(FontColorOf(label), kYellow);
        Leave(label);
        EXPECT_EQ(label->Caption(), caption);
        EXPECT_EQ(FontColorOf(label), kLime);
    }
    EXPECT_EQ(window.Label3->Caption(), QStringLiteral("Закрыть"));
    EXPECT_EQ(window.Label7->Caption(), QStringLiteral("Послать Е-mail"));
}

} // namespace

namespace {

TEST_F(AboutWindowTest, TheBackgroundAndThePlainTextsDragTheWindowFromTheSharedGrabPoint)
{
    TForm2& window = StartWith();
    window.show();
    ExpectDrags(window,
                {
                    {"window", &window, true},
                    {"Label1", window.Label1, true},
                    {"Label4", window.Label4, true},
                    {"Label5", window.Label5, true},
                    {"«Закрыть»", window.Label3, false},
                    {"«Послать Е-mail»", window.Label7, false},
                },
                QPoint(200, 80));

    // The grab point taken over the main window's background is the one the about window drags from.
    window.move(300, 300);
    // With no button held, the move stores (20, 180) as the grab point. The next one, with the
    // left button down at (30, 190), shifts the about window by the difference, (10, 10), from
    // (300, 300) to (310, 310).
    MoveMouseOver(form.get(), {20, 180});
    MoveMouseOver(window.Label1, {30, 190}, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(310, 310));
}

} // namespace
