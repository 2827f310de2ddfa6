// The main window: the catalogue's fields and commands, the record selector,
// the text panel, the clock, the logo, showing and hiding with the tray icon,
// and the exit with its fade.
#pragma once

#include "app/program.h"
#include "app/switches.h"
#include "catalogue/catalogue.h"
#include "settings/settings.h"
#include "windows/borderless.h"
#include "windows/controls.h"
#include "windows/tray_icon.h"

#include <QFrame>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

namespace kodrel {

class LoanBookWindow;
class OverdueReminder;
class TForm2;
class TForm4;

// The exit fade steps once per period of the system timer of the desktop the
// program was designed on, 1/64 s, so that 52 steps take about 0.8 s.
inline constexpr std::chrono::microseconds kSystemTimerPeriod{15625};

// What the record selector shows while no record is chosen.
inline const QString kNoRecordChosen = QStringLiteral("ВЫБЕРИТЕ ФАЙЛ");

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates the window with its controls as designed; FormCreate then runs
    // the start-up sequence. The window works with the desktop's services,
    // writes the event log, fills the settings state at start-up and drags
    // from the grab point every borderless window shares. It takes the
    // program for what is the run's: ending it (Program::end runs
    // EndOfProcess first), the default settings, and the settings window.
    TForm1(Services& services, EventLog& log, SettingsState& settings, QPoint& grabPoint, Program& program);
    ~TForm1() override;

    // The start-up sequence, with the command-line arguments (program name
    // excluded). A matching switch does its job and ends the program.
    void FormCreate(const QStringList& arguments);

    TForm2* AboutWindow() const { return aboutWindow_.get(); }
    TForm4* SettingsWindow() const { return settingsWindow_.get(); }
    // The loan book's window, once it has been opened.
    LoanBookWindow* LoanBookWindowShown() const { return loanBookWindow_.get(); }
    // The reminder of overdue discs; made at the end of a start-up that runs on.
    OverdueReminder* Reminder() const { return reminder_.get(); }

    // --- controls, as designed ---
    QFrame* Bevel1;
    TLabel* Label8;
    TEdit* Edit2;
    TLabel* Label9;
    TEdit* Edit3;
    TLabel* Label15;
    TLabel* Label14;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton1;
    TLabel* Label1;
    TEdit* Edit1;
    TComboBox* ComboBox1;
    TLabel* Label22;
    TLabel* Label23;
    TLabel* Label17;
    TLabel* Label18;
    TLabel* Label10;
    TLabel* Label11;
    TLabel* Label20;
    TImage* Image; // the logo
    TLabel* Label6;
    TLabel* Label21;
    TLabel* Label7;
    TLabel* Label12;
    TMemo* Memo1;
    TLabel* Label16;
    TLabel* Label4;
    TLabel* Label19;
    TLabel* Label3;
    TLabel* Label5;
    TLabel* Label13;
    TLabel* Label2;

    QTimer* Timer1; // clock and marquee, 100 ms
    QTimer* Timer2; // exit fade, one tick per system timer period, off until exit
    QTimer* Timer3; // selector refresh, 10000 ms
    QTimer* Timer4; // indicator show, 100 ms, only while the window holds the keyboard focus

    // The catalogue table (with LineCount): the lines the selector numbers.
    CatalogueTable CatalogueLines;
    // The marquee's next caption starts at this character of the promotion, 1 to 44.
    int MarqueePosition() const { return marqueePosition_; }

    // The icon in the notification area with its menu (PopupMenu1, N1 to N4).
    TrayIcon& Tray() { return *tray_; }

    // --- opacity: 0 (invisible) to 255 (opaque) ---
    int AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(int value);

    // What the settings act on: this window's opacity, refresh timer, text
    // panel and the event log's switch, and the opacity of the about and
    // settings windows once they exist.
    SettingsTargets settingsTargets();

    // --- handlers: start and end ---
    void BeginExit();
    // Ends the program at once, the lock keys restored; never returns.
    [[noreturn]] void EndProgram(int exitCode = 0);
    // The main window's part of every end of the process.
    void EndOfProcess();
    void Label2Click() { BeginExit(); }
    void Timer2Timer();
    void FormDestroy();

