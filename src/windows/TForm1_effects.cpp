// The main window's ambient effects: the web-site label, the clock with the
// scrolling promotional line, and the random show of the keyboard lights.
#include "app/indicators.h"
#include "build_settings.h"
#include "log/eventlog.h"
#include "windows/TForm1.h"

#include <random>

namespace kodrel {

void TForm1::Label5Click()
{
    RefreshStamp(state_.stamp, services_.clock);
    WriteLogEntry(state_.stamp, LogEntry::OpeningSite(), LogMode::Append);  // whatever the log setting says
    services_.shell.open(QStringLiteral("http://") + QStringLiteral(KODREL_WEB_ADDRESS));
}

void TForm1::Timer1Timer()
{
    Label11->SetCaption(services_.clock.timeText());
    // 54 characters whose last 10 repeat the first 10: position 44 runs on into position 1.
    static const QString promotion = QStringLiteral(KODREL_PROMO_TEXT);
    Label3->SetCaption(promotion.mid(state_.marqueePosition - 1, 10));
    if (++state_.marqueePosition > 44)
        state_.marqueePosition = 1;
}

void TForm1::Timer4Timer()
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(services_.clock.performanceCounter()));
    switch (std::uniform_int_distribution<int>(0, 5)(generator)) {
    case 0:
        SetNumLock(services_.keyboard, true);
        break;
    case 1:
        SetScrollLock(services_.keyboard, true);
        break;
    case 2:
        SetCapsLock(services_.keyboard, true);
        break;
    case 3:
        SetNumLock(services_.keyboard, false);
        break;
    case 4:
        SetScrollLock(services_.keyboard, false);
        break;
    default:
        SetCapsLock(services_.keyboard, false);
        break;
    }
}

void TForm1::FormActivate()
{
    EnableTimer(Timer4);
}

void TForm1::FormDeactivate()
{
    SetNumLock(services_.keyboard, true);
    SetCapsLock(services_.keyboard, false);
    SetScrollLock(services_.keyboard, false);
    Timer4->stop();
}

void TForm1::FormMouseMove()
{
    EnableTimer(Timer4);
}

void TForm1::Edit1MouseMove()
{
    RestoreIndicators(services_.keyboard);
    Timer4->stop();
}

void TForm1::Edit2MouseMove()
{
    RestoreIndicators(services_.keyboard);
    Timer4->stop();
}

void TForm1::Edit3MouseMove()
{
    Timer4->stop();
    RestoreIndicators(services_.keyboard);
}

}  // namespace kodrel
