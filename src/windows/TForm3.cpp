#include "windows/TForm3.h"

#include "platform/errors.h"
#include "windows/controls.h"

#include <QCloseEvent>
#include <QMouseEvent>

namespace kodrel {

TForm3::TForm3() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    DesignWindow(this, QStringLiteral("Form3"), {332, 94}, font());
    // It shows while the main window starts up and takes no focus from the
    // user, so that boxes of the start-up belong to no window, as before it shows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    CentreOnScreen(this);

    imback = new QLabel(this);
    imback->setGeometry(0, 0, 329, 97);
    imback->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imback->setPixmap(ResourcePicture(QStringLiteral(":/kodrel/splash.bmp"), "BMP"));
    imback->installEventFilter(this);
    imback->setAccessibleName(QStringLiteral("Заставка"));

    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, [this] { RunGuarded([this] { Timer1Timer(); }); });
    Timer1->start();
}

void TForm3::ShowAtStart()
{
    if (!handedOver_)
        show();
}

void TForm3::StartUpEnded()
{
    startUpEnded_ = true;
    if (clickedDuringStartUp_ && !handedOver_)
        RunGuarded([this] { imbackClick(); });
}

void TForm3::HandOver()
{
    handedOver_ = true;
    hide();
    if (ShowMainWindow)
        ShowMainWindow();
    Timer1->stop();
    // Never shown again: its picture and its window on the display go, once
    // the event that handed over (a click on it, say) has been handled.
    QTimer::singleShot(0, this, [this] {
        imback->clear();
        destroy();
    });
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imback && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && imback->rect().contains(mouse->position().toPoint())) {
            if (startUpEnded_)
                RunGuarded([this] { imbackClick(); });
            else
                clickedDuringStartUp_ = true;
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm3::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (OnClosed)
        OnClosed();
}

} // namespace kodrel