    // --- handlers: the about and settings windows ---
    void Label13Click();
    void Label16Click();
    // The loan book's window (the tray's «Журнал выдачи…», Ctrl+J): made at
    // the first opening, raised at every other.
    void OpenLoanBook();
    // Opens the loan book on the overdue loans (a click on the reminder).
    void OpenLoanBookOnOverdue();
    // The loan book's window, made at the first use.
    LoanBookWindow& LoanBook();

    // --- handlers: label buttons and ambient effects (TForm1_effects.cpp) ---
    void Label5Click();
    void Timer1Timer();
    void Timer4Timer();
    void FormActivate();
    void FormDeactivate();
    // A move over the background: the indicator show on, then the drag step.
    void FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position);
    // The mouse leaves the window: the show ends.
    void FormMouseLeave();
    void Edit1MouseMove();
    void Edit2MouseMove();
    void Edit3MouseMove();
    void EditEnter(); // Edit1, Edit2 or Edit3 gains the focus
    // A field refused what was typed or pasted into it: the panel says why.
    void FieldRefused(const QString& why);

    // --- handlers: window visibility (TForm1_visibility.cpp) ---
    // A mouse message from the tray icon: a double click shows the window,
    // the right button's press opens the menu; the rest are ignored.
    void TrayIconMessage(QSystemTrayIcon::ActivationReason reason) { tray_->Message(reason); }
    void N1Click();
    void N2Click();
    void N4Click() { BeginExit(); }
    void Label22Click();
    void FormShow();
    void FormHide();
    // At every repaint: the stay-on-top state, if taken away meanwhile, is asked back.
    void FormPaint();

    // --- handlers: catalogue commands (TForm1_catalogue.cpp) ---
    void Label7Click();
    void Label6Click();
    void Label12Click();
    void Label21Click();
    void Label17Click();
    void Timer3Timer();
    void Label19Click();
    void ComboBox1Enter();
    void ComboBox1Exit();
    void ComboBox1DropDown();
    void ComboBox1Change();
    void ComboBox1Click();
    void RadioButton1MouseMove();
    void RadioButton2MouseMove();

protected:
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery: never closes
    void changeEvent(QEvent* event) override;     // activation, minimising
    void showEvent(QShowEvent* event) override;   // FormShow
    void hideEvent(QHideEvent* event) override;   // FormHide
    void paintEvent(QPaintEvent* event) override; // FormPaint
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Showing and hiding. Without a notification area to bring the window
    // back from, hiding minimises it instead.
    void setVisible(bool visible) override;

private:
    void CreateControls();
    // Shows the window, out of its minimised state too; raises it on request.
    void ShowMainWindow(bool bringToFront);
    void BindHandlers();
    void RunSwitch(Switch which);
    void FillSelectorWithCdFiles();
    // The light show, while the window itself holds the keyboard focus.
    void StartShow();
    bool ShowMayRun() const;
    bool AFieldHasFocus() const;
    // Back to rest, if the show changed the lights since they last were.
    void RestoreLightsAfterShow();
    // Nothing of the window on screen (hidden, minimised): the clock, the
    // marquee and the logo stop; back on screen they show what they would
    // have shown had they run on, and run on from there.
    void PauseWhileUnseen();
    void CatchUpWhenSeen();

    Services& services_;
    EventLog& log_;
    SettingsState& settings_;
    QPoint& grabPoint_; // shared with the about and settings windows
    Program& program_;
    Borderless* borderless_; // dragging and the position filter
    std::unique_ptr<TrayIcon> tray_;
    bool hiddenAsMinimised_ = false; // hidden where there is no notification area
    bool aboveAskedBack_ = false;    // the stay-on-top state was asked back and has not returned yet
    std::unique_ptr<TForm2> aboutWindow_;
    std::unique_ptr<TForm4> settingsWindow_;
    std::unique_ptr<LoanBookWindow> loanBookWindow_;
    std::unique_ptr<OverdueReminder> reminder_;
    Stamp start_; // the start-up sequence's own date and time texts
    int alphaBlendValue_ = kOpaque;
    int marqueePosition_ = 1;
    std::uint32_t clockTickedAt_ = 0; // the clock's tick count at Timer1's last tick
    bool unseen_ = false;             // the ambient effects wait for the window to show
    bool clockWasRunning_ = false;    // Timer1 ran when they stopped
    bool logoWasPlaying_ = false;     // the logo played when they stopped
    std::uint64_t catalogueListingRun_ = 0;
    bool destroyed_ = false;
    bool lightsShuffled_ = false; // the show changed the lights since they were last put back
};

} // namespace kodrel
