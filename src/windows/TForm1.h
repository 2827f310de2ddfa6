// The main window: the catalogue's fields and commands, the record selector,
// the text panel, the clock, the logo and the exit with its fade.
#pragma once

#include "app/program.h"
#include "app/switches.h"
#include "platform/picture.h"
#include "windows/controls.h"

#include <QFrame>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace kodrel {

class TForm2;
class TForm4;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates the window with its controls as designed; FormCreate then runs
    // the start-up sequence.
    explicit TForm1(Program& program);
    ~TForm1() override;

    // The start-up sequence, with the command-line arguments (program name
    // excluded). A matching switch does its job and ends the program.
    void FormCreate(const QStringList& arguments);

    TForm2* AboutWindow() const { return aboutWindow_.get(); }
    TForm4* SettingsWindow() const { return settingsWindow_.get(); }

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
    QTimer* Timer2; // exit fade, 1 ms, off until exit
    QTimer* Timer3; // selector refresh, 10000 ms
    QTimer* Timer4; // indicator show, 100 ms

    // --- opacity: 0 (invisible) to 255 (opaque) ---
    int AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(int value);

    // --- handlers: start and end ---
    void BeginExit();
    // Ends the program at once, the lock keys restored; never returns.
    [[noreturn]] void EndProgram();
    void Label2Click() { BeginExit(); }
    void Timer2Timer();
    void FormDestroy();

    // --- handlers: the about and settings windows ---
    void Label13Click();
    void Label16Click();

    // --- handlers: label buttons and ambient effects (TForm1_effects.cpp) ---
    void Label5Click();
    void Timer1Timer();
    void Timer4Timer();
    void FormActivate();
    void FormDeactivate();
    void FormMouseMove();
    void Edit1MouseMove();
    void Edit2MouseMove();
    void Edit3MouseMove();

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

    // The start-up sequence's own date and time texts.
    const QString& StartDate() const { return start_.date; }
    const QString& StartTime() const { return start_.time; }

protected:
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery: never closes
    void changeEvent(QEvent* event) override;     // activation
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void BindHandlers();
    void RunSwitch(Switch which);
    void FillSelectorWithCdFiles();

    Program& program_;
    ProgramState& state_;
    Services& services_;
    EventLog& log_;
    std::unique_ptr<TForm2> aboutWindow_;
    std::unique_ptr<TForm4> settingsWindow_;
    Stamp start_;
    int alphaBlendValue_ = 255;
    std::uint64_t catalogueListingRun_ = 0;
    bool destroyed_ = false;
};

} // namespace kodrel
