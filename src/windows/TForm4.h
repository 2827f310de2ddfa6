// The settings window: auto-refresh, log, translucency; conversion and mailing.
#pragma once

#include "app/program.h"
#include "windows/borderless.h"
#include "windows/controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>

namespace kodrel {

class TForm1;
class TForm2;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    // Creates the window hidden and fills its controls from config.cfg
    // (FormCreate), which also switches the main window's refresh timer and
    // sets the opacity of the windows. The main and about windows must exist.
    TForm4(Program& program, TForm1& mainWindow, TForm2& aboutWindow);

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

    Program& program_;
    TForm1& mainWindow_;
    TForm2& aboutWindow_;
    Borderless* borderless_; // dragging and the position filter
    std::int32_t reservedNumber_ = 0;
};

} // namespace kodrel
