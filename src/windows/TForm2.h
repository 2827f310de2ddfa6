// The about window: who made the program, typed out letter by letter.
#pragma once

#include "platform/services.h"
#include "windows/borderless.h"
#include "windows/controls.h"

#include <QTimer>
#include <QWidget>

namespace kodrel {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // The window drags from the grab point every borderless window shares,
    // keeps to the screen's work area, opens its mail link through the shell
    // and shows the main window again when it is closed.
    TForm2(QPoint& grabPoint, IScreen& screen, IShell& shell, QWidget& mainWindow);

    // The two typed texts: the authorship line, then the thanks text.
    static QString FirstText();
    static QString SecondText();
    // The link that opens a new mail to the maker.
    static QString MailLink();

    // --- controls, as designed ---
    TLabel* Label1; // the typed text
    TLabel* Label2; // its enabled state is the restart flag
    TLabel* Label3; // "Закрыть"
    TLabel* Label4; // the maker's notice
    TLabel* Label5; // the line under it
    TLabel* Label6; // its enabled state is the second-text flag
    TLabel* Label7; // "Послать Е-mail"
    QTimer* Tim;    // typing, 100 ms, off until the window is shown

    // --- handlers ---
    void FormShow();
    void TimTimer();
    void Label3Click();
    void Label7Click();

protected:
    void showEvent(QShowEvent* event) override;
    // A close from the window manager (Alt+F4) closes as «Закрыть» does.
    void closeEvent(QCloseEvent* event) override;

private:
    IShell& shell_;
    QWidget& mainWindow_;
    Borderless* borderless_; // dragging and the position filter
    int firstPosition_ = 0;  // characters of the first text typed
    int secondPosition_ = 0; // characters of the second text typed
};

} // namespace kodrel
