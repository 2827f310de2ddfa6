// The main window's ambient effects: the web-site label, the clock with the
// scrolling promotional line, and the random show of the keyboard lights.
#include "app/indicators.h"
#include "build_settings.h"
#include "gif/gif_image.h"
#include "log/eventlog.h"
#include "windows/TForm1.h"

#include <random>
#include <string_view>

namespace kodrel {

namespace {

// The marquee shows kMarqueeWidth characters of the promotional text at a
// time, from positions 1 to kMarqueePositions. The text is a build setting in
// UTF-8 whose last kMarqueeWidth characters repeat its first, so that the
// last position runs on into position 1 without a jump.
constexpr std::size_t kPromotionLength = 54;
constexpr int kMarqueeWidth = 10;
constexpr int kMarqueePositions = static_cast<int>(kPromotionLength) - kMarqueeWidth;

constexpr bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

constexpr std::size_t CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += IsContinuation(byte) ? 0 : 1;
    return count;
}

// The bytes of the first or the last `characters` characters.
constexpr std::string_view Head(std::string_view text, std::size_t characters)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        if (!IsContinuation(text[end]) && seen++ == characters)
            break;
    }
    return text.substr(0, end);
}

constexpr std::string_view Tail(std::string_view text, std::size_t characters)
{
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < characters;) {
        --start;
        if (!IsContinuation(text[start]))
            ++seen;
    }
    return text.substr(start);
}

constexpr std::string_view kPromotion = KODREL_PROMO_TEXT;
static_assert(CharacterCount(kPromotion) == kPromotionLength,
              "KODREL_PROMO_TEXT must have as many characters as kPromotionLength says");
static_assert(Head(kPromotion, kMarqueeWidth) == Tail(kPromotion, kMarqueeWidth),
              "the last characters of KODREL_PROMO_TEXT must repeat its first, as many as the marquee shows");

} // namespace

void TForm1::Label5Click()
{
    log_.refreshStamp();
    log_.writeAlways(LogEntry::OpeningSite, LogMode::Append);
    services_.shell.open(QStringLiteral("http://") + QStringLiteral(KODREL_WEB_ADDRESS));
}

void TForm1::Timer1Timer()
{
    clockTickedAt_ = services_.clock.tickCount();
    Label11->SetCaption(services_.clock.timeText());
    static const QString promotion = QStringLiteral(KODREL_PROMO_TEXT);
    Label3->SetCaption(promotion.mid(marqueePosition_ - 1, kMarqueeWidth));
    if (++marqueePosition_ > kMarqueePositions)
        marqueePosition_ = 1;
}

// Unseen, the window wakes for nothing: the clock's and marquee's timer and
// the logo's trigger stop.
void TForm1::PauseWhileUnseen()
{
    if (unseen_)
        return;
    unseen_ = true;
    clockWasRunning_ = Timer1->isActive();
    Timer1->stop();
    auto* logo = dynamic_cast<TGIFImage*>(Image->Picture().Graphic());
    logoWasPlaying_ = logo != nullptr && logo->Animate();
    if (logoWasPlaying_)
        logo->SetAnimate(false);
}

// The ticks missed while unseen come at once: the marquee's position moves on
// as it would have, and the captions are those of the last tick missed (the
// marquee comes round to the same captions every 44 ticks, so no more than
// 44 are run). The logo steps to the frame of the time passed.
void TForm1::CatchUpWhenSeen()
{
    if (!unseen_)
        return;
    unseen_ = false;
    if (clockWasRunning_) {
        const std::uint32_t missed =
            (services_.clock.tickCount() - clockTickedAt_) / static_cast<std::uint32_t>(Timer1->interval());
        const std::uint32_t ticks = missed == 0 ? 0 : (missed - 1) % kMarqueePositions + 1;
        for (std::uint32_t tick = 0; tick < ticks; ++tick)
            Timer1Timer();
        Timer1->start();
    }
    if (logoWasPlaying_) {
        if (auto* logo = dynamic_cast<TGIFImage*>(Image->Picture().Graphic())) {
            logo->CatchUp();
            logo->SetAnimate(true);
        }
    }
}

void TForm1::Timer4Timer()
{
    // Not in use (any more): the show ends before another key event goes out.
    if (!ShowMayRun()) {
        Timer4->stop();
        return;
    }
    // The six outcomes of one tick, equally likely.
    static constexpr struct {
        LockKey key;
        bool on;
    } outcomes[] = {
        {LockKey::NumLock, true},  {LockKey::ScrollLock, true},  {LockKey::CapsLock, true},
        {LockKey::NumLock, false}, {LockKey::ScrollLock, false}, {LockKey::CapsLock, false},
    };
    std::mt19937 generator(static_cast<std::mt19937::result_type>(services_.clock.performanceCounter()));
    const int drawn =
        std::uniform_int_distribution<int>(0, static_cast<int>(std::size(outcomes)) - 1)(generator);
    const auto& outcome = outcomes[static_cast<std::size_t>(drawn)];
    lightsShuffled_ = true;
    SetLockKey(services_.keyboard, outcome.key, outcome.on);
}

// The show's key events go to whichever window holds the keyboard focus, in
// this program or in another one: they would scramble what the user types
// there. The show runs only while this window itself holds the focus: the
// window is active and none of its fields has the focus.
bool TForm1::ShowMayRun() const
{
    return isActiveWindow() && !AFieldHasFocus();
}

bool TForm1::AFieldHasFocus() const
{
    const QWidget* focused = focusWidget();
    return focused != nullptr && (focused == Edit1 || focused == Edit2 || focused == Edit3 ||
                                  ComboBox1->isAncestorOf(focused) || focused == ComboBox1);
}

void TForm1::StartShow()
{
    if (ShowMayRun())
        EnableTimer(Timer4);
}

// Only lights the show has changed go back to rest; others are the user's,
// and a window that is not in use leaves them as they are.
void TForm1::RestoreLightsAfterShow()
{
    if (!lightsShuffled_)
        return;
    lightsShuffled_ = false;
    RestoreIndicators(services_.keyboard);
}

void TForm1::FormActivate()
{
    StartShow();
}

void TForm1::FormDeactivate()
{
    Timer4->stop();
    if (!lightsShuffled_)
        return;
    lightsShuffled_ = false;
    SetNumLock(services_.keyboard, true);
    SetCapsLock(services_.keyboard, false);
    SetScrollLock(services_.keyboard, false);
}

void TForm1::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position)
{
    StartShow();
    borderless_->DragStep(buttons, modifiers, position);
}

// The show runs while the mouse rests on the window. Its key events, which
// reach this window, also keep Qt from showing a tip anywhere in the program
// (any key event puts the tips to sleep): gone on to the tray icon, the mouse
// would never see the icon's tip.
void TForm1::FormMouseLeave()
{
    Timer4->stop();
    RestoreLightsAfterShow();
}

void TForm1::Edit1MouseMove()
{
    RestoreLightsAfterShow();
    Timer4->stop();
}

void TForm1::Edit2MouseMove()
{
    RestoreLightsAfterShow();
    Timer4->stop();
}

void TForm1::Edit3MouseMove()
{
    Timer4->stop();
    RestoreLightsAfterShow();
}

// A field taking the focus, also by Tab, ends the show as the selector's does.
void TForm1::EditEnter()
{
    Timer4->stop();
    RestoreLightsAfterShow();
}

void TForm1::FieldRefused(const QString& why)
{
    Memo1->AddUnlessLast(why);
}

} // namespace kodrel
