// The settings window: auto-refresh, log, translucency; conversion and mailing.
#pragma once

#include "log/eventlog.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "windows/borderless.h"
#include "windows/controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>

namespace kodrel {

class TForm4 : public QWidget {
    Q_OBJECT
public:
    // What the window works with besides its own controls.
    struct Inputs {
        QPoint& grabPoint;   // the one grab point of every window drag
        IScreen& screen;     // the work area its moves keep to
        IDialogs& dialogs;   // the refused save, the mailing's notice
        IMail& mail;         // mailing the log
        EventLog& log;       // its own entries and the conversion's
        QWidget& mainWindow; // shown again when this window closes
        // What its filling switches: the refresh timer and the windows'
        // opacity. The window gives the opacity to itself, in place of the
        // targets' settings window.
        SettingsTargets targets;
    };

    // Creates the window hidden and fills its controls from config.cfg
    // (FormCreate), which also switches the refresh timer and sets the
    // opacity of the windows through the targets; the windows they reach
    // must exist.
    explicit TForm4(Inputs inputs);

    // The note under the controls and the hint that replaces it for good.
    static QString NoteText();
    static QString OpacityHint();

    // --- controls, as designed ---
    TLabel* Label1; // "Назад"
    TLabel* Label2; // "Сохранить..."
    TLabel* Label3; // the note, or the opacity hint
    QGroupBox* GroupBox2;
    TLabel* Label6;
    QCheckBox* CheckBox1; // auto-refresh
    TLabel* Label7;
    TEdit* Edit2; // refresh interval, digits only
    TLabel* Label8;
    QRadioButton* RadioButton3; // log on
    QRadioButton* RadioButton4; // log off
    QFrame* Label9;             // the rules between the groups
    QFrame* Label11;
    QFrame* Label12;
    QCheckBox* CheckBox2; // translucent windows
    TLabel* Label13;
    QScrollBar* ScrollBar1; // opacity, 20 to 255
    TEdit* Edit3;           // opacity as text
    TLabel* Label10;        // "Конвертировать базу"
    TLabel* Label14;        // "Отправить"

    // The reserved number read at creation, written back unchanged.
    std::int32_t ReservedNumber() const { return reservedNumber_; }

    // --- handlers ---
    void FormCreate();
    void Label2Click();
    void Label1Click();
    // A character typed into Edit2: true when it is kept.
    bool Edit2KeyPress(QChar key) const;
    void ScrollBar1Change();
    void ScrollBar1Scroll();
    void Label13MouseEnter();
    void Edit3MouseMove();
    void CheckBox2MouseMove();
    // A move over the group box: the opacity hint, then the drag step.
    void GroupBox2MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position);
    void Label10Click();
    void Label14Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A close from the window manager (Alt+F4) goes back as «Назад» does.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void BindHandlers();

    Inputs inputs_;
    Borderless* borderless_; // dragging and the position filter
    std::int32_t reservedNumber_ = 0;
};

} // namespace kodrel
