// The splash window: the maker's picture at start, handing over to the main
// window after five seconds or at a click on the picture.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kodrel {

class TForm3 : public QWidget {
    Q_OBJECT
public:
    TForm3();

    QLabel* imback;
    QTimer* Timer1; // 5000 ms from creation

    // Shows the main window; set once the main window exists.
    std::function<void()> ShowMainWindow;
    // Runs when the splash window is closed: the program ends.
    std::function<void()> OnClosed;

    // The message loop's first showing of the window: only while it has not
    // handed over yet (a start-up box left open for five seconds lets the
    // hand-over run inside the box's own loop).
    void ShowAtStart();

    // The main window's start-up has ended. The splash shows before it, but
    // a click on its picture hands over only from then on: one made sooner
    // is kept until then, so that the main window never shows before its
    // start-up has read the settings.
    void StartUpEnded();

    void Timer1Timer() { HandOver(); }
    void imbackClick() { HandOver(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void HandOver();
    bool handedOver_ = false;
    bool startUpEnded_ = false;
    bool clickedDuringStartUp_ = false;
};

} // namespace kodrel
